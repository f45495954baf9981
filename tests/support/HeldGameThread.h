// Holds the game thread in the window where a frame can get ahead of it. Each tick stops once it
// has taken its changes and run the queued callbacks, before its event, until a frame waits for
// that tick or a later one; and a frame whose tick has run goes on only once the next tick is
// held so. Every change a frame posts thus comes after the held tick took its own, and must wait
// for the tick after it: a frame that waited only for the tick in progress would be drawn before
// its change every time, instead of once in a while.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>

#include "host/GameThread.h"
#include "support/Bounded.h"

namespace testsupport {

class HeldGameThread {
public:
    // Every game thread made while this lives is held so.
    HeldGameThread() {
        steps_.starting = [this] { Restart(); };
        steps_.callbacksRun = [this](long tick) { Hold(tick); };
        steps_.waiting = [this](long tick) { Release(tick); };
        steps_.waited = [this](long tick) { AwaitNextHeld(tick); };
        steps_.stopping = [this] { Release(LONG_MAX); };
        hostsim::GameThread::SetSteps(&steps_);
    }
    // Only once every game thread made meanwhile is gone.
    ~HeldGameThread() { hostsim::GameThread::SetSteps(nullptr); }
    HeldGameThread(const HeldGameThread&) = delete;
    HeldGameThread& operator=(const HeldGameThread&) = delete;

    // How many ticks were held until a frame waited for them.
    int Holds() const {
        const std::lock_guard lock(mutex_);
        return holds_;
    }

private:
    // A new game thread (the first, or one after a reload): its count starts again.
    void Restart() {
        const std::lock_guard lock(mutex_);
        released_ = 0;
        reached_ = 0;
    }
    // The game thread, at tick `tick` of its own count.
    void Hold(long tick) {
        std::unique_lock lock(mutex_);
        reached_ = tick;
        changed_.notify_all();
        if (tick <= released_) {
            return;
        }
        ++holds_;
        if (!changed_.wait_for(lock, kStepBound, [&] { return tick <= released_; })) {
            ADD_FAILURE() << "no frame waited for the held tick " << tick;
            released_ = LONG_MAX;
        }
    }
    // A frame waits for tick `tick`, or the game thread stops: the ticks up to it go on.
    void Release(long tick) {
        {
            const std::lock_guard lock(mutex_);
            released_ = std::max(released_, tick);
        }
        changed_.notify_all();
    }
    // The frame's tick `tick` has run: the frame goes on once the tick after it is held.
    void AwaitNextHeld(long tick) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kStepBound,
                               [&] { return reached_ > tick || released_ == LONG_MAX; })) {
            ADD_FAILURE() << "the game thread never reached the tick after " << tick;
        }
    }

    hostsim::GameThreadSteps steps_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    long released_ = 0;
    // The last tick that reached the hold.
    long reached_ = 0;
    int holds_ = 0;
};

}  // namespace testsupport
