// The plugin's pictures in hostsim render: a picture that is no regular file or that the GPU
// cannot take loads as a failed picture, what a failed picture gives (--missing-texture), and the
// contact sheet's memory. What needs a process runs as a child (a FIFO
// that could block, the renderer, the peak resident set); the missing-texture choice runs in
// process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "backends/egl_png/Snapshot.h"
#include "support/Dumps.h"
#include "support/RenderInProcess.h"
#include "support/Succeeded.h"

#include "support/HostsimRun.h"

namespace {

namespace fs = std::filesystem;
using testsupport::HostsimRun;
using testsupport::NoPixelsRun;
using testsupport::Outcome;

// The runs that need no process of their own: hostsim render in this one, without pixels.
class PicturesInProcess : public HostsimRun {};

TEST_F(NoPixelsRun, PicturesThatAreNoRegularFileLoadAsFailedPictures) {
    const fs::path trace = WriteFile("t.trace", "console togglemenu InputCompass\nframes 1\n");
    struct Case {
        const char* what;
        // Makes the picture's stand-in; false (errno set) where this user cannot.
        bool (*make)(const fs::path& at);
        // What the warning gives as the reason.
        const char* reason;
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& at) { return ::mkfifo(at.c_str(), 0644) == 0; },
         "not a regular file"},
        {"a folder", [](const fs::path& at) { return fs::create_directory(at); },
         "not a regular file"},
        // A device node of the test's own, with /dev/zero's numbers: it never ends.
        {"a device",
         [](const fs::path& at) { return ::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0; },
         "not a regular file"},
        // Nothing there, or a link to nothing: the system's own reason.
        {"nothing", [](const fs::path&) { return true; }, "No such file or directory"},
        {"a dangling symlink",
         [](const fs::path& at) { return ::symlink("gone.png", at.c_str()) == 0; },
         "No such file or directory"},
        // A regular file that is no picture: the decoder's own reason.
        {"text",
         [](const fs::path& at) {
             return static_cast<bool>(std::ofstream(at) << "not a picture\n");
         },
         "unknown image type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "data");
        const fs::path data = CopyData();
        const fs::path picture = data / "InputCompass" / "OctaneHitbox.png";
        fs::remove(picture);
        if (!c.make(picture)) {
            ASSERT_EQ(errno, EPERM) << "cannot make " << c.what << ": " << std::strerror(errno);
            std::cout << "[ SKIPPED  ] " << c.what << ": it needs root to make\n";
            continue;
        }
        const Outcome run =
            Hostsim({.args = {"render", "--trace", trace.string(), "--no-pixels", "--dump",
                              (dir / "d.jsonl").string(), "--data", data.string()},
                     .timeoutSeconds = 90});
        EXPECT_FALSE(run.timedOut) << "loading the picture blocked";
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("cannot load picture " + picture.string() + ": " + c.reason),
                  std::string::npos)
            << run.err;
    }
}

TEST_F(HostsimRun, PicturesTheGpuCannotTakeLoadAsFailedPictures) {
    // One pixel wider than llvmpipe's largest texture (16384).
    const std::vector<unsigned char> wide(16385 * 4, 200);
    const fs::path trace = WriteFile("t.trace", "console togglemenu InputCompass\nframes 1\n");
    const auto render = [&](const fs::path& data, const fs::path& dump) {
        return Hostsim(
            {.args = {"render", "--trace", trace.string(), "--out", (dir / "out").string(),
                      "--data", data.string(), "--dump", dump.string()}});
    };
    const std::vector<std::vector<std::string>> cases = {
        {"OctaneHitbox.png"},
        {"red-up-arrow.png"},
        {"OctaneHitbox.png", "red-up-arrow.png"},
    };
    for (const std::vector<std::string>& tooWide : cases) {
        SCOPED_TRACE(tooWide.size() == 2 ? "both" : tooWide[0]);
        fs::remove_all(dir / "data");
        const fs::path data = CopyData();
        for (const std::string& name : tooWide) {
            ASSERT_TRUE(testsupport::Succeeded(
                hostsim::WritePng(data / "InputCompass" / name, wide.data(), 16385, 1)));
        }
        const Outcome run = render(data, dir / "wide.jsonl");
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string& name : tooWide) {
            EXPECT_NE(
                run.err.find("cannot load picture " + (data / "InputCompass" / name).string()),
                std::string::npos)
                << "no warning names the picture that failed\n"
                << run.err;
        }
        // The same pictures missing altogether: the frames must be the same.
        for (const std::string& name : tooWide) {
            fs::remove(data / "InputCompass" / name);
        }
        ASSERT_EQ(render(data, dir / "missing.jsonl").status, 0);
        EXPECT_EQ(testsupport::DumpText(dir / "wide.jsonl"),
                  testsupport::DumpText(dir / "missing.jsonl"))
            << "a picture the GPU refused is drawn unlike one that failed to load";
    }
}

