// A trace played with a game thread must reach the same game, and draw the same frames, as the
// same trace played without one, reloads and the changes posted just before them included; also
// with the game thread held where a frame could get ahead of it (support/HeldGameThread.h).

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/Host.h"
#include "outputs/FrameDump.h"
#include "support/Bounded.h"
#include "support/HeldGameThread.h"
#include "support/TestSupport.h"
#include "trace/Trace.h"
#include "trace/TraceRunner.h"

namespace {

// What one drawn frame showed: the game as the host sees it and the frame's draw data.
struct Boundary {
    std::string game;
    std::string frame;
};

std::string Describe(const hostsim::GameState& state) {
    std::ostringstream out;
    out << hostsim::ToString(state.mode) << " " << hostsim::ToString(state.car) << " flip "
        << state.hasFlip << " input " << state.input.Throttle << " " << state.input.Steer << " "
        << state.input.Pitch << " " << state.input.Yaw << " " << state.input.Roll << " "
        << state.input.DodgeForward << " " << state.input.DodgeStrafe << " "
        << state.input.buttonWord;
    return out.str();
}

std::vector<Boundary> Play(const std::string& text, bool threads) {
    const hostsim::Trace trace = testsupport::TraceOf(text, "reload.trace");
    hostsim::Host host(testsupport::Parts());
    host.SetStatusShown(false);
    std::vector<Boundary> boundaries;
    hostsim::TraceRunHooks hooks;
    hostsim::TraceRunner* running = nullptr;
    hooks.frameDrawn = [&] {
        std::ostringstream frame;
        hostsim::WriteFrameJson(frame, hostsim::CaptureFrame(host));
        boundaries.push_back({Describe(running->State()), frame.str()});
    };
    hostsim::TraceRunner runner(host, {testsupport::ModulePath(), threads, 2000.0}, hooks);
    running = &runner;
    // A game thread is waited for at every frame, and stopped at every reload.
    const testsupport::GiveUpAfter guard(testsupport::kStepBound, "the threaded trace to play");
    const auto run = runner.Run(trace);
    EXPECT_TRUE(run) << run.Why().message;
    host.UnloadAll();
    return boundaries;
}

TEST(ThreadedTrace, GivesTheUnthreadedGameAtEveryFrameAcrossReloads) {
    const std::string trace =
        "stick 0 1\n"
        "reload\n"
        "console togglemenu InputCompass\n"
        "frames 3\n"
        "mode training\n"
        "flip no\n"
        "input 1 2 -1 0 5 6 7 0xff\n"
        "car null\n"
        "reload\n"
        "console togglemenu InputCompass\n"
        "frames 2\n"
        "car present\n"
        "stick 0 -1\n"
        "frames 1\n"
        "reload\n"
        "reload\n"
        "console togglemenu InputCompass\n"
        "frames 2\n";
    const std::vector<Boundary> expected = Play(trace, false);
    ASSERT_EQ(expected.size(), 8u);
    // Three free runs, then one with every tick held until a frame waits for it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const bool held = attempt == 3;
        SCOPED_TRACE(held ? std::string("threaded run, each tick held for a frame")
                          : "threaded run " + std::to_string(attempt + 1));
        std::vector<Boundary> threaded;
        if (held) {
            const testsupport::HeldGameThread holding;
            threaded = Play(trace, true);
            EXPECT_GT(holding.Holds(), 0) << "no tick was held";
        } else {
            threaded = Play(trace, true);
        }
        ASSERT_EQ(threaded.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(threaded[i].game, expected[i].game)
                << "frame " << i + 1 << ": the game thread lost or reordered a change";
            EXPECT_EQ(threaded[i].frame, expected[i].frame)
                << "frame " << i + 1 << ": the overlay drew another input";
        }
    }
}

}  // namespace
