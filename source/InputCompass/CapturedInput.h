// The last controller input taken from the car, shared between the game thread (the tick writes
// it) and the render thread (the overlay reads it and writes back the snapped stick).
//
// Two parts, each with one writer, so that neither side ever waits for the other and nothing
// takes a lock or a read-modify-write:
//
// - The record, written only by the tick, under a sequence lock: the counter is odd while the
//   tick is inside. Readers retry until they copy the record between two equal even counts, so
//   they never see half a record. The tick is the counter's only writer, so it takes the lock
//   with plain stores. The record is kept as four 64-bit words; the two stick floats (byte
//   offsets 8 and 12) share word 1.
// - The snap, written only by the render thread: the snapped stick word with the count of the
//   record it was snapped from. A read applies it only while that record is still the one
//   stored, so a snap can never overwrite input that a newer tick stored, and once the record
//   changes the snap is simply no longer seen.
//
// Nothing here allocates or blocks.
//
// `Steps` is called between the steps of a read, a store and a write-back; the plugin's NoSteps
// does nothing and compiles to nothing. A test passes its own to hold a thread between two steps
// while another thread stores or writes back.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "bakkesmod/wrappers/wrapperstructs.h"

namespace inputcompass {

// Called between the steps of CapturedInput's operations, on the thread making them.
struct NoSteps {
    // Read has taken the record's count `count` (odd: a store is under way), in a new attempt.
    static void CountRead(std::uint64_t /*count*/) noexcept {}
    // Read has copied word `index` of the record (0 to 3), in this attempt.
    static void WordRead(std::size_t /*index*/) noexcept {}
    // Store has written word `index` of the record; its count is still odd.
    static void WordStored(std::size_t /*index*/) noexcept {}
    // WriteBackStick has found its record still stored and is about to keep the snap.
    static void WriteBackChecked() noexcept {}
};

template <typename Steps = NoSteps>
class BasicCapturedInput {
public:
    struct Reading {
        ControllerInput input;
        // Pass back to WriteBackStick to tie the write-back to this read.
        std::uint64_t version;
    };

    BasicCapturedInput() = default;
    BasicCapturedInput(const BasicCapturedInput&) = delete;
    BasicCapturedInput& operator=(const BasicCapturedInput&) = delete;

    // A whole record as last stored, with the snap written back for it. Any thread.
    Reading Read() const {
        for (;;) {
            const std::uint64_t before = seq_.load(std::memory_order_acquire);
            Steps::CountRead(before);
            if ((before & 1u) != 0) {
                continue;
            }
            Words words;
            for (std::size_t i = 0; i < kWords; ++i) {
                words[i] = words_[i].load(std::memory_order_acquire);
                Steps::WordRead(i);
            }
            if (seq_.load(std::memory_order_relaxed) != before) {
                continue;
            }
            // The snap counts only if it was made from this very record. Its stick word is read
            // between two reads of its version: a word written for another version is preceded
            // by a change of the version, which the second read would see.
            const std::uint64_t snapFrom = snapVersion_.load(std::memory_order_acquire);
            if (snapFrom == before) {
                const std::uint64_t stick = snapStick_.load(std::memory_order_acquire);
                if (snapVersion_.load(std::memory_order_relaxed) == before) {
                    words[kStickWord] = stick;
                }
            }
            return {std::bit_cast<ControllerInput>(words), before};
        }
    }

    ControllerInput Load() const { return Read().input; }

    // Replaces all 32 bytes. The tick's thread only (one writer at a time).
    void Store(const ControllerInput& input) {
        const auto words = std::bit_cast<Words>(input);
        const std::uint64_t s = seq_.load(std::memory_order_relaxed);
        seq_.store(s + 1, std::memory_order_relaxed);
        // Release stores: none of them can be seen before the odd count is.
        for (std::size_t i = 0; i < kWords; ++i) {
            words_[i].store(words[i], std::memory_order_release);
            Steps::WordStored(i);
        }
        seq_.store(s + 2, std::memory_order_release);
    }

    // Sets only the two stick floats; the other 24 bytes stay. The tick's thread only.
    void StoreStick(float vertical, float horizontal) {
        const std::uint64_t s = seq_.load(std::memory_order_relaxed);
        seq_.store(s + 1, std::memory_order_relaxed);
        words_[kStickWord].store(StickWord(vertical, horizontal), std::memory_order_release);
        seq_.store(s + 2, std::memory_order_release);
    }

    // Keeps the two stick floats for the record the read that gave `version` saw, as long as it
    // is the one stored. Returns false, keeping nothing, when a newer record is (being) stored.
    // The render thread only (one writer at a time).
    bool WriteBackStick(std::uint64_t version, float vertical, float horizontal) {
        if ((version & 1u) != 0 || seq_.load(std::memory_order_acquire) != version) {
            return false;
        }
        Steps::WriteBackChecked();
        // The version goes away first, so that no read pairs the new word with an old version.
        snapVersion_.store(kNoSnap, std::memory_order_relaxed);
        snapStick_.store(StickWord(vertical, horizontal), std::memory_order_release);
        snapVersion_.store(version, std::memory_order_release);
        return true;
    }

private:
    static constexpr std::size_t kWords = sizeof(ControllerInput) / sizeof(std::uint64_t);
    static_assert(kWords * sizeof(std::uint64_t) == sizeof(ControllerInput));
    using Words = std::array<std::uint64_t, kWords>;
    // Byte offsets 8 (vertical) and 12 (horizontal): the low and high halves of word 1.
    static constexpr std::size_t kStickWord = 1;
    static_assert(offsetof(ControllerInput, Pitch) == 8 && offsetof(ControllerInput, Yaw) == 12);
    static_assert(std::endian::native == std::endian::little);
    // Odd: no record ever has it.
    static constexpr std::uint64_t kNoSnap = 1;

    static std::uint64_t StickWord(float vertical, float horizontal) {
        return static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(vertical)) |
               static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(horizontal)) << 32;
    }

    // 64 bits: the count never wraps, so a snap can never match a later record.
    std::atomic<std::uint64_t> seq_{0};
    std::array<std::atomic<std::uint64_t>, kWords> words_{};
    std::atomic<std::uint64_t> snapVersion_{kNoSnap};
    std::atomic<std::uint64_t> snapStick_{0};
};

using CapturedInput = BasicCapturedInput<>;

}  // namespace inputcompass
