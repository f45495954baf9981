// The settings button's toggle with the game on a thread of its own, as on the real host: the
// callback runs on the game thread at its tick, the command it sends waits for the render thread,
// which opens or closes the window; unloading waits for a callback in progress and forgets the
// module's unanswered commands; a threaded trace opens the window on the frame an unthreaded one
// does. Run under ThreadSanitizer too, where the plugin or the host touching the window from the
// game thread while the render thread draws is a race.

// [SECTION] Helpers
// [SECTION] The toggle through the threaded loop
// [SECTION] Unloading
// [SECTION] A threaded trace

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "InputCompass/InputCompass.h"
#include "host/GameLoop.h"
#include "outputs/FrameDump.h"
#include "support/Bounded.h"
#include "support/TestSupport.h"
#include "trace/Trace.h"
#include "trace/TraceRunner.h"

namespace {

//------------------------------------------------------------------------------
// [SECTION] Helpers
//------------------------------------------------------------------------------

using testsupport::kStepBound;
using testsupport::WaitFor;

bool Drawn(const hostsim::Host& host, const std::string& window) {
    for (const hostsim::DumpedWindow& drawn : hostsim::CaptureFrame(host).windows) {
        if (drawn.name == window) {
            return true;
        }
    }
    return false;
}

// The plugin loaded, the settings page shown and the game ticking on its own thread; a hook of
// the test's records which thread fires the tick.
class ThreadedCallbacks : public testsupport::HostFixture {
protected:
    void SetUp() override {
        testsupport::HostFixture::SetUp();
        host->SetSettingsShown(true);
        Game().Runtime().HookEvent(0, hostsim::kViewportTickEvent, [this](std::string /*event*/) {
            const std::lock_guard lock(tickMutex_);
            tickThread_ = std::this_thread::get_id();
        });
        loop = hostsim::MakeThreadedGameLoop(*host, 2000.0);
        Frame();
    }
    void TearDown() override {
        // The game thread first: the test's hook reads this fixture.
        {
            const testsupport::GiveUpAfter guard(kStepBound, "the game thread to stop");
            loop.reset();
        }
        testsupport::HostFixture::TearDown();
    }

    // A frame as a threaded trace draws it.
    void Frame() {
        loop->StartFrame();
        Tick();
        host->DrawFrame();
    }
    // The frame's tick: waits for the game thread.
    void Tick() {
        const testsupport::GiveUpAfter guard(kStepBound, "a tick of the game thread");
        loop->Tick();
    }
    // Presses and releases the settings button in two frames that do not wait for a tick, so
    // the callback is left to the game thread's own next tick.
    void PressButton() {
        testsupport::PressSettingsButton(*host, [this] {
            loop->StartFrame();
            host->DrawFrame();
        });
    }
    std::thread::id TickThread() {
        const std::lock_guard lock(tickMutex_);
        return tickThread_;
    }

