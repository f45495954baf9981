// The last controller input taken from the car, shared between the game thread (the tick writes
// it) and the render thread (the overlay reads it and writes back the snapped stick).
//
// A sequence lock: the counter is odd while a writer is inside. Readers retry until they copy the
// record between two equal even counts, so they never see half a record. The tick is the main
// writer; the overlay's write-back is the only other one, and it takes the lock with a single
// compare-and-swap against the count it read, so a write-back can never overwrite input that a
// newer tick stored in between. The tick therefore waits behind a frame for at most the two
// stores of a write-back. Nothing here allocates or blocks.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#include "bakkesmod/wrappers/ControllerInput.h"

namespace inputcompass {

class CapturedInput {
public:
    struct Snapshot {
        ControllerInput input;
        // Pass back to WriteBackStick to tie the write-back to this read.
        std::uint32_t version;
    };

    // Index of the record's two stick words (byte offsets 8 and 12).
    static constexpr std::size_t kVerticalWord = 2;
    static constexpr std::size_t kHorizontalWord = 3;

    CapturedInput() = default;
    CapturedInput(const CapturedInput&) = delete;
    CapturedInput& operator=(const CapturedInput&) = delete;

    // A whole record as last stored.
    Snapshot Read() const {
        for (;;) {
            const std::uint32_t before = seq_.load(std::memory_order_acquire);
            if ((before & 1u) != 0) {
                continue;
            }
            std::array<std::uint32_t, kWords> words;
            for (std::size_t i = 0; i < kWords; ++i) {
                words[i] = words_[i].load(std::memory_order_acquire);
            }
            if (seq_.load(std::memory_order_relaxed) == before) {
                return {std::bit_cast<ControllerInput>(words), before};
            }
        }
    }

    ControllerInput Load() const { return Read().input; }

    // Replaces all 32 bytes.
    void Store(const ControllerInput& input) {
        const auto words = std::bit_cast<std::array<std::uint32_t, kWords>>(input);
        const std::uint32_t s = Lock();
        for (std::size_t i = 0; i < kWords; ++i) {
            words_[i].store(words[i], std::memory_order_release);
        }
        seq_.store(s + 2, std::memory_order_release);
    }

    // Sets only the two stick floats; the other 24 bytes stay.
    void StoreStick(float vertical, float horizontal) {
        const std::uint32_t s = Lock();
        StoreStickWords(vertical, horizontal);
        seq_.store(s + 2, std::memory_order_release);
    }

    // Stores the two stick floats only if nothing was stored since the read that gave `version`.
    // Returns false, changing nothing, when a newer record is (being) stored.
    bool WriteBackStick(std::uint32_t version, float vertical, float horizontal) {
        std::uint32_t expected = version;
        if ((version & 1u) != 0 ||
            !seq_.compare_exchange_strong(expected, version + 1, std::memory_order_acquire,
                                          std::memory_order_relaxed)) {
            return false;
        }
        StoreStickWords(vertical, horizontal);
        seq_.store(version + 2, std::memory_order_release);
        return true;
    }

private:
    static constexpr std::size_t kWords = sizeof(ControllerInput) / sizeof(std::uint32_t);
    static_assert(kWords * sizeof(std::uint32_t) == sizeof(ControllerInput));

    // Waits only while a write-back is between its compare-and-swap and its release.
    std::uint32_t Lock() {
        std::uint32_t s = seq_.load(std::memory_order_relaxed);
        for (;;) {
            if ((s & 1u) != 0) {
                s = seq_.load(std::memory_order_relaxed);
                continue;
            }
            if (seq_.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
                return s;
            }
        }
    }

    void StoreStickWords(float vertical, float horizontal) {
        words_[kVerticalWord].store(std::bit_cast<std::uint32_t>(vertical),
                                    std::memory_order_release);
        words_[kHorizontalWord].store(std::bit_cast<std::uint32_t>(horizontal),
                                      std::memory_order_release);
    }

    std::atomic<std::uint32_t> seq_{0};
    std::array<std::atomic<std::uint32_t>, kWords> words_{};
};

}  // namespace inputcompass
