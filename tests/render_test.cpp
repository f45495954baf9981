// hostsim render end to end: the default trace rendered headless, the frame dump, and the ways a
// run refuses to start; the dump drawn without pixels (--no-pixels), against the rendered one.

// [SECTION] Helpers
// [SECTION] RenderTest
// [SECTION] NoPixelsRender: frames for the dump alone, no GL

#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "backends/egl_png/Snapshot.h"
#include "support/Child.h"
#include "support/Dumps.h"
#include "support/TestSupport.h"

namespace {

//------------------------------------------------------------------------------
// [SECTION] Helpers
//------------------------------------------------------------------------------

namespace fs = std::filesystem;
using testsupport::Slurp;

using Result = testsupport::ShellRun;

// Opens the overlay, turns the stick right, shows the settings page and clicks its button, which
// closes the overlay again.
const char* const kSettingsClickTrace =
    "console togglemenu InputCompass\n"
    "stick 0 1\n"
    "frames 2\n"
    "settings show\n"
    "frames 1\n"
    "click 470 87\n"
    "frames 1\n";

//------------------------------------------------------------------------------
// [SECTION] RenderTest
//------------------------------------------------------------------------------

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override { dir = testsupport::FreshTestDir("inputcompass-render"); }
    void TearDown() override { fs::remove_all(dir); }

    // Runs hostsim with `args` (already shell-safe: our own temporary paths and fixed words).
    Result Hostsim(const std::string& args) {
        return testsupport::RunShell(std::string("'") + HOSTSIM_EXE + "' " + args, dir);
    }
    // Runs hostsim directly and returns its peak resident memory in KiB, or -1 if it failed.
    long PeakKiB(const std::vector<std::string>& args) {
        testsupport::Launch launch{.args = {HOSTSIM_EXE}};
        launch.args.insert(launch.args.end(), args.begin(), args.end());
        const testsupport::ChildRun run = testsupport::RunChild(launch, dir);
        return run.status == 0 ? run.peakKiB : -1;
    }
    fs::path WriteTrace(const std::string& name, const std::string& text) {
        const fs::path path = dir / name;
        std::ofstream(path) << text;
        return path;
    }

    fs::path dir;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
};

Image Load(const fs::path& path) {
    Image image;
    int channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &image.width, &image.height, &channels, 4);
    if (pixels != nullptr) {
        image.rgba.assign(pixels,
                          pixels + static_cast<std::size_t>(image.width) * image.height * 4);
        stbi_image_free(pixels);
    }
    return image;
}

// Red pixels within the arrow's reach, counted on each side of the arrow centre (more than 15
// pixels out along up, right, down, left). The head, wider than the shaft, makes its side the
// largest.
struct RedSides {
    long side[4] = {0, 0, 0, 0};
    long total = 0;
    int Largest() const {
        int best = 0;
        for (int i = 1; i < 4; ++i) {
            best = side[i] > side[best] ? i : best;
        }
        return best;
    }
};

RedSides RedAroundArrow(const Image& image) {
    // Defaults: window (50, 50), padding 8, inset 20, arrow centre (149, 253) from the picture.
    const int cx = 50 + 8 + 20 + 149;
    const int cy = 50 + 8 + 20 + 253;
    // Within the arrow's reach only: the car picture has red tail lights of its own.
    const int reach = 55;
    RedSides red;
    for (int y = cy - reach; y <= cy + reach; ++y) {
        for (int x = cx - reach; x <= cx + reach; ++x) {
            const unsigned char* p =
                &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
            const int dx = x - cx;
            const int dy = y - cy;
            if (dx * dx + dy * dy > reach * reach || p[0] <= 180 || p[1] >= 90 || p[2] >= 90) {
                continue;
            }
            ++red.total;
            red.side[0] += dy < -15;
            red.side[1] += dx > 15;
            red.side[2] += dy > 15;
            red.side[3] += dx < -15;
        }
    }
    return red;
}

