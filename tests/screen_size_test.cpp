// The screen's size, by --size or a trace's `screen`: one rule and one message for both (read as
// ParseArgs and the trace parser read them), a run that takes the size drawing its first frame
// clipped to the whole screen (in process, support/RenderInProcess.h), and the snapshots as large
// as the screen (hostsim as a child, through the renderer).

#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/Flags.h"
#include "support/Dumps.h"
#include "support/HostsimRun.h"
#include "support/RenderInProcess.h"
#include "trace/Trace.h"

namespace {

namespace fs = std::filesystem;
using testsupport::HostsimRun;
using testsupport::Outcome;

struct Size {
    std::string text;
    int width, height;  // 0 x 0: refused
};
const Size kSizes[] = {
    {"640x480", 640, 480},
    {"640X480", 640, 480},
    {"64x8192", 64, 8192},
    {"0000000640x480", 640, 480},
    {"63x480", 0, 0},
    {"640x8193", 0, 0},
    {"+640x480", 0, 0},
    {"-640x480", 0, 0},
    {"640x", 0, 0},
    {"x480", 0, 0},
    {"640x480x", 0, 0},
    {"640xX480", 0, 0},
    {"640*480", 0, 0},
    // 2^32 + 640: a side that wraps to a good one is still too large.
    {"4294967936x480", 0, 0},
};

// --size and a trace's `screen` read a size by one rule and refuse it with one message.
TEST(ScreenSize, SizeAndTheTracesScreenTakeTheSameSizes) {
    for (const Size& c : kSizes) {
        SCOPED_TRACE(c.text);
        const std::string refusal = "\"" + c.text + "\" is not WIDTHxHEIGHT between 64 and 8192";
        hostsim::app::Options options;
        const auto parsed =
            hostsim::app::ParseArgs({"hostsim", "render", "--size", c.text}, options);
        std::istringstream in("screen " + c.text + "\nframes 1\n");
        hostsim::Trace trace;
        hostsim::TraceError error;
        const bool read = testsupport::Take(hostsim::ParseTrace(in, "s.trace"), trace, error);
        if (c.width == 0) {
            EXPECT_FALSE(parsed.Ok());
            EXPECT_EQ(parsed.Why(), "--size: " + refusal);
            EXPECT_FALSE(read);
            EXPECT_EQ(error.Format(), "s.trace:1: screen: " + refusal);
            continue;
        }
        ASSERT_TRUE(parsed.Ok()) << parsed.Why();
        EXPECT_EQ(options.width, c.width);
        EXPECT_EQ(options.height, c.height);
        ASSERT_TRUE(read) << error.Format();
        EXPECT_EQ(trace.width, c.width);
        EXPECT_EQ(trace.height, c.height);
    }
}

class ScreenSizeRun : public HostsimRun {};

// A run that takes the size, by either way, draws its first frame clipped to the whole screen.
TEST_F(ScreenSizeRun, ARunDrawsItsFirstFrameOnTheWholeScreen) {
    using Json = nlohmann::json;
    const std::string frames = "console togglemenu InputCompass\nframes 1\n";
    const fs::path plain = WriteFile("plain.trace", frames);
    const fs::path dump = dir / "d.jsonl";
    for (const Size& c : kSizes) {
        if (c.width == 0) {
            continue;
        }
        const fs::path screen = WriteFile("screen.trace", "screen " + c.text + "\n" + frames);
        struct Entry {
            const char* what;
            std::vector<std::string> args;
        };
        const Entry entries[] = {
            {"--size", {"--trace", plain.string(), "--size", c.text}},
            {"screen", {"--trace", screen.string()}},
        };
        for (const Entry& e : entries) {
            SCOPED_TRACE(std::string(e.what) + " " + c.text);
            fs::remove(dump);
            std::vector<std::string> args = {"render", "--no-pixels", "--dump", dump.string()};
            args.insert(args.end(), e.args.begin(), e.args.end());
            const testsupport::RenderRun run = testsupport::RenderInProcess(args);
            std::istringstream lines(testsupport::Slurp(dump));
            std::string first;
            if (run.status != 0 || !std::getline(lines, first)) {
                ADD_FAILURE() << "refused, or no frame dumped (status " << run.status << ")\n"
                              << run.err;
                continue;
            }
            const std::vector<double> whole = {0.0, 0.0, double(c.width), double(c.height)};
            const Json frame = Json::parse(first);
            bool found = false;
            for (const Json& window : frame["windows"]) {
                for (const Json& draw : window["draws"]) {
                    found = found || draw["clip"].get<std::vector<double>>() == whole;
                }
            }
            EXPECT_TRUE(found) << "no draw clipped to the whole screen: " << first.substr(0, 200);
        }
    }
}

TEST_F(HostsimRun, TheTracesScreenSizesTheRenderUnlessSizeIsGiven) {
    const fs::path sized =
        WriteFile("sized.trace", "# recorded\nscreen 320x200\nframes 1\nsnapshot s\n");
    const fs::path plain = WriteFile("plain.trace", "frames 1\nsnapshot s\n");
    struct Case {
        fs::path trace;
        std::vector<std::string> option;
        int width, height;
    };
    const Case cases[] = {
        {sized, {}, 320, 200},
        {sized, {"--size", "400x300"}, 400, 300},
        {plain, {}, 1280, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace.filename().string() + (c.option.empty() ? "" : " " + c.option[1]));
        const fs::path out = dir / "out";
        fs::remove_all(out);
        std::vector<std::string> args = {"render", "--trace", c.trace.string(), "--out",
                                         out.string()};
        args.insert(args.end(), c.option.begin(), c.option.end());
        const Outcome run = Hostsim({.args = args});
        ASSERT_EQ(run.status, 0) << run.err;
        int w = 0;
        int h = 0;
        int channels = 0;
        unsigned char* pixels = stbi_load((out / "s.png").c_str(), &w, &h, &channels, 4);
        stbi_image_free(pixels);
        EXPECT_EQ(w, c.width) << "the snapshot's width is not the screen's";
        EXPECT_EQ(h, c.height) << "the snapshot's height is not the screen's";
    }
}

}  // namespace
