// `hostsim play`, the program itself under Xvfb, driven by xdotool key and pointer events and
// watched through its play log (the harness is support/PlayProgram.h). The controls on their own
// are in play_input_test.cpp, the pad in play_pad_test.cpp, a recorded session's replay in
// record_replay_test.cpp.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Dumps.h"
#include "support/PlayProgram.h"
#include "trace/Trace.h"
#include "trace/TraceRunner.h"

namespace {

// The play harness's names (support/PlayProgram.h): its fixture, Child, kPatience, ReadLines...
using namespace testsupport;
namespace fs = std::filesystem;

TEST_F(PlayProgram, AnswersKeysAndThePointerThenQuitsCleanly) {
    if (const std::string missing = FindScriptTools(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }

    auto play = StartPlay({"--module", HOSTSIM_DEFAULT_MODULE});
    ASSERT_TRUE(play->Started());
    ASSERT_TRUE(WaitForLine(*play, "ready")) << Output() << LogText();
    // The overlay is opened at start.
    EXPECT_EQ(CountLine(ReadLines(Log()), "window InputCompass open"), 1) << LogText();
    // Keys go to the window under the pointer; keep it off every ImGui window.
    ASSERT_TRUE(XdoTool({"mousemove", "1100", "200"}));

    // A game key: the mode change goes through the game thread and comes back in its state.
    ASSERT_TRUE(XdoTool({"key", "3"}));
    ASSERT_TRUE(WaitForLine(*play, "mode match")) << LogText();

    // The host's menu key, then the plugin's button on the settings page, clicked with the
    // pointer: it closes the overlay opened at start.
    ASSERT_TRUE(XdoTool({"key", "F2"}));
    ASSERT_TRUE(WaitForLine(*play, "settings shown")) << LogText();
    ASSERT_TRUE(XdoTool({"mousemove", "494", "80", "click", "1", "mousemove", "1100", "200"}));
    ASSERT_TRUE(WaitForLine(*play, "window InputCompass closed")) << LogText();

    // The console line: letters typed there must not reach the game keys ("C" would change the
    // car, "a" and "s" the stick, "l" land the car).
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    ASSERT_TRUE(WaitForLine(*play, "console open")) << LogText();
    ASSERT_TRUE(XdoTool({"type", "togglemenu InputCompass"}));
    ASSERT_TRUE(XdoTool({"key", "Return"}));
    ASSERT_TRUE(WaitForLine(*play, "command togglemenu InputCompass ok")) << LogText();
    ASSERT_TRUE(WaitForLine(*play, "window InputCompass open", 2)) << LogText();
    // The host's plugin commands: the plugin goes, and comes back with its window closed, as a
    // freshly loaded plugin starts.
    ASSERT_TRUE(XdoTool({"type", "plugin unload InputCompass"}));
    ASSERT_TRUE(XdoTool({"key", "Return"}));
    ASSERT_TRUE(WaitForLine(*play, "command plugin unload InputCompass ok")) << LogText();
    ASSERT_TRUE(XdoTool({"type", "plugin load InputCompass"}));
    ASSERT_TRUE(XdoTool({"key", "Return"}));
    ASSERT_TRUE(WaitForLine(*play, "command plugin load InputCompass ok")) << LogText();
    ASSERT_TRUE(WaitForLine(*play, "window InputCompass closed", 2)) << LogText();
    ASSERT_TRUE(XdoTool({"key", "Escape"}));
    ASSERT_TRUE(WaitForLine(*play, "console closed")) << LogText();
    {
        const std::vector<std::string> lines = ReadLines(Log());
        for (const std::string& line : lines) {
            EXPECT_NE(line.rfind("car ", 0), 0u) << line;
            EXPECT_NE(line.rfind("stick ", 0), 0u) << line;
            EXPECT_NE(line.rfind("quit", 0), 0u) << line;
        }
        const auto modeChanges = std::count_if(lines.begin(), lines.end(), [](const auto& line) {
            return line.rfind("mode ", 0) == 0;
        });
        EXPECT_EQ(modeChanges, 1) << LogText();
    }

    // A held arrow key pushes the stick all the way, with the game's sign: up is negative.
    auto stickLines = [this] {
        std::vector<std::string> found;
        for (const std::string& line : ReadLines(Log())) {
            if (line.rfind("stick ", 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    };
    ASSERT_TRUE(XdoTool({"keydown", "Up"}));
    ASSERT_TRUE(WaitForLog(*play, [&](const auto&) { return !stickLines().empty(); })) << LogText();
    EXPECT_EQ(stickLines(), std::vector<std::string>{"stick V -1.000 H +0.000"}) << LogText();
    ASSERT_TRUE(XdoTool({"keyup", "Up"}));
    ASSERT_TRUE(WaitForLog(*play, [&](const auto&) { return stickLines().size() >= 2; }))
        << LogText();
    EXPECT_EQ(stickLines().back(), "stick V +0.000 H +0.000") << LogText();

    // The car key, now that no text field holds the keyboard.
    ASSERT_TRUE(XdoTool({"key", "c"}));
    ASSERT_TRUE(WaitForLine(*play, "car absent")) << LogText();

    ASSERT_TRUE(XdoTool({"key", "q"}));
    EXPECT_EQ(play->Wait(kPatience), 0) << Output();
    const std::vector<std::string> lines = ReadLines(Log());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "quit (q)") << LogText();
}

TEST_F(PlayProgram, InSyncTheCarLandsSixtyFramesAfterTakeOffAndEveryFrameIsDumped) {
    if (const std::string missing = FindScriptTools(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const fs::path dump = dir_ / "frames.json";

    auto play = StartPlay({"--module", HOSTSIM_DEFAULT_MODULE, "--sync", "--dump", dump.string()});
    ASSERT_TRUE(play->Started());
    ASSERT_TRUE(WaitForLine(*play, "ready")) << Output() << LogText();
    ASSERT_TRUE(XdoTool({"mousemove", "1100", "200"}));
    ASSERT_TRUE(XdoTool({"key", "space"}));
    ASSERT_TRUE(WaitForLine(*play, "took off")) << LogText();
    ASSERT_TRUE(WaitForLine(*play, "landed")) << LogText();
    // The dump is written whole at quit, not before.
    EXPECT_FALSE(fs::exists(dump)) << "the dump appeared before the session ended";
    ASSERT_TRUE(XdoTool({"key", "q"}));
    ASSERT_EQ(play->Wait(kPatience), 0) << Output();

    // One line per drawn frame, counted from 1. The status line says "in the air" (fewer
    // glyphs, so fewer vertices, than "on the ground") from the frame of the take-off to the frame
    // before the landing; the text changes on the very frame the car does.
    const std::vector<std::string> lines = testsupport::DumpLines(dump);
    ASSERT_GT(lines.size(), 60u) << "fewer frames dumped than the car spent in the air";
    std::vector<long> statusVertices;  // -1: no status window that frame
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto frame = nlohmann::json::parse(lines[i], nullptr, false);
        ASSERT_FALSE(frame.is_discarded()) << "dump line " << i + 1 << " is not JSON";
        ASSERT_EQ(frame["frame"], static_cast<long>(i + 1))
            << "the dump skipped or repeated a frame";
        long vertices = -1;
        for (const auto& window : frame["windows"]) {
            if (window["name"] == "Host status") {
                vertices = 0;
                for (const auto& draw : window["draws"]) {
                    vertices += static_cast<long>(draw["vertices"].size());
                }
            }
        }
        statusVertices.push_back(vertices);
    }
    // The take-off: the first frame with fewer vertices than the one before. The landing: the
    // first frame after it with more (the window widens a frame later, so the text can still be
    // clipped on that frame; only when the change starts counts).
    const auto present = [&](std::size_t i) {
        return statusVertices[i - 1] > 0 && statusVertices[i] > 0;
    };
    std::size_t tookOff = 0;
    for (std::size_t i = 1; i < statusVertices.size() && tookOff == 0; ++i) {
        if (present(i) && statusVertices[i] < statusVertices[i - 1]) {
            tookOff = i;
        }
    }
    ASSERT_NE(tookOff, 0u) << "no frame shows the take-off";
    std::size_t landed = 0;
    for (std::size_t i = tookOff + 1; i < statusVertices.size() && landed == 0; ++i) {
        if (present(i) && statusVertices[i] > statusVertices[i - 1]) {
            landed = i;
        }
    }
    ASSERT_NE(landed, 0u) << "no frame shows the landing";
    EXPECT_EQ(landed - tookOff, 60u)
        << "in sync the car is timed in frames: one second in the air is 60 frames (took off on "
        << "frame " << tookOff + 1 << ", landed on frame " << landed + 1 << ")";
}

// A session dumped to a name ending in .gz: one whole gzip stream at quit, every frame in it
// numbered from 1 without a gap, the settings page's frames among them.
TEST_F(PlayProgram, ADumpNamedGzIsOneGzipStreamOfEveryFrame) {
    if (const std::string missing = FindScriptTools(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const fs::path dump = dir_ / "frames.json.gz";
    auto play = StartPlay({"--module", HOSTSIM_DEFAULT_MODULE, "--sync", "--dump", dump.string()});
    ASSERT_TRUE(play->Started());
    ASSERT_TRUE(WaitForLine(*play, "ready")) << Output() << LogText();
    ASSERT_TRUE(XdoTool({"mousemove", "1100", "200"}));
    ASSERT_TRUE(XdoTool({"key", "F2"}));
    ASSERT_TRUE(WaitForLine(*play, "settings shown")) << LogText();
    ASSERT_TRUE(XdoTool({"key", "q"}));
    ASSERT_EQ(play->Wait(kPatience), 0) << Output();

    const std::string bytes = testsupport::Slurp(dump);
    ASSERT_TRUE(testsupport::IsGzip(bytes)) << "the dump is not gzip";
    std::string text;
    ASSERT_TRUE(testsupport::InflateGzip(bytes, &text)) << "the gzip stream is not whole";
    std::istringstream in(text);
    long frames = 0;
    long settingsFrames = 0;
    for (std::string line; std::getline(in, line);) {
        const auto frame = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(frame.is_discarded()) << "dump line " << frames + 1 << " is not JSON";
        ASSERT_EQ(frame["frame"], ++frames) << "the dump skipped or repeated a frame";
        for (const auto& window : frame["windows"]) {
            settingsFrames += window["name"] == "Plugins" ? 1 : 0;
        }
    }
    EXPECT_GT(frames, 1);
    EXPECT_GT(settingsFrames, 0) << "no frame showed the settings page";
    EXPECT_EQ(text.back(), '\n') << "the last frame is cut";
}

TEST_F(PlayProgram, ADumpThatCannotBeWrittenExitsFourNamingIt) {
    if (!HaveXvfb()) {
        GTEST_SKIP() << "Xvfb not found (scripts/install-deps installs it)";
    }
    const std::string dump = (dir_ / "no-such-folder" / "frames.json").string();
    auto play = StartPlay({"--module", HOSTSIM_DEFAULT_MODULE, "--sync", "--dump", dump});
    ASSERT_TRUE(play->Started());
    EXPECT_EQ(play->Wait(kPatience), 4) << Output();
    EXPECT_NE(Output().find(dump), std::string::npos) << Output();
    EXPECT_EQ(CountLine(ReadLines(Log()), "ready"), 0) << "no frame may run without its dump";
}

// A device is written straight through, every write checked, and stays a device: a null device
// takes the dump, a full one is status 4 naming it. The nodes are the test's own.
TEST_F(PlayProgram, ADumpOntoADeviceIsWrittenThroughAndChecked) {
    if (const std::string missing = FindScriptTools(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    struct Case {
        const char* name;
        unsigned minor;  // of /dev/null's and /dev/full's major 1
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"null", 3, 0, ""},
        {"full", 7, 4, "cannot write " + (dir_ / "full").string() + ": No space left on device"},
        {"null.gz", 3, 0, ""},
        {"full.gz", 7, 4,
         "cannot write " + (dir_ / "full.gz").string() + ": No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path node = dir_ / c.name;
        if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, c.minor)) != 0) {
            GTEST_SKIP() << "cannot make device nodes (" << std::strerror(errno)
                         << "): this test needs root";
        }
        fs::remove(Log());
        auto play = StartPlay({"--module", HOSTSIM_DEFAULT_MODULE, "--sync", "--dump", node});
        ASSERT_TRUE(play->Started());
        ASSERT_TRUE(WaitForLine(*play, "ready")) << Output() << LogText();
        ASSERT_TRUE(XdoTool({"mousemove", "1100", "200", "key", "q"}));
        EXPECT_EQ(play->Wait(kPatience), c.status) << Output();
        EXPECT_NE(Output().find(c.message), std::string::npos) << Output();
        struct stat info {};
        EXPECT_TRUE(::lstat(node.c_str(), &info) == 0 && S_ISCHR(info.st_mode))
            << "the device became a file";
    }
}

// The window's libraries load after the output check (Mesa's driver when the GL context starts):
// a recording or a dump over one is refused all the same, with status 2, before anything is
// opened. The driver is a copy in the test's folder that LIBGL_DRIVERS_PATH has the window load.
TEST_F(PlayProgram, AnOutputOverALibraryTheWindowLoadsIsRefused) {
    if (!HaveXvfb()) {
        GTEST_SKIP() << "Xvfb not found (scripts/install-deps installs it)";
    }
    fs::path system;
    for (const char* dri : {"/usr/lib/x86_64-linux-gnu/dri", "/usr/lib/aarch64-linux-gnu/dri",
                            "/usr/lib64/dri", "/usr/lib/dri"}) {
        system = fs::is_regular_file(fs::path(dri) / "swrast_dri.so") ? fs::path(dri) : system;
    }
    if (system.empty()) {
        GTEST_SKIP() << "no swrast_dri.so on this system";
    }
    const fs::path drivers = dir_ / "d";
    fs::create_directories(drivers);
    const fs::path driver = drivers / "swrast_dri.so";
    fs::copy_file(system / "swrast_dri.so", driver);
    const std::string bytes = Slurp(driver);
    for (const char* flag : {"--record", "--dump"}) {
        SCOPED_TRACE(flag);
        auto play = StartPlay({"--module", HOSTSIM_DEFAULT_MODULE, "--sync", flag, driver.string()},
                              {{"LIBGL_DRIVERS_PATH", drivers.string()}});
        ASSERT_TRUE(play->Started());
        EXPECT_EQ(play->Wait(kPatience), 2) << Output();
        EXPECT_NE(Output().find(std::string(flag) + ": " + driver.string() +
                                " is a file the program has loaded"),
                  std::string::npos)
            << Output();
        EXPECT_TRUE(Slurp(driver) == bytes) << "the driver was overwritten";
        for (const auto& entry : fs::directory_iterator(drivers)) {
            EXPECT_EQ(entry.path().filename(), "swrast_dri.so") << "left: " << entry.path();
        }
    }
}

// SIGTERM and SIGINT end a session by that signal once the dump's temporary file is gone; the
// recording, written as the session went, stays and parses.
TEST_F(PlayProgram, ASignalEndsTheSessionWithoutTemporariesAndKeepsTheRecording) {
    if (!HaveXvfb()) {
        GTEST_SKIP() << "Xvfb not found (scripts/install-deps installs it)";
    }
    const fs::path dump = dir_ / "d.jsonl";
    const fs::path recording = dir_ / "session.trace";
    const auto temporaries = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            if (entry.path().filename().string()[0] == '.') {
                found.push_back(entry.path().filename().string());
            }
        }
        return found;
    };
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(Log());
        auto play = StartPlay({"--module", HOSTSIM_DEFAULT_MODULE, "--sync", "--dump",
                               dump.string(), "--record", recording.string()});
        ASSERT_TRUE(play->Started());
        ASSERT_TRUE(WaitForLine(*play, "ready")) << Output() << LogText();
        ASSERT_FALSE(temporaries().empty()) << "the dump has no temporary file while it runs";
        play->Signal(signal);
        play->Wait(kPatience);
        const std::optional<int> status = play->Poll();
        ASSERT_TRUE(status.has_value()) << "the session did not end";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal)
            << "the session did not end by the signal (wait status " << *status << ")\n"
            << Output();
        EXPECT_EQ(temporaries(), std::vector<std::string>{}) << "a temporary file was left";
        EXPECT_FALSE(fs::exists(dump)) << "an interrupted dump was put in place";
        std::ifstream in(recording);
        const auto parsed = hostsim::ParseTrace(in, recording.string());
        ASSERT_TRUE(parsed) << parsed.Why().Format();
        EXPECT_GE(hostsim::CountFrames(parsed.Value()), 1) << "the recording lost its frames";
    }
}

// A data folder without the arrow, and a host that gives no texture for it: the window draws the
// overlay (opened at start) with the null texture until it is told to quit.
TEST_F(PlayProgram, DrawsThroughAPictureThatHasNoTexture) {
    if (const std::string missing = FindScriptTools(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const fs::path data = dir_ / "data";
    fs::create_directories(data / "InputCompass");
    fs::copy_file(fs::path(TEST_DATA_DIR) / "InputCompass" / "OctaneHitbox.png",
                  data / "InputCompass" / "OctaneHitbox.png");

    auto play = StartPlay(
        {"--module", HOSTSIM_DEFAULT_MODULE, "--data", data.string(), "--missing-texture", "null"});
    ASSERT_TRUE(play->Started());
    ASSERT_TRUE(WaitForLine(*play, "ready")) << Output() << LogText();
    EXPECT_EQ(CountLine(ReadLines(Log()), "window InputCompass open"), 1) << LogText();
    // Some frames with the stick turned, then quit.
    ASSERT_TRUE(XdoTool({"mousemove", "1100", "200", "keydown", "Right"}));
    ASSERT_TRUE(WaitForLine(*play, "stick V +0.000 H +1.000")) << LogText();
    ASSERT_TRUE(XdoTool({"keyup", "Right", "key", "q"}));
    EXPECT_EQ(play->Wait(kPatience), 0) << "play did not draw through the null texture\n"
                                        << Output();
    EXPECT_NE(Output().find("cannot load picture " +
                            (data / "InputCompass" / "red-up-arrow.png").string()),
              std::string::npos)
        << Output();
}

TEST_F(PlayProgram, MissingModuleExitsOneNamingTheFile) {
    if (!HaveXvfb()) {
        GTEST_SKIP() << "Xvfb not found (scripts/install-deps installs it)";
    }
    const std::string missing = (dir_ / "nowhere" / "NoSuchPlugin.so").string();
    auto play = StartPlay({"--module", missing});
    ASSERT_TRUE(play->Started());
    EXPECT_EQ(play->Wait(kPatience), 1) << Output();
    EXPECT_NE(Output().find(missing), std::string::npos) << Output();
    EXPECT_EQ(CountLine(ReadLines(Log()), "ready"), 0) << LogText();
}

TEST_F(PlayProgram, NoDisplayExitsThreeSayingWhy) {
    // X11 asked for by name, with no display to reach: SDL cannot start video.
    Child play({exe_, "play"},
               {{"HOSTSIM_PLAY_LOG", Log().string()},
                {"SDL_VIDEODRIVER", "x11"},
                {"DISPLAY", ""},
                {"WAYLAND_DISPLAY", ""}},
               dir_ / "output.txt");
    ASSERT_TRUE(play.Started());
    EXPECT_EQ(play.Wait(kPatience), 3) << Output();
    EXPECT_NE(Output().find("cannot start SDL video"), std::string::npos) << Output();
    EXPECT_NE(Output().find("xvfb-run"), std::string::npos) << Output();
}

// With no display named, play says so in its own words alone: SDL is not left to probe its
// drivers, whose Wayland one has libwayland-client print a complaint of its own when
// XDG_RUNTIME_DIR is unset. An X display that cannot be reached is the only one SDL tries.
TEST_F(PlayProgram, NoDisplayNamedSaysOnlyWhy) {
    struct Case {
        const char* what;
        const char* display;
        std::string output;  // whole, or its first part when `whole` is false
        bool whole;
    };
    const Case cases[] = {
        {"no display at all", "",
         "hostsim play: no display: neither DISPLAY nor WAYLAND_DISPLAY is set; run it under "
         "xvfb-run -a, set DISPLAY, or name SDL's video driver in SDL_VIDEODRIVER\n",
         true},
        {"an X display nobody serves", ":65535", "hostsim play: cannot start SDL video: ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Child play({exe_, "play"},
                   {{"HOSTSIM_PLAY_LOG", Log().string()},
                    {"SDL_VIDEODRIVER", ""},
                    {"DISPLAY", c.display},
                    {"WAYLAND_DISPLAY", ""},
                    {"XDG_RUNTIME_DIR", ""},
                    {"ASAN_OPTIONS", AsanOptionsForPlay()}},
                   dir_ / "output.txt");
        ASSERT_TRUE(play.Started());
        EXPECT_EQ(play.Wait(kPatience), 3) << Output();
        const std::string output = Output();
        if (c.whole) {
            EXPECT_EQ(output, c.output);
        } else {
            EXPECT_EQ(output.rfind(c.output, 0), 0u) << output;
            EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        }
    }
}

}  // namespace
