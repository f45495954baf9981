// Outside text (flag values, file names, what a module or a library says) shows as escapes in
// every message that echoes it: no ESC, no C1 control and no stray byte of the user's reaches the
// terminal. The messages of a command line, a trace, the module, the dump and the pictures are
// asked of render in process (support/RenderInProcess.h); those of the renderer's outputs and of
// play, and main's own, of hostsim as a child.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/HostsimRun.h"
#include "support/RenderInProcess.h"

namespace {

namespace fs = std::filesystem;

// ESC [31m, a C1 CSI as UTF-8 (U+009B) and a lone 0x9b byte (ill-formed UTF-8), and how a message
// shows them.
const std::string kBad = "\x1b[31m\xc2\x9b\x9b";
const std::string kShown = "\\x1b[31m\\u009b\\x9b";

struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string piece;  // the outside text as the message shows it
};

void ExpectEscaped(const Case& c, int status, const std::string& err) {
    EXPECT_EQ(status, c.status) << err;
    EXPECT_NE(err.find(c.piece), std::string::npos) << "not shown escaped:\n" << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << "a raw ESC reached stderr";
    EXPECT_EQ(err.find('\x9b'), std::string::npos) << "a raw C1 byte reached stderr";
}

using testsupport::HostsimRun;

// In process: no child, no renderer.
class EchoedText : public HostsimRun {};

TEST_F(EchoedText, RenderShowsOutsideTextEscaped) {
    const fs::path good = WriteFile("good.trace", "console togglemenu InputCompass\nframes 1\n");
    // An empty data folder: the pictures in it fail to load.
    fs::create_directories(dir / ("data" + kBad));
    const fs::path badLine = WriteFile("t" + kBad + ".trace", "frames 1\nbogus\n");
    const std::string out = (dir / "out").string();
    const std::string g = good.string();
    const std::string dump = (dir / "d.jsonl").string();
    const Case cases[] = {
        {"--fps",
         {"render", "--trace", g, "--out", out, "--video", (dir / "v.webp").string(), "--fps",
          kBad},
         2,
         "--fps: \"" + kShown + "\""},
        {"--quality",
         {"render", "--trace", g, "--out", out, "--video", (dir / "v.webp").string(), "--quality",
          kBad},
         2,
         "--quality: \"" + kShown + "\""},
        {"a trace that cannot be read",
         {"render", "--trace", (dir / ("missing" + kBad + ".trace")).string()},
         2,
         "missing" + kShown + ".trace: cannot read"},
        {"a bad trace line",
         {"render", "--trace", badLine.string()},
         2,
         "t" + kShown + ".trace:2:"},
        {"--module",
         {"render", "--no-pixels", "--trace", g, "--dump", dump, "--module",
          (dir / ("no" + kBad + ".so")).string()},
         1,
         "no" + kShown + ".so"},
        {"--dump",
         {"render", "--no-pixels", "--trace", g, "--dump",
          (dir / ("nowhere" + kBad) / "d.jsonl").string()},
         4,
         "nowhere" + kShown + "/d.jsonl"},
        {"--data in the picture warning",
         {"render", "--no-pixels", "--trace", g, "--dump", dump, "--data",
          (dir / ("data" + kBad)).string()},
         0,
         "cannot load picture " + (dir / "data").string() + kShown},
        {"a --data folder that does not exist",
         {"render", "--trace", g, "--out", out, "--data", (dir / ("nodata" + kBad)).string()},
         2,
         "--data: " + (dir / "nodata").string() + kShown + " does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testsupport::RenderRun run = testsupport::RenderInProcess(c.args);
        ExpectEscaped(c, run.status, run.err);
        EXPECT_FALSE(fs::exists(dir / "out")) << "a run that failed made its out folder";
    }
}

// What only the program shows: main's own refusal of a command line, the renderer's outputs, and
// play's.
TEST_F(HostsimRun, EchoedOutsideTextIsEscaped) {
    const fs::path good = WriteFile("good.trace", "console togglemenu InputCompass\nframes 1\n");
    // The out folder is made with the first picture.
    const fs::path snapshot = WriteFile("snapshot.trace", "frames 1\nsnapshot s\n");
    const fs::path plain = WriteFile("plain.txt", "a file, not a folder");
    const fs::path module = dir / ("m" + kBad + ".so");
    fs::copy_file(HOSTSIM_DEFAULT_MODULE, module);
    const std::string out = (dir / "out").string();
    const std::string g = good.string();
    const Case cases[] = {
        {"--fps",
         {"render", "--trace", g, "--out", out, "--video", (dir / "v.webp").string(), "--fps",
          kBad},
         2,
         "--fps: \"" + kShown + "\""},
        {"--video",
         {"render", "--trace", g, "--out", out, "--video",
          (dir / ("nowhere" + kBad) / "v.webp").string()},
         4,
         "nowhere" + kShown + "/v.webp"},
        {"an --out folder that cannot be made",
         {"render", "--trace", snapshot.string(), "--out", (plain / ("o" + kBad)).string()},
         4,
         "cannot create " + plain.string() + "/o" + kShown},
        {"play: --record onto the module",
         {"play", "--module", module.string(), "--record", module.string()},
         2,
         "--record: " + (dir / "m").string() + kShown + ".so is the plugin module"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "out");
        const testsupport::Outcome run = Hostsim({.args = c.args,
                                                  .env = {"DISPLAY=:65535", "SDL_VIDEODRIVER=x11"},
                                                  .timeoutSeconds = 60});
        ExpectEscaped(c, run.status, run.err);
    }
}

}  // namespace
