// The game thread of a threaded host: fires the viewport tick at a fixed rate on a thread of its
// own, as the real game does, while the render thread draws frames.
//
// Game state (mode, car, flip, input) belongs to this thread while it runs: change it only through
// Post, which applies the change just before the next tick. Read it from another thread through
// State, a copy taken after each tick.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "../sdk/SimGame.h"

namespace hostsim {

struct GameState {
    GameMode mode = GameMode::Freeplay;
    CarPresence car = CarPresence::Present;
    bool hasFlip = true;
    ControllerInput input{};
    long ticks = 0;
};

class GameThread {
public:
    // Starts ticking at `ticksPerSecond` (at least 1).
    explicit GameThread(double ticksPerSecond);
    // Stops and joins; a tick in progress finishes first. Changes still pending are applied to the
    // game then, on the calling thread, with no tick.
    ~GameThread();
    GameThread(const GameThread&) = delete;
    GameThread& operator=(const GameThread&) = delete;

    // Runs `change` on the game thread before its next tick.
    void Post(std::function<void(SimGame&)> change);
    // Blocks until every change posted so far has been applied and `ticks` more ticks have run.
    void WaitTicks(long ticks);
    GameState State() const;
    long Ticks() const { return ticks_.load(std::memory_order_acquire); }

private:
    void Run();

    std::chrono::nanoseconds period_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::function<void(SimGame&)>> pending_;
    GameState state_;
    std::atomic<long> ticks_{0};
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace hostsim