// What the host gives for a picture that failed to load: by default (and with "clear") a named
// 1 x 1 clear texture, with "null" no texture at all, which the dump writes as 0. Either way the
// overlay draws (the snapshot is written) and the other picture is drawn as usual.
TEST_F(PicturesInProcess, MissingTextureChoosesWhatAPictureThatFailedToLoadGives) {
    using Json = nlohmann::json;
    const fs::path trace = WriteFile(
        "t.trace", "console togglemenu InputCompass\nstick 0 1\nframes 2\nsnapshot shot\n");
    struct Case {
        std::vector<std::string> option;
        const char* missing;
        const char* present;
        bool null;
    };
    const Case cases[] = {
        {{}, "red-up-arrow.png", "OctaneHitbox.png", false},
        {{"--missing-texture", "clear"}, "OctaneHitbox.png", "red-up-arrow.png", false},
        {{"--missing-texture", "null"}, "red-up-arrow.png", "OctaneHitbox.png", true},
        {{"--missing-texture", "null"}, "OctaneHitbox.png", "red-up-arrow.png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.null ? "null" : "clear") + ", without " + c.missing);
        fs::remove_all(dir / "data");
        fs::remove(dir / "d.jsonl");
        const fs::path data = CopyData();
        fs::remove(data / "InputCompass" / c.missing);
        std::vector<std::string> args = {
            "render", "--trace",     trace.string(), "--no-pixels",
            "--data", data.string(), "--dump",       (dir / "d.jsonl").string()};
        args.insert(args.end(), c.option.begin(), c.option.end());
        const testsupport::RenderRun run = testsupport::RenderInProcess(args);
        ASSERT_EQ(run.status, 0) << run.err;

        std::istringstream lines(testsupport::DumpText(dir / "d.jsonl"));
        std::string last;
        for (std::string line; std::getline(lines, line);) {
            last = line;
        }
        const Json frame = Json::parse(last);
        const Json* overlay = nullptr;
        for (const Json& window : frame["windows"]) {
            if (window["name"] == "InputCompass") {
                overlay = &window;
            }
        }
        ASSERT_NE(overlay, nullptr) << "the overlay was not drawn";
        std::size_t nullDraws = 0;
        std::size_t missingDraws = 0;
        std::size_t presentDraws = 0;
        for (const Json& draw : (*overlay)["draws"]) {
            const Json& texture = draw["texture"];
            nullDraws += texture.is_number() && texture == 0 ? 1 : 0;
            missingDraws += texture == c.missing ? 1 : 0;
            presentDraws += texture == c.present ? 1 : 0;
        }
        EXPECT_EQ(nullDraws, c.null ? 1u : 0u) << "the null texture does not show as 0";
        EXPECT_EQ(missingDraws, c.null ? 0u : 1u) << "the clear texture does not show by name";
        EXPECT_EQ(presentDraws, 1u) << "the picture that loaded was not drawn";
    }
    const testsupport::RenderRun bad = testsupport::RenderInProcess(
        {"render", "--trace", trace.string(), "--missing-texture", "none"});
    EXPECT_EQ(bad.status, 2) << "an unknown --missing-texture value is accepted";
    EXPECT_NE(bad.err.find("--missing-texture: \"none\""), std::string::npos) << bad.err;
}

TEST_F(HostsimRun, TheSheetKeepsOnlyThumbnailsOfTheSnapshots) {
    const auto peakKiB = [&](int snapshots) {
        std::string text = "console togglemenu InputCompass\nsettings show\n";
        for (int i = 0; i < snapshots; ++i) {
            text += "frames 1\nsnapshot s" + std::to_string(i) + "\n";
        }
        const fs::path trace = WriteFile("t" + std::to_string(snapshots) + ".trace", text);
        const Outcome run = Hostsim(
            {.args = {"render", "--trace", trace.string(), "--out", (dir / "out").string()}});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.peakKiB;
    };
    const long few = peakKiB(2);
    const long many = peakKiB(80);
    std::printf("peak resident: 2 snapshots %ld KiB, 80 snapshots %ld KiB\n", few, many);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's quarantine holds freed snapshots, so the peak says nothing there.
    (void)many;
#else
    // 80 snapshots at 1280 x 720 are 295 MB at full size; their thumbnails and the sheet about
    // 70 MB.
    EXPECT_LT(many - few, 120 * 1024) << "the snapshots are kept at full size for the sheet";
#endif
}

}  // namespace
