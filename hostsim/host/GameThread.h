// The game thread of a threaded host: fires the viewport tick at a fixed rate on a thread of its
// own, as the real game does, while the render thread draws frames.
//
// Game state belongs to this thread while it runs: changes reach it only through Post and are
// applied just before the next tick. The callbacks plugins hand to Execute run here too, at the
// next tick, after the changes and before the tick event; the console commands they send reach
// the host from this thread. Used through the threaded GameDoor.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "../sdk/SimGame.h"

namespace hostsim {

class GameThread {
public:
    // Starts ticking at `ticksPerSecond` (at least 1).
    explicit GameThread(double ticksPerSecond);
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

private:
    void Run();

    std::chrono::nanoseconds period_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<GameChange> pending_;
    std::atomic<long> ticks_{0};
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace hostsim
