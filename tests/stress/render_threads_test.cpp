// hostsim render --threads: the headless renderer, the game thread and the plugin all at once, in
// a child process, on the default trace and on one that clicks the settings button (its callback
// runs on the game thread, the window opens on the render thread). Under ThreadSanitizer a race
// or a lock-order inversion there makes the child exit non-zero with the report on its stderr.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "InputCompass/InputCompass.h"
#include "host/Host.h"
#include "support/Child.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSanitizerReport = "ThreadSanitizer";

TEST(ThreadedRender, DefaultTraceWritesEverySnapshot) {
    const testsupport::TestDir dir("inputcompass-threaded-render");
    const testsupport::ChildRun run = testsupport::RunChild(
        {.args = {HOSTSIM_EXE, "render", "--threads", "--out", (dir / "out").string()}},
        dir.Path());
    ASSERT_EQ(run.status, 0) << "the threaded render failed:\n" << run.err;

    std::ifstream trace(std::string(TEST_DATA_DIR) + "/traces/demo.trace");
    int snapshots = 0;
    for (std::string line; std::getline(trace, line);) {
        std::istringstream words(line);
        std::string word;
        std::string name;
        if (words >> word >> name && word == "snapshot") {
            ++snapshots;
            EXPECT_TRUE(fs::exists(dir / "out" / (name + ".png"))) << name << ".png not written";
        }
    }
    EXPECT_GT(snapshots, 0) << "the default trace has snapshots";
    EXPECT_TRUE(fs::exists(dir / "out" / "sheet.png")) << "sheet.png not written";
}

TEST(ThreadedRender, SettingsButtonOpensTheWindowFromTheGameThread) {
    // Where the button is: the settings page's layout does not depend on the screen.
    hostsim::SimGame::Get().ResetGame();
    hostsim::SimGame::Get().Runtime().SetDataFolder(TEST_DATA_DIR);
    ImVec2 button;
    {
        hostsim::Host host(testsupport::Parts());
        host.SetSettingsShown(true);
        const auto loaded = host.Load(testsupport::ModulePath());
        ASSERT_TRUE(loaded) << loaded.Why();
        host.DrawFrame();
        button = testsupport::SettingsPoint(host, testsupport::settings::kButton);
    }
    hostsim::SimGame::Get().ResetGame();

    const testsupport::TestDir dir("inputcompass-threaded-toggle");
    {
        std::ofstream trace(dir / "toggle.trace");
        trace << "settings show\nstick 0 1\nframes 2\nclick " << button.x << " " << button.y
              << "\nframes 3\nsnapshot open\n";
    }
    const testsupport::ChildRun run = testsupport::RunChild(
        {.args = {HOSTSIM_EXE, "render", "--threads", "--trace", (dir / "toggle.trace").string(),
                  "--out", (dir / "out").string(), "--dump", (dir / "dump.jsonl").string()}},
        dir.Path());
    const std::string& err = run.err;
    ASSERT_EQ(run.status, 0) << "the threaded render failed:\n" << err;
    EXPECT_EQ(err.find(kSanitizerReport), std::string::npos) << "a sanitizer report:\n" << err;
    EXPECT_TRUE(fs::exists(dir / "out" / "open.png")) << "open.png not written";

    // Frames 1 and 2, then the click's two (the callback is queued on the second), then three.
    std::vector<nlohmann::json> frames;
    std::ifstream dump(dir / "dump.jsonl");
    for (std::string line; std::getline(dump, line);) {
        frames.push_back(nlohmann::json::parse(line));
    }
    ASSERT_EQ(frames.size(), 7u) << "one dump line per drawn frame";
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        const bool answering = i == 4;
        const nlohmann::json sent = answering ? nlohmann::json::array({"togglemenu InputCompass"})
                                              : nlohmann::json::array();
        EXPECT_EQ(frames[i]["commands"], sent)
            << "the toggle is answered, and reported, once, in the frame after the click";
        bool overlay = false;
        for (const nlohmann::json& window : frames[i]["windows"]) {
            overlay = overlay || window["name"] == InputCompass::kPluginName;
        }
        EXPECT_EQ(overlay, i >= 4) << "the overlay opens in the answering frame and stays open";
    }
}

}  // namespace
