// A liveness token: lets a callback the plugin hands to the host find out whether the plugin
// object still exists, without holding a share of the object.
//
// The object keeps the token in a shared block; a callback keeps a share of the block (never of
// the object) next to a plain pointer to the object. Before it touches the object the callback
// enters the token, and leaves it when done. The object's destructor revokes the token first:
// from then on every entry fails, and the destructor waits until the callbacks already inside
// have left. So a callback either runs wholly while the object is alive or does nothing, on
// whichever thread it runs, and the object is destroyed exactly when its last share goes, as
// before. The token does not keep the module's code: the host must still drop a module's
// callbacks, or finish running them, before it unloads the module.
//
// One word holds both halves of the state: the top bit is "revoked", the rest counts the callbacks
// inside. Entering, leaving and revoking are single atomic operations; the destructor's wait is
// the only blocking part, and it lasts only as long as a callback that was already inside.
//
// The blocking part is a parameter, `Wait`: the plugin uses AtomicWait (the word's own wait and
// notify, all inline). A test can put in its own, with the same two calls, to hold the destructor
// at the moment it blocks and choose what happens around it.
#pragma once

#include <atomic>
#include <cstdint>

namespace inputcompass {

// How the destructor blocks and how the last one out wakes it.
struct AtomicWait {
    // Returns once `state` no longer holds `seen` (it may also return when woken and it still
    // does).
    static void Block(const std::atomic<std::uint32_t>& state, std::uint32_t seen) noexcept {
        state.wait(seen, std::memory_order_acquire);
    }
    static void WakeAll(std::atomic<std::uint32_t>& state) noexcept { state.notify_all(); }
};

template <typename Wait = AtomicWait>
class BasicLivenessToken {
public:
    BasicLivenessToken() = default;
    BasicLivenessToken(const BasicLivenessToken&) = delete;
    BasicLivenessToken& operator=(const BasicLivenessToken&) = delete;

    // True, with the caller inside, while the object lives; the caller must then call Leave once
    // it is done with the object. False once the token is revoked: the object is gone or going,
    // and the caller must not touch it.
    bool TryEnter() noexcept {
        const std::uint32_t prior = state_.fetch_add(1, std::memory_order_acquire);
        if ((prior & kRevoked) != 0) {
            Leave();
            return false;
        }
        return true;
    }

    void Leave() noexcept {
        const std::uint32_t prior = state_.fetch_sub(1, std::memory_order_acq_rel);
        // The last one out of a revoked token wakes the destructor.
        if (prior == (kRevoked | 1u)) {
            Wait::WakeAll(state_);
        }
    }

    // Called by the object's destructor before anything of the object goes: makes every later
    // TryEnter fail and waits for the callbacks inside to leave. Must not be called from inside a
    // callback that entered this token (it would wait for itself).
    void Revoke() noexcept {
        std::uint32_t state = state_.fetch_or(kRevoked, std::memory_order_acq_rel) | kRevoked;
        while (state != kRevoked) {
            Wait::Block(state_, state);
            state = state_.load(std::memory_order_acquire);
        }
    }

    // TryEnter for a scope: tests true while inside, and leaves at the end of the scope, also when
    // the callback's body throws.
    class Entry {
    public:
        explicit Entry(BasicLivenessToken& token) noexcept
            : token_(token.TryEnter() ? &token : nullptr) {}
        ~Entry() {
            if (token_ != nullptr) {
                token_->Leave();
            }
        }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        explicit operator bool() const noexcept { return token_ != nullptr; }

    private:
        BasicLivenessToken* token_;
    };

private:
    static constexpr std::uint32_t kRevoked = 1u << 31;
    std::atomic<std::uint32_t> state_{0};
};

using LivenessToken = BasicLivenessToken<>;

}  // namespace inputcompass
