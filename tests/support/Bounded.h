// Waiting for another thread, with a bound: a test that waits for a step of another thread gives
// up after a bound and says what it waited for, instead of hanging until ctest's timeout.
//
// Every step these tests wait for takes well under a tenth of a second on a quiet machine; the
// bound is a hundred times that, for sanitizer builds on a loaded machine. Header-only, the
// standard library and GoogleTest alone.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace testsupport {

inline constexpr std::chrono::seconds kStepBound{10};

// Polls `done` until it is true (true) or `bound` has passed (false).
template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds bound = kStepBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A one-way signal between threads: opened once, it stays open.
class Gate {
public:
    void Open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    bool IsOpen() const {
        const std::lock_guard lock(mutex_);
        return open_;
    }
    // True once open; false if `bound` passed first.
    [[nodiscard]] bool Wait(std::chrono::milliseconds bound = kStepBound) const {
        std::unique_lock lock(mutex_);
        return opened_.wait_for(lock, bound, [this] { return open_; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable opened_;
    bool open_ = false;
};

// Guards a scope in which the test waits for code under test that may never return (a join, a
// destructor's wait). If the scope has not ended within `bound`, the failure names `what` and
// the process ends with status 1: a thread that hangs holds the test's objects and cannot be
// taken back, so the test cannot go on. Each test runs in a process of its own under ctest.
class GiveUpAfter {
public:
    GiveUpAfter(std::chrono::milliseconds bound, std::string what)
        : what_(std::move(what)), watch_([this, bound] { Watch(bound); }) {}
    ~GiveUpAfter() {
        done_.Open();
        watch_.join();
    }
    GiveUpAfter(const GiveUpAfter&) = delete;
    GiveUpAfter& operator=(const GiveUpAfter&) = delete;

private:
    void Watch(std::chrono::milliseconds bound) {
        if (done_.Wait(bound)) {
            return;
        }
        ADD_FAILURE() << "gave up after "
                      << std::chrono::duration_cast<std::chrono::seconds>(bound).count()
                      << " s waiting for " << what_;
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }

    std::string what_;
    Gate done_;
    std::thread watch_;
};

}  // namespace testsupport
