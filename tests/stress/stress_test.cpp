// The plugin under the real host's threading: the tick on a game thread, frames on a render
// thread. Run under ThreadSanitizer in CI; every check here also holds without it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "InputCompass/InputCompass.h"
#include "host/GameLoop.h"
#include "host/StatusLine.h"
#include "outputs/FrameDump.h"
#include "support/Bounded.h"
#include "support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every field of record k derives from k. Even records point nearly straight up and odd ones
// nearly straight right, so the overlay snaps one component to 0 and writes that back: a
// write-back that landed on a newer record would leave it with an older k's other component. The
// two stick halves of different records never make an axis: a vertical of one with the
// horizontal of another gives a diagonal arrow (the magnitudes stay within 10 to 1 of each
// other), so a torn read shows in the frame as well as in the record.
hostsim::InputRecord RecordFor(std::uint32_t k) {
    hostsim::InputRecord input;
    const float base = static_cast<float>(k % 1000000u);
    const float large = 1.0f + static_cast<float>(k % 4096u) / 4096.0f;
    const float small = 0.001f * static_cast<float>(1u + k % 7u);
    const bool up = k % 2u == 0;
    input.Throttle = base;
    input.Steer = base + 1.0f;
    input.Pitch = up ? -large : small;
    input.Yaw = up ? small : large;
    input.Roll = base + 2.0f;
    input.DodgeForward = base + 3.0f;
    input.DodgeStrafe = base + 4.0f;
    input.buttonWord = k;
    return input;
}

// Whether `seen` is record k for some k, with the small stick component as stored or snapped.
bool Whole(const ControllerInput& seen) {
    // The record's number is its Throttle (below 2^24, so exact).
    const auto k = static_cast<std::uint32_t>(seen.Throttle);
    if (k == 0 && seen.Throttle == 0.0f && seen.Pitch == 0.0f) {
        return true;  // not written yet
    }
    const hostsim::InputRecord expected = RecordFor(k);
    const bool up = k % 2u == 0;
    const bool stick =
        up ? seen.Pitch == expected.Pitch && (seen.Yaw == expected.Yaw || seen.Yaw == 0.0f)
           : seen.Yaw == expected.Yaw && (seen.Pitch == expected.Pitch || seen.Pitch == 0.0f);
    return stick && seen.Throttle == expected.Throttle && seen.Steer == expected.Steer &&
           seen.Roll == expected.Roll && seen.DodgeForward == expected.DodgeForward &&
           seen.DodgeStrafe == expected.DodgeStrafe;
}

// Whether the drawn arrow points straight up or straight right: the middle of its top edge
// (vertices 0 and 1) from its centre, half its 100-pixel height away.
bool OnAnAxis(const hostsim::DumpedDraw& arrow) {
    const testsupport::ArrowPose pose = testsupport::PoseOf(arrow.vertices);
    const bool up = std::fabs(pose.tipX) < 1.0f && pose.tipY < -49.0f;
    const bool right = pose.tipX > 49.0f && std::fabs(pose.tipY) < 1.0f;
    return up || right;
}

class ThreadedHost : public testsupport::HostFixture {};

TEST_F(ThreadedHost, FramesNeverSeeTornOrLostRecords) {
    OpenOverlay();
    InputCompass& plugin = Plugin();

    constexpr std::uint32_t kMaxTicks = 500000;
    constexpr auto kRun = std::chrono::seconds(3);
    const auto deadline = Clock::now() + kRun;
    const testsupport::GiveUpAfter guard(kRun + testsupport::kStepBound,
                                         "the game thread's ticks and the frames drawn meanwhile");
    std::atomic<bool> done{false};
    std::atomic<std::uint32_t> lastStored{0};

    // The game thread owns the game state and fires the tick, as the host does.
    std::thread gameThread([&] {
        for (std::uint32_t k = 1; k <= kMaxTicks && Clock::now() < deadline; ++k) {
            Loop().Post(hostsim::SetInput{RecordFor(k)});
            Loop().Tick();
            lastStored.store(k, std::memory_order_release);
        }
        done.store(true, std::memory_order_release);
    });

    long frames = 0;
    long torn = 0;
    long badAngles = 0;
    while (!done.load(std::memory_order_acquire)) {
        host->RunQueuedCallbacks();
        host->DrawFrame();
        ++frames;
        if (!Whole(plugin.capturedInput.Load())) {
            ++torn;
        }
        // The arrow the frame drew must come from one record: snapped onto an axis, every time.
        const hostsim::DumpedFrame frame = hostsim::CaptureFrame(*host);
        const hostsim::DumpedWindow* overlay = hostsim::FindWindow(frame, "InputCompass");
        if (overlay != nullptr) {
            for (const hostsim::DumpedDraw& draw : overlay->draws) {
                if (draw.textureName == "red-up-arrow.png" && draw.vertices.size() == 4 &&
                    !OnAnAxis(draw)) {
                    ++badAngles;
                }
            }
        }
    }
    gameThread.join();
    std::printf("%u ticks against %ld frames\n", lastStored.load(), frames);

    EXPECT_GT(frames, 10);
    EXPECT_EQ(torn, 0) << "frames read half-written records";
    EXPECT_EQ(badAngles, 0) << "frames drew an arrow from the halves of two records";
    // No write-back overwrote the last tick's record.
    host->DrawFrame();
    const ControllerInput last = plugin.capturedInput.Load();
    EXPECT_EQ(static_cast<std::uint32_t>(last.Throttle), lastStored.load())
        << "a write-back overwrote the last tick's record";
    EXPECT_TRUE(Whole(last));
    EXPECT_EQ(static_cast<std::uint32_t>(last.Throttle) % 2u == 0 ? last.Yaw : last.Pitch, 0.0f)
        << "and the final frame snapped it";
}

// The host's own game thread with the settings page open: the checkbox flips the freeze on the
// render thread while ticks read it on the game thread.
TEST_F(ThreadedHost, GameThreadWithSettingsPage) {
    OpenOverlay();
    host->SetSettingsShown(true);
    hostsim::ShowStatusLine(*host, [] { return hostsim::GameState{}; });
    {
        // Every Tick below waits for the game thread, and the end of the block stops it.
        const testsupport::GiveUpAfter guard(testsupport::kStepBound,
                                             "the game thread's ticks and its stop");
        const auto gameThread = hostsim::MakeThreadedGameLoop(*host, 2000.0);
        gameThread->Post(hostsim::SetFlip{false});
        gameThread->Post(hostsim::SetStick{0.0f, 1.0f});
        gameThread->Tick();
        gameThread->Tick();
        EXPECT_EQ(Plugin().capturedInput.Load().Yaw, 1.0f) << "freeze off: follows";

        // Tick the checkbox through the page, as a user would. Only the game thread ticks: the
        // render thread draws frames without one.
        gameThread->StartFrame();
        host->DrawFrame();
        testsupport::Click(
            *host, testsupport::SettingsPoint(*host, testsupport::settings::kCheckbox, 0.5f), [&] {
                gameThread->StartFrame();
                host->DrawFrame();
            });
        ASSERT_TRUE(Plugin().freezeWithoutFlip);

        gameThread->Post(hostsim::SetStick{0.0f, -1.0f});
        for (int i = 0; i < 3; ++i) {
            gameThread->Tick();
        }
        for (int i = 0; i < 50; ++i) {
            gameThread->StartFrame();
            host->DrawFrame();
        }
        EXPECT_EQ(Plugin().capturedInput.Load().Yaw, 1.0f) << "frozen on the game thread";
    }
}

}  // namespace
