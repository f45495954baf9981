// The liveness token on its own, with two callbacks inside it on two threads while a third
// destroys the object it guards. The destructor's wait is the test's own (HeldWait), so every
// run takes the same interleaving: one callback leaves just before the destructor first blocks,
// the other only once it is blocked. A destructor that stops waiting early shows as the second
// callback touching the destroyed object (a use after free under AddressSanitizer, a race with
// the free under ThreadSanitizer, and the destroyed flag it checks in every build); a last
// callback that never wakes the destructor shows as a destructor still blocked when the bound
// runs out.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "InputCompass/LivenessToken.h"
#include "support/Bounded.h"

namespace {

using testsupport::Gate;
using testsupport::kStepBound;

// What the test does at the destructor's waits. `beforeCheck` runs before each block decides
// whether to block (the n-th block, from 1); `blocked` once it has blocked.
struct WaitScript {
    std::function<void(int)> beforeCheck;
    std::function<void(int)> blocked;

    std::mutex mutex;
    std::condition_variable woken;
    long wakes = 0;
    int blocks = 0;
    bool neverWoken = false;
};
WaitScript* script = nullptr;

// The destructor's wait, held by the test. Like the word's own wait it returns at once when the
// word no longer holds what the destructor saw; unlike it, a block ends only when the token
// wakes it, never because the word changed while it slept. So a destructor that relies on
// anything but the wake-up of the last one out fails here every time.
struct HeldWait {
    static void Block(const std::atomic<std::uint32_t>& state, std::uint32_t seen) noexcept {
        WaitScript& s = *script;
        const int n = ++s.blocks;
        if (s.beforeCheck) {
            s.beforeCheck(n);
        }
        std::unique_lock lock(s.mutex);
        if (state.load(std::memory_order_acquire) != seen) {
            return;
        }
        const long wakes = s.wakes;
        lock.unlock();
        if (s.blocked) {
            s.blocked(n);
        }
        lock.lock();
        if (!s.woken.wait_for(lock, kStepBound, [&] { return s.wakes != wakes; })) {
            s.neverWoken = true;
        }
    }
    static void WakeAll(std::atomic<std::uint32_t>& /*state*/) noexcept {
        WaitScript& s = *script;
        {
            const std::lock_guard lock(s.mutex);
            ++s.wakes;
        }
        s.woken.notify_all();
    }
};

using Token = inputcompass::BasicLivenessToken<HeldWait>;

// Stands for the plugin object: revokes its token first thing in its destructor, then goes.
struct Guarded {
    explicit Guarded(std::atomic<bool>& gone) : destroyed(gone) {}
    ~Guarded() {
        token->Revoke();
        destroyed.store(true);
    }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    std::shared_ptr<Token> token = std::make_shared<Token>();
    int touches = 0;
    // Outside the object, so that every build can read it after the object went.
    std::atomic<bool>& destroyed;
};

// One callback as the plugin's: a share of the token and a plain pointer to the object. Inside,
// it waits for `go`, then touches the object.
struct Callback {
    Gate inside;
    Gate go;
    Gate left;
    bool refused = false;
    bool sawDestroyed = false;

    void Run(std::shared_ptr<Token> token, Guarded* object, const std::atomic<bool>& destroyed) {
        {
            const Token::Entry alive(*token);
            if (!alive) {
                refused = true;
            } else {
                inside.Open();
                EXPECT_TRUE(go.Wait()) << "the test never let a callback inside go on";
                sawDestroyed = destroyed.load();
                ++object->touches;
            }
        }
        left.Open();
    }
};

TEST(LivenessToken, DestructorWaitsForEveryCallbackInsideOnOtherThreads) {
    struct Case {
        const char* name;
        // A third callback tries to enter while the destructor is blocked, and must stay out.
        bool lateEntry;
    };
    const Case cases[] = {
        {"two callbacks inside", false},
        {"two callbacks inside, a third arrives during the wait", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaitScript waits;
        script = &waits;
        std::atomic<bool> destroyed{false};
        auto* object = new Guarded(destroyed);
        const std::shared_ptr<Token> token = object->token;
        Callback first;
        Callback second;
        Callback late;
        late.go.Open();
        std::thread lateThread;

        // The first callback leaves after the revoke, just before the destructor's first block;
        // the second only once the destructor is blocked for it.
        waits.beforeCheck = [&](int n) {
            if (n == 1) {
                first.go.Open();
                EXPECT_TRUE(first.left.Wait()) << "the first callback never left";
            }
        };
        waits.blocked = [&](int /*n*/) {
            if (c.lateEntry && !lateThread.joinable()) {
                lateThread = std::thread([&] { late.Run(token, object, destroyed); });
                EXPECT_TRUE(late.left.Wait()) << "the late callback never came back";
            }
            second.go.Open();
        };

        std::thread firstThread([&] { first.Run(token, object, destroyed); });
        std::thread secondThread([&] { second.Run(token, object, destroyed); });
        EXPECT_TRUE(first.inside.Wait() && second.inside.Wait()) << "a callback never got inside";
        Gate gone;
        std::thread destroyer([&] {
            delete object;
            gone.Open();
        });

        // Once the destructor is done, or blocked for the second callback, that one goes on: a
        // destructor that returned with it still inside has destroyed what it touches next.
        EXPECT_TRUE(testsupport::WaitFor([&] { return gone.IsOpen() || second.go.IsOpen(); }))
            << "the destructor neither returned nor blocked for the second callback";
        second.go.Open();
        {
            const testsupport::GiveUpAfter guard(
                2 * kStepBound, "the destructor to return once both callbacks had left");
            destroyer.join();
            firstThread.join();
            secondThread.join();
            if (lateThread.joinable()) {
                lateThread.join();
            }
        }
        script = nullptr;

        EXPECT_FALSE(first.refused || second.refused) << "a callback entered before the revoke";
        EXPECT_FALSE(first.sawDestroyed) << "the first callback ran on after the destruction";
        EXPECT_FALSE(second.sawDestroyed)
            << "the destructor stopped waiting with the second callback still inside";
        EXPECT_FALSE(waits.neverWoken)
            << "the last callback out left the destructor blocked: nothing woke it";
        EXPECT_TRUE(gone.IsOpen());
        if (c.lateEntry) {
            EXPECT_TRUE(late.refused) << "a callback entered a revoked token";
        }
    }
}

}  // namespace