enum Side { kUp, kRight, kDown, kLeft };

TEST_F(RenderTest, DefaultTraceShowsArrowAndSheet) {
    const fs::path out = dir / "preview";
    const Result run = Hostsim("render --out '" + out.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;

    struct Row {
        const char* snapshot;
        Side points;
    };
    const Row rows[] = {
        {"01-centred", kUp},
        {"02-up", kUp},
        {"04-right", kRight},
        {"06-down", kDown},
        {"08-left", kLeft},
        {"10-snap-up", kUp},
        {"12-flip-spent-arrow-holds", kRight},
        {"13-flip-back", kDown},
        {"14-match-arrow-stays", kDown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.snapshot);
        const Image image = Load(out / (std::string(row.snapshot) + ".png"));
        ASSERT_EQ(image.width, 1280);
        ASSERT_EQ(image.height, 720);
        const RedSides red = RedAroundArrow(image);
        ASSERT_GT(red.total, 400) << "the arrow is drawn";
        EXPECT_EQ(red.Largest(), row.points) << "up " << red.side[0] << " right " << red.side[1]
                                             << " down " << red.side[2] << " left " << red.side[3];
        EXPECT_GT(red.side[row.points], red.side[(row.points + 2) % 4] * 3 / 2)
            << "the head's side clearly beats the tail's";
    }

    // Every snapshot is written, listed, and in the sheet, in trace order, with its name.
    std::vector<hostsim::SheetEntry> entries;
    std::istringstream printed(run.out);
    std::string line;
    std::vector<std::string> paths;
    while (std::getline(printed, line)) {
        paths.push_back(line);
    }
    ASSERT_EQ(paths.size(), 15u) << run.out;
    EXPECT_EQ(paths.back(), (out / "sheet.png").string());
    for (std::size_t i = 0; i + 1 < paths.size(); ++i) {
        Image image = Load(paths[i]);
        ASSERT_FALSE(image.rgba.empty()) << paths[i];
        entries.push_back(
            {fs::path(paths[i]).stem().string(), std::move(image.rgba), image.width, image.height});
    }
    int width = 0;
    int height = 0;
    const std::vector<unsigned char> expected =
        hostsim::MakeContactSheet(entries, 4, &width, &height);
    const Image sheet = Load(out / "sheet.png");
    EXPECT_EQ(sheet.width, width);
    EXPECT_EQ(sheet.height, height);
    EXPECT_TRUE(sheet.rgba == expected) << "the sheet holds every snapshot";
}

TEST_F(RenderTest, RefusesToStart) {
    const fs::path good = WriteTrace("good.trace", "frames 1\nsnapshot one\n");
    const fs::path bad = WriteTrace("bad.trace", "frames 1\nsnapshot one\nstick 1\n");
    const fs::path out = dir / "out";
    const std::vector<testsupport::Refusal> rows = {
        {"bad trace line", "render --trace '" + bad.string() + "' --out '" + out.string() + "'", 2,
         bad.string() + ":3: stick"},
        {"missing module",
         "render --trace '" + good.string() + "' --out '" + out.string() + "' --module '" +
             (dir / "nope.so").string() + "'",
         1, (dir / "nope.so").string()},
        {"output folder is a file",
         "render --trace '" + good.string() + "' --out '" + bad.string() + "'", 2,
         "hostsim: --out: " + bad.string() + " is not a folder\n"},
        {"output folder below a file",
         "render --trace '" + good.string() + "' --out '" + (bad / "sub").string() + "'", 4,
         "cannot create " + (bad / "sub").string() + ": " + std::strerror(ENOTDIR) + "\n"},
        {"unknown option", "render --frobnicate", 2, "unknown option \"--frobnicate\""},
        {"bad size", "render --size 12x", 2, "--size"},
        {"unknown command", "paint", 2, "unknown command \"paint\""},
    };
    testsupport::ExpectRefusals(
        rows, [&](const std::string& args) { return Hostsim(args); },
        [&] { EXPECT_FALSE(fs::exists(out / "one.png")) << "no frame drawn, no picture written"; });
}

TEST_F(RenderTest, LongTraceRunsInConstantMemory) {
    const auto peak = [&](long frames) {
        const fs::path trace = WriteTrace("long" + std::to_string(frames) + ".trace",
                                          "console togglemenu InputCompass\nsettings show\n"
                                          "stick 0.5 -0.5\nframes " +
                                              std::to_string(frames) + "\nsnapshot end\n");
        return PeakKiB({"render", "--trace", trace.string(), "--out", (dir / "o").string()});
    };
    const long shortPeak = peak(1000);
    const long longPeak = peak(100000);
    ASSERT_GT(shortPeak, 0);
    ASSERT_GT(longPeak, 0);
    std::printf("peak resident: 1,000 frames %ld KiB, 100,000 frames %ld KiB\n", shortPeak,
                longPeak);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine, so the peak grows with any churn; the
    // leak check at exit stands in for this one there.
    (void)longPeak;
#else
    EXPECT_LT(longPeak - shortPeak, 8 * 1024) << "memory grew with the number of frames";
#endif
}

TEST_F(RenderTest, ThreadedRenderFollowsTheStick) {
    const fs::path trace = WriteTrace("threaded.trace",
                                      "console togglemenu InputCompass\nstick 0 1\nframes 3\n"
                                      "snapshot right\nstick 1 0\nframes 3\nsnapshot down\n");
    const fs::path out = dir / "threaded";
    const Result run = Hostsim("render --threads --rate 500 --trace '" + trace.string() +
                               "' --out '" + out.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(RedAroundArrow(Load(out / "right.png")).Largest(), kRight);
    EXPECT_EQ(RedAroundArrow(Load(out / "down.png")).Largest(), kDown);
}

// The same trace, rendered and drawn without pixels, gives the same dump byte for byte: the CPU
// texture table names the pictures as the GL one does, and Dear ImGui lays out the same draws.
TEST_F(RenderTest, TheDumpWithoutPixelsIsTheRenderedOne) {
    const fs::path data = dir / "data";
    fs::create_directories(data / "InputCompass");
    fs::copy_file(fs::path(TEST_DATA_DIR) / "InputCompass" / "OctaneHitbox.png",
                  data / "InputCompass" / "OctaneHitbox.png");
    const fs::path settings = WriteTrace("settings.trace", kSettingsClickTrace);
    struct Row {
        const char* name;
        std::string args;
    };
    const Row rows[] = {
        {"the default trace", ""},
        {"the settings click", "--trace '" + settings.string() + "'"},
        {"another screen size", "--trace '" + settings.string() + "' --size 800x600"},
        {"a missing arrow as no texture", "--trace '" + settings.string() + "' --data '" +
                                              data.string() + "' --missing-texture null"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path rendered = dir / "rendered.jsonl";
        const fs::path drawn = dir / "drawn.jsonl";
        const Result gl = Hostsim("render " + row.args + " --out '" + (dir / "o").string() +
                                  "' --dump '" + rendered.string() + "'");
        ASSERT_EQ(gl.status, 0) << gl.err;
        const Result cpu =
            Hostsim("render " + row.args + " --no-pixels --dump '" + drawn.string() + "'");
        ASSERT_EQ(cpu.status, 0) << cpu.err;
        std::istringstream left(testsupport::DumpText(rendered));
        std::istringstream right(testsupport::DumpText(drawn));
        std::string a;
        std::string b;
        long line = 0;
        bool more = true;
        while (more) {
            more = static_cast<bool>(std::getline(left, a));
            const bool moreRight = static_cast<bool>(std::getline(right, b));
            ASSERT_EQ(more, moreRight) << "the dumps have different lengths, at line " << line + 1;
            ++line;
            ASSERT_TRUE(!more || a == b) << "the dumps differ first at line " << line;
        }
        EXPECT_GT(line, 5) << "too few frames to compare";
    }
}

//------------------------------------------------------------------------------
// [SECTION] NoPixelsRender: frames for the dump alone, no GL
//------------------------------------------------------------------------------

class NoPixelsRender : public RenderTest {};

TEST_F(NoPixelsRender, DumpMatchesOverlayGeometry) {
    const fs::path trace = WriteTrace("short.trace", kSettingsClickTrace);
    const fs::path dump = dir / "frames.jsonl";
    const Result run = Hostsim("render --no-pixels --trace '" + trace.string() + "' --dump '" +
                               dump.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;

    std::vector<nlohmann::json> frames;
    for (const std::string& line : testsupport::DumpLines(dump)) {
        frames.push_back(nlohmann::json::parse(line));
    }
    ASSERT_EQ(frames.size(), 6u) << "2 + 1 + the click's 2 + 1 drawn frames";
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i]["frame"], i + 1);
    }

    const nlohmann::json* overlay = nullptr;
    for (const auto& window : frames[0]["windows"]) {
        if (window["name"] == "InputCompass") {
            overlay = &window;
        }
    }
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ((*overlay)["pos"], nlohmann::json::array({50.0, 50.0}));
    EXPECT_EQ((*overlay)["size"], nlohmann::json::array({345.0, 520.0}));
    const nlohmann::json* car = nullptr;
    const nlohmann::json* arrow = nullptr;
    for (const auto& draw : (*overlay)["draws"]) {
        if (draw["texture"] == "OctaneHitbox.png") {
            car = &draw;
        } else if (draw["texture"] == "red-up-arrow.png") {
            arrow = &draw;
        }
    }
    ASSERT_NE(car, nullptr);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ((*car)["vertices"][0][0], 78.0);
    EXPECT_EQ((*car)["vertices"][0][1], 78.0);
    // The car picture's corners: its file size (300 x 480) from (78, 78), texture coordinates
    // (0, 0) to (1, 1), opaque white; indices two triangles over its four corners.
    ASSERT_EQ((*car)["vertices"].size(), 4u);
    for (const auto& v : (*car)["vertices"]) {
        const double u = (v[0].get<double>() - 78.0) / 300.0;
        const double t = (v[1].get<double>() - 78.0) / 480.0;
        EXPECT_TRUE(u == 0.0 || u == 1.0) << v;
        EXPECT_TRUE(t == 0.0 || t == 1.0) << v;
        EXPECT_EQ(v[2], u) << "u of " << v;
        EXPECT_EQ(v[3], t) << "v of " << v;
        EXPECT_EQ(v[4], "FFFFFFFF");
    }
    EXPECT_EQ((*car)["indices"], nlohmann::json::array({0, 1, 2, 0, 2, 3}));
    // Clipped to the window's inner clip rectangle, as Dear ImGui makes it for a window without
    // a title bar: the left and right edges moved in by half the window padding (8 / 2, more
    // than the 1-pixel border), the top and bottom by the border alone.
    EXPECT_EQ((*car)["clip"],
              nlohmann::json::array({50.0 + 4, 50.0 + 1, 50.0 + 345 - 4, 50.0 + 520 - 1}));
    ASSERT_EQ((*arrow)["vertices"].size(), 4u);
    EXPECT_EQ((*arrow)["indices"], nlohmann::json::array({0, 1, 2, 0, 2, 3}));
    double cx = 0;
    double cy = 0;
    for (const auto& v : (*arrow)["vertices"]) {
        cx += v[0].get<double>() / 4;
        cy += v[1].get<double>() / 4;
        EXPECT_EQ(v[4], "FFFFFFFF");
    }
    EXPECT_NEAR(cx, 78 + 149, 1e-3);
    EXPECT_NEAR(cy, 78 + 253, 1e-3);
    // Pointing right: the picture's top edge (vertices 0 and 1) is on the right.
    EXPECT_NEAR(
        ((*arrow)["vertices"][0][0].get<double>() + (*arrow)["vertices"][1][0].get<double>()) / 2,
        78 + 149 + 50, 0.5);

    // The host's settings page, from frame 3 on: at (420, 50), 560 x 320, its text drawn from
    // the font atlas, its background the default style's (0.06, 0.06, 0.06, 0.94): "0F0F0FF0".
    // Its button (not hovered yet) the style's (0.26, 0.59, 0.98, 0.40): "4296FA66", whose red
    // and blue differ, so that the order of the channels counts.
    const nlohmann::json* page = nullptr;
    for (const auto& window : frames[2]["windows"]) {
        if (window["name"] == "Plugins") {
            page = &window;
        }
    }
    ASSERT_NE(page, nullptr);
    EXPECT_EQ((*page)["pos"], nlohmann::json::array({420.0, 50.0}));
    EXPECT_EQ((*page)["size"], nlohmann::json::array({560.0, 320.0}));
    bool fontDrawn = false;
    bool background = false;
    bool button = false;
    for (const auto& draw : (*page)["draws"]) {
        fontDrawn = fontDrawn || draw["texture"] == "font";
        for (const auto& v : draw["vertices"]) {
            background = background || v[4] == "0F0F0FF0";
            button = button || v[4] == "4296FA66";
        }
    }
    EXPECT_TRUE(fontDrawn) << "no draw of the page names the font atlas";
    EXPECT_TRUE(background) << "no vertex of the page has the window background's colour";
    EXPECT_TRUE(button) << "no vertex of the page has the button's colour, red first";

    // The settings button was clicked on frames 4 and 5; its toggle went out at frame 6's start,
    // closing the overlay the console had opened.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(frames[i]["commands"].empty()) << "frame " << i + 1;
    }
    EXPECT_EQ(frames[5]["commands"], nlohmann::json::array({"togglemenu InputCompass"}));
    bool overlayInLast = false;
    for (const auto& window : frames[5]["windows"]) {
        overlayInLast = overlayInLast || window["name"] == "InputCompass";
    }
    EXPECT_FALSE(overlayInLast);
}

