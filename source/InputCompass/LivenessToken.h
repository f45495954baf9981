// A liveness token: lets a callback the plugin hands to the host find out whether the plugin
// object still exists, without holding a share of the object.
//
// The object keeps the token in a shared block; a callback keeps a share of the block (never of
// the object) next to a plain pointer to the object. Before it touches the object the callback
// enters the token, and leaves it when done. The object's destructor revokes the token first:
// from then on every entry fails, and the destructor waits until the callbacks already inside
// have left. So a callback either runs wholly while the object is alive or does nothing, on
// whichever thread it runs, and the object is destroyed exactly when its last share goes, as
// before.
//
// One word holds both halves of the state: the top bit is "revoked", the rest counts the callbacks
// inside. Entering, leaving and revoking are single atomic operations; the destructor's wait is
// the only blocking part, and it lasts only as long as a callback that was already inside.
#pragma once

#include <atomic>
#include <cstdint>

namespace inputcompass {

class LivenessToken {
public:
    LivenessToken() = default;
    LivenessToken(const LivenessToken&) = delete;
    LivenessToken& operator=(const LivenessToken&) = delete;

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
            state_.notify_all();
        }
    }

    // Called by the object's destructor before anything of the object goes: makes every later
    // TryEnter fail and waits for the callbacks inside to leave. Must not be called from inside a
    // callback that entered this token (it would wait for itself).
    void Revoke() noexcept {
        std::uint32_t state = state_.fetch_or(kRevoked, std::memory_order_acq_rel) | kRevoked;
        while (state != kRevoked) {
            state_.wait(state, std::memory_order_acquire);
            state = state_.load(std::memory_order_acquire);
        }
    }

    // TryEnter for a scope: tests true while inside, and leaves at the end of the scope, also when
    // the callback's body throws.
    class Entry {
    public:
        explicit Entry(LivenessToken& token) noexcept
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
        LivenessToken* token_;
    };

private:
    static constexpr std::uint32_t kRevoked = 1u << 31;
    std::atomic<std::uint32_t> state_{0};
};

}  // namespace inputcompass