    std::mutex tickMutex_;
    std::thread::id tickThread_;
};

//------------------------------------------------------------------------------
// [SECTION] The toggle through the threaded loop
//------------------------------------------------------------------------------

TEST_F(ThreadedCallbacks, ToggleRunsOnTheGameThreadAndTheRenderThreadAnswersIt) {
    struct Case {
        const char* what;
        bool opens;
    };
    const Case cases[] = {{"first press opens", true}, {"second press closes", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PressButton();
        // The game thread runs the callback at a tick of its own; the host only queues what it
        // sends.
        ASSERT_TRUE(WaitFor([&] { return host->QueuedCommandCount() == 1; }))
            << "no command waits from the game thread: the callback did not run there, or the "
               "host answered it on that thread";
        EXPECT_EQ(Game().Runtime().QueuedCount(), 0u) << "the callback is still queued";
        EXPECT_EQ(Plugin().windowOpen, !c.opens)
            << "the window changed on the game thread, before the render thread answered";
        EXPECT_EQ(module->windowOpen, !c.opens) << "the host answered on the game thread";

        // The render thread answers at the start of its next frame.
        loop->StartFrame();
        EXPECT_EQ(host->QueuedCommandCount(), 0u) << "the command was not answered";
        EXPECT_EQ(Plugin().windowOpen, c.opens) << "OnOpen/OnClose did not come";
        EXPECT_EQ(module->windowOpen, c.opens) << "the host did not open or close the window";
        ASSERT_EQ(host->FrameCommands().size(), 1u) << "the answering frame reports the command";
        EXPECT_EQ(host->FrameCommands()[0].text, "togglemenu InputCompass");
        EXPECT_NE(TickThread(), std::thread::id()) << "the game thread never ticked";
        EXPECT_EQ(host->FrameCommands()[0].thread, TickThread())
            << "the callback did not run on the game thread";
        EXPECT_NE(host->FrameCommands()[0].thread, std::this_thread::get_id())
            << "the callback ran on the render thread";
        Tick();
        host->DrawFrame();
        EXPECT_EQ(Drawn(*host, InputCompass::kPluginName), c.opens)
            << "the frame after the answer draws the overlay as the host has it";
        EXPECT_TRUE(host->FrameCommands().size() == 1u) << "nothing more was sent";
    }
}

//------------------------------------------------------------------------------
// [SECTION] Unloading
//------------------------------------------------------------------------------

TEST_F(ThreadedCallbacks, UnloadWaitsForACallbackInProgress) {
    // A callback of the module's own that is still running when the unload starts.
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    Game().Runtime().Execute(module->Owner(), nullptr, [&](GameWrapper* /*game*/) {
        entered.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        finished.store(true);
    });
    ASSERT_TRUE(WaitFor([&] { return entered.load(); })) << "the game thread never ran it";
    {
        const testsupport::GiveUpAfter guard(
            kStepBound, "the unload, which waits for the callback in progress");
        host->Unload(module);
    }
    module = nullptr;
    EXPECT_TRUE(finished.load()) << "the module was unloaded under a callback of its own";
}

TEST_F(ThreadedCallbacks, AReloadForgetsTheOldModulesUnansweredToggle) {
    PressButton();
    ASSERT_TRUE(WaitFor([&] { return host->QueuedCommandCount() == 1; }))
        << "the game thread never ran the toggle callback";
    {
        const testsupport::GiveUpAfter guard(kStepBound, "the game thread to stop and the unload");
        loop->Pause();
        host->Unload(module);
    }
    EXPECT_EQ(host->QueuedCommandCount(), 0u) << "the unloaded module's command is still queued";
    const auto loaded = host->Load(testsupport::ModulePath());
    ASSERT_TRUE(loaded) << loaded.Why();
    module = loaded.Value();
    loop->Resume();
    Frame();
    EXPECT_TRUE(host->FrameCommands().empty()) << "an old module's toggle reached the new one";
    EXPECT_FALSE(module->windowOpen) << "the new module's window opened on an old toggle";
    EXPECT_FALSE(Plugin().windowOpen);
}

//------------------------------------------------------------------------------
// [SECTION] A threaded trace
//------------------------------------------------------------------------------

// The frames a trace draws, as dump lines.
std::vector<std::string> Play(const std::string& text, bool threads) {
    const hostsim::Trace trace = testsupport::TraceOf(text, "toggle.trace");
    hostsim::Host host(testsupport::Parts());
    host.SetStatusShown(false);
    std::vector<std::string> frames;
    hostsim::TraceRunHooks hooks;
    hooks.frameDrawn = [&] {
        std::ostringstream frame;
        hostsim::WriteFrameJson(frame, hostsim::CaptureFrame(host));
        frames.push_back(frame.str());
    };
    hostsim::TraceRunner runner(host, {testsupport::ModulePath(), threads, 2000.0}, hooks);
    // A game thread is waited for at every frame, and stopped at every reload.
    const testsupport::GiveUpAfter guard(testsupport::kStepBound, "the threaded trace to play");
    const auto run = runner.Run(trace);
    EXPECT_TRUE(run) << run.Why().message;
    host.UnloadAll();
    return frames;
}

TEST(ThreadedTraceToggle, OpensAndClosesOnTheFramesOfTheUnthreadedTrace) {
    ImVec2 button;
    {
        hostsim::Host host(testsupport::Parts());
        ASSERT_NE(testsupport::LoadWithSettingsShown(host), nullptr);
        host.DrawFrame();
        button = testsupport::SettingsPoint(host, testsupport::settings::kButton);
    }
    const std::string click =
        "click " + std::to_string(button.x) + " " + std::to_string(button.y) + "\n";
    const std::string trace = "settings show\nframes 2\n" + click + "frames 2\n" + click +
                              "frames 2\n" + click + click + "frames 1\n";
    const std::vector<std::string> expected = Play(trace, false);
    ASSERT_EQ(expected.size(), 15u);
    int toggles = 0;
    for (const std::string& frame : expected) {
        toggles += frame.find("togglemenu InputCompass") != std::string::npos ? 1 : 0;
    }
    ASSERT_EQ(toggles, 4) << "the unthreaded trace toggles once per click";
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE("threaded run " + std::to_string(attempt + 1));
        const std::vector<std::string> threaded = Play(trace, true);
        ASSERT_EQ(threaded.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(threaded[i], expected[i])
                << "frame " << i + 1 << ": the toggle was answered on another frame";
        }
    }
    hostsim::SimGame::Get().ResetGame();
}

}  // namespace