// Pixels asked of a render that makes none are refused before anything is touched; the trace's
// snapshot lines write nothing, and the run says so.
TEST_F(NoPixelsRender, RefusesPixelsAndSaysWhatItSkips) {
    const fs::path dump = dir / "d.jsonl";
    const fs::path out = dir / "pictures";
    const std::vector<testsupport::Refusal> rows = {
        {"pictures",
         "render --no-pixels --dump '" + dump.string() + "' --out '" + out.string() + "'", 2,
         "--out: --no-pixels makes no pixels"},
        {"a video",
         "render --no-pixels --dump '" + dump.string() + "' --video '" + (dir / "v.webp").string() +
             "' --fps 30",
         2, "--video: --no-pixels makes no pixels"},
        {"no dump", "render --no-pixels", 2,
         "--no-pixels makes no pixels and writes only the dump"},
        {"play", "play --no-pixels", 2, "unknown option \"--no-pixels\" for play"},
    };
    testsupport::ExpectRefusals(
        rows, [&](const std::string& args) { return Hostsim(args); },
        [&] {
            EXPECT_FALSE(fs::exists(dump)) << "a refused run wrote its dump";
            EXPECT_FALSE(fs::exists(out)) << "a refused run made its folder";
            EXPECT_FALSE(fs::exists(dir / "v.webp")) << "a refused run wrote its video";
        });

    const Result run = Hostsim("render --no-pixels --dump '" + dump.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("no pixels: the 14 snapshot lines of "), std::string::npos) << run.err;
    EXPECT_EQ(run.out, dump.string() + "\n") << "only the dump is written";
    EXPECT_FALSE(fs::exists(dir / "out")) << "the default picture folder was made";
}

}  // namespace
