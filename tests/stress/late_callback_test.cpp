// Settings-button callbacks run on one thread while the plugin object is destroyed on another,
// the module staying loaded: each callback must either finish before the object goes or do
// nothing. Under ThreadSanitizer a callback that touched the object during or after its
// destruction is a race with the free; under AddressSanitizer a use after free.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "host/ModuleLoader.h"
#include "host/SinkBinding.h"
#include "support/Bounded.h"
#include "support/TestSupport.h"

namespace {

TEST(LateCallbackThreads, CallbacksRacingDestructionFinishFirstOrDoNothing) {
    constexpr int kRounds = 12;
    constexpr std::size_t kPresses = 40;
    const testsupport::KeptRecords records;
    hostsim::SimGame& game = hostsim::SimGame::Get();
    int mixedRounds = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        hostsim::Host host(testsupport::Parts());
        hostsim::LoadedModule* module = testsupport::LoadWithSettingsShown(host);
        ASSERT_NE(module, nullptr);
        host.DrawFrame();
        // Frames without the queued callbacks, so that every press stays queued.
        for (std::size_t press = 0; press < kPresses; ++press) {
            testsupport::PressSettingsButton(host, [&] { host.DrawFrame(); });
        }
        ASSERT_EQ(game.Runtime().QueuedCount(), kPresses) << "every press queued a callback";

        // The host's console handler is for its own thread; this one counts, and checks that
        // the object's destructor has not got past its first step (the pictures are its first
        // fields to go) while a callback is still sending.
        std::atomic<std::size_t> sent{0};
        hostsim::SinkBinding counting(
            game.Runtime(),
            [&](std::uintptr_t, const std::string& command, bool) {
                EXPECT_EQ(command, "togglemenu InputCompass");
                EXPECT_TRUE(testsupport::Sdk().Releases().empty())
                    << "a callback sent its command while the object was being destroyed";
                sent.fetch_add(1, std::memory_order_relaxed);
                // Room for the destruction to begin while this callback is inside.
                std::this_thread::yield();
            },
            nullptr);
        std::atomic<bool> go{false};
        std::atomic<bool> done{false};
        std::size_t ran = 0;
        std::thread callbacks([&] {
            while (!go.load(std::memory_order_acquire)) {
            }
            ran = game.Runtime().RunQueued();
            done.store(true, std::memory_order_release);
        });
        go.store(true, std::memory_order_release);
        // The destruction starts once the callbacks are under way (polled without a pause, so as
        // to start it as early as possible).
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kStepBound;
        while (sent.load(std::memory_order_relaxed) == 0 && !done.load(std::memory_order_acquire) &&
               std::chrono::steady_clock::now() < deadline) {
        }
        EXPECT_TRUE(sent.load() != 0 || done.load()) << "the callbacks never got under way";
        {
            const testsupport::GiveUpAfter guard(
                testsupport::kStepBound,
                "deleteMe and the callbacks racing it to end (the destructor waits for the "
                "callbacks inside the plugin's liveness token)");
            hostsim::ModuleLoader::DestroyPlugin(game.Runtime(), *module);
            callbacks.join();
        }
        const std::size_t sentBeforeGone = sent.load();
        EXPECT_EQ(ran, kPresses) << "every callback ran";
        if (sentBeforeGone != 0 && sentBeforeGone != kPresses) {
            ++mixedRounds;
        }
        EXPECT_FALSE(testsupport::Sdk().Releases().empty()) << "the object went at deleteMe";
        host.Unload(module);
    }
    std::printf("rounds where the destruction fell between callbacks: %d of %d\n", mixedRounds,
                kRounds);
    game.ResetGame();
}

}  // namespace
