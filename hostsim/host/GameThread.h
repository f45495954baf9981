// The game thread of a threaded host: fires the viewport tick at a fixed rate on a thread of its
// own, as the real game does, while the render thread draws frames.
//
// Game state belongs to this thread while it runs: changes reach it only through Post and are
// applied just before the next tick. The callbacks plugins hand to Execute run here too, at the
// next tick, after the changes and before the tick event; the console commands they send reach
// the host from this thread. Used through the threaded GameLoop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "pluginsdk/GameStateStore.h"
#include "pluginsdk/PluginRuntime.h"

namespace hostsim {

// Points at which a test can hold the game thread, to make an interleaving that timing alone
// makes rare (a frame that posts a change just after the tick in progress took the pending ones,
// say). Ticks are counted from 1 for each game thread. Each may be empty; none is set outside
// tests.
struct GameThreadSteps {
    // The constructing thread, before the game thread starts.
    std::function<void()> starting;
    // The game thread, every tick, once it has applied the changes it took and run the queued
    // callbacks, before the tick event: whatever is posted or queued while it is held here waits
    // for the next tick.
    std::function<void(long tick)> callbacksRun;
    // The waiting thread, in WaitTicks, once it knows which tick it waits for, before it waits;
    // then once that tick has run (or the game thread stopped), before WaitTicks returns.
    std::function<void(long tick)> waiting;
    std::function<void(long tick)> waited;
    // The destroying thread, in the destructor, once the game thread is told to stop (it runs no
    // further tick), before it is joined.
    std::function<void()> stopping;
};

class GameThread {
public:
    // Starts ticking at `ticksPerSecond` (at least 1): applies the changes to `state`, runs the
    // callbacks queued in `runtime`, then fires its tick event.
    GameThread(GameStateStore& state, PluginRuntime& runtime, double ticksPerSecond);
    // Stops and joins; a tick in progress finishes first. Changes still pending are applied to the
    // game then, on the calling thread, with no tick; queued callbacks stay queued for the next
    // tick of whatever ticks next.
    ~GameThread();
    GameThread(const GameThread&) = delete;
    GameThread& operator=(const GameThread&) = delete;

    // Applies `change` on the game thread before its next tick.
    void Post(const GameChange& change);
    // Blocks until every change posted so far has been applied and `ticks` more ticks have run.
    void WaitTicks(long ticks);
    long Ticks() const { return ticks_.load(std::memory_order_acquire); }

    // Every game thread made from now on calls `steps` (null: none) until this is called again.
    // For tests; `steps` must outlive those threads.
    static void SetSteps(const GameThreadSteps* steps);

private:
    void Run();
    template <typename... Args>
    static void Step(const std::function<void(Args...)>& step, Args... args) {
        if (step) {
            step(args...);
        }
    }

    GameStateStore& state_;
    PluginRuntime& runtime_;
    const GameThreadSteps* steps_;
    std::chrono::nanoseconds period_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<GameChange> pending_;
    std::atomic<long> ticks_{0};
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace hostsim
