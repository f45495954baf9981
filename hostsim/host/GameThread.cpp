// The game thread: pending changes, the host's queued callbacks, then one tick, at a fixed rate.

#include "GameThread.h"

#include <algorithm>
#include <utility>

#include "Host.h"

namespace hostsim {

namespace {
// No steps is the same as empty ones: every call below goes through this.
const GameThreadSteps kNoSteps;
std::atomic<const GameThreadSteps*> stepsForNewThreads{&kNoSteps};
}  // namespace

void GameThread::SetSteps(const GameThreadSteps* steps) {
    stepsForNewThreads.store(steps != nullptr ? steps : &kNoSteps, std::memory_order_release);
}

GameThread::GameThread(GameStateStore& state, PluginRuntime& runtime, double ticksPerSecond)
    : state_(state),
      runtime_(runtime),
      steps_(stepsForNewThreads.load(std::memory_order_acquire)),
      period_(
          std::chrono::nanoseconds(static_cast<long long>(1e9 / std::max(1.0, ticksPerSecond)))) {
    Step(steps_->starting);
    thread_ = std::thread([this] { Run(); });
}

GameThread::~GameThread() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    Step(steps_->stopping);
    changed_.notify_all();
    thread_.join();
    // Changes posted after the last tick still belong to the game: they apply now, without a
    // tick, just as they would have been applied at once without a game thread.
    for (const GameChange& change : pending_) {
        state_.Apply(change);
    }
    pending_.clear();
}

void GameThread::Post(const GameChange& change) {
    std::lock_guard lock(mutex_);
    pending_.push_back(change);
}

void GameThread::WaitTicks(long ticks) {
    // A change posted now is applied before the tick after the current one.
    const long target = Ticks() + ticks + 1;
    Step(steps_->waiting, target);
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || ticks_.load() >= target; });
    }
    Step(steps_->waited, target);
}

void GameThread::Run() {
    std::vector<GameChange> changes;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (changed_.wait_until(lock, next, [this] { return stop_; })) {
                return;
            }
            changes.swap(pending_);
        }
        for (const GameChange& change : changes) {
            state_.Apply(change);
        }
        changes.clear();

        // Deferred execution runs here, as on the real host: at the tick, before its event.
        runtime_.RunQueued();
        Step(steps_->callbacksRun, ticks_.load(std::memory_order_relaxed) + 1);
        runtime_.FireEvent(kViewportTickEvent);

        {
            std::lock_guard lock(mutex_);
            ticks_.fetch_add(1, std::memory_order_release);
        }
        changed_.notify_all();
        next += period_;
        const auto now = std::chrono::steady_clock::now();
        if (next < now) {
            // Fell behind (a debugger, a loaded machine): don't try to catch up in a burst.
            next = now;
        }
    }
}

}  // namespace hostsim
