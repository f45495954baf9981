// The trace runner played directly, without a subprocess: the frames `click` and `key` run and
// what each of them hands Dear ImGui, a `reload` that brings a fresh module in (or fails naming its
// line), and a snapshot that cannot be written stopping the run at its line.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "InputCompass/InputCompass.h"
#include "host/Host.h"
#include "host/Keys.h"
#include "support/TestSupport.h"
#include "trace/Trace.h"
#include "trace/TraceRunner.h"

namespace {

hostsim::Trace Parse(const std::string& text) {
    return testsupport::TraceOf(text, "runner.trace");
}

// The input one drawn frame was given.
struct FrameInput {
    bool mouseDown;
    bool ctrl;
    std::vector<int> keysDown;
};

class TraceRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostsim::SimGame::Get().ResetGame();
        hostsim::SimGame::Get().Runtime().SetDataFolder(TEST_DATA_DIR);
        host.SetStatusShown(false);
        hooks.frameDrawn = [this] {
            const hostsim::InputState& input = host.Input();
            frames.push_back({input.mouseDown, input.ctrl, input.keysDown});
        };
    }
    void TearDown() override {
        host.UnloadAll();
        hostsim::SimGame::Get().ResetGame();
    }

    // What the run came to: "done", "module failed" or "output failed"; `error` holds the message.
    std::string Run(const std::string& text, const std::string& module) {
        hostsim::TraceRunner runner(host, {module, false, 120.0}, hooks);
        const auto run = runner.Run(Parse(text));
        if (run) {
            return "done";
        }
        error = run.Why().message;
        return run.Why().kind == hostsim::TraceRunFailure::Kind::ModuleFailed ? "module failed"
                                                                              : "output failed";
    }

    hostsim::Host host{testsupport::Parts()};
    hostsim::TraceRunHooks hooks;
    std::vector<FrameInput> frames;
    std::string error;
};

TEST_F(TraceRunnerTest, ClickAndKeyEachRunTwoFramesDownThenUp) {
    const int enter = hostsim::KeyIndexOfName("enter");
    ASSERT_GE(enter, 0);
    ASSERT_EQ(Run("click 10 20 ctrl\nkey enter\n", testsupport::ModulePath()), "done") << error;
    ASSERT_EQ(frames.size(), 4u) << "click and key each run two frames";
    EXPECT_TRUE(frames[0].mouseDown && frames[0].ctrl) << "the click's first frame: button down";
    EXPECT_TRUE(!frames[1].mouseDown && frames[1].ctrl)
        << "the click's second frame: button up, ctrl still held";
    EXPECT_EQ(frames[2].keysDown, std::vector<int>{enter}) << "the key's first frame: key down";
    EXPECT_FALSE(frames[2].ctrl) << "ctrl went with the click";
    EXPECT_TRUE(frames[3].keysDown.empty()) << "the key's second frame: key up";
    EXPECT_EQ(host.Input().mouseX, 10.0f);
    EXPECT_EQ(host.Input().mouseY, 20.0f);
}

TEST_F(TraceRunnerTest, ReloadBringsInAFreshModule) {
    ASSERT_EQ(Run("console togglemenu InputCompass\nframes 1\nreload\nframes 1\n",
                  testsupport::ModulePath()),
              "done")
        << error;
    ASSERT_EQ(host.Modules().size(), 1u) << "reload leaves exactly one module loaded";
    EXPECT_FALSE(testsupport::PluginOf(*host.Modules().front()).windowOpen)
        << "the reloaded plugin starts with its window closed";
    EXPECT_EQ(frames.size(), 2u);
}

TEST_F(TraceRunnerTest, AFailedReloadNamesItsLine) {
    // A copy of the module that is gone by the time the trace reloads it.
    const testsupport::TestDir dir("runner-module");
    const std::filesystem::path copy = dir / "runner.so";
    std::filesystem::copy_file(testsupport::ModulePath(), copy,
                               std::filesystem::copy_options::overwrite_existing);
    hooks.frameDrawn = [&] {
        frames.push_back({});
        std::filesystem::remove(copy);
    };
    EXPECT_EQ(Run("frames 1\nreload\nframes 5\n", copy.string()), "module failed");
    EXPECT_EQ(error.rfind("runner.trace:2: reload: ", 0), 0u) << error;
    EXPECT_EQ(frames.size(), 1u) << "nothing ran after the failed reload";
}

TEST_F(TraceRunnerTest, ASnapshotThatCannotBeWrittenStopsTheRunAtItsLine) {
    std::vector<std::string> names;
    hooks.snapshot = [&](const std::string& name) -> hostsim::Result<hostsim::Done> {
        names.push_back(name);
        return hostsim::Failure{"disk full"};
    };
    EXPECT_EQ(
        Run("frames 2\nsnapshot first\nframes 3\nsnapshot second\n", testsupport::ModulePath()),
        "output failed");
    EXPECT_EQ(error, "runner.trace:2: disk full");
    EXPECT_EQ(names, std::vector<std::string>{"first"});
    EXPECT_EQ(frames.size(), 2u) << "no frame ran after the failed snapshot";
}

}  // namespace
