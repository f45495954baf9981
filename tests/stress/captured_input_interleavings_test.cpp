// The captured input record on its own, with a reader, a writer or a write-back held between two
// of its steps while another thread stores: the interleavings that timing alone makes rare, taken
// in every run. A read must give one whole record, never words of two, and a write-back made for
// one record must never show on a newer one.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <thread>

#include "../support/Bounded.h"
#include "InputCompass/CapturedInput.h"

namespace {

using testsupport::Gate;

// What the test does between the record's steps; each may be empty.
struct StepScript {
    std::function<void(std::uint64_t)> countRead;
    std::function<void(std::size_t)> wordRead;
    std::function<void(std::size_t)> wordStored;
    std::function<void()> writeBackChecked;
};
// Null outside the held part of a test: the steps do nothing then.
StepScript* script = nullptr;

struct HeldSteps {
    static void CountRead(std::uint64_t count) noexcept {
        if (script != nullptr && script->countRead) {
            script->countRead(count);
        }
    }
    static void WordRead(std::size_t index) noexcept {
        if (script != nullptr && script->wordRead) {
            script->wordRead(index);
        }
    }
    static void WordStored(std::size_t index) noexcept {
        if (script != nullptr && script->wordStored) {
            script->wordStored(index);
        }
    }
    static void WriteBackChecked() noexcept {
        if (script != nullptr && script->writeBackChecked) {
            script->writeBackChecked();
        }
    }
};

using Record = inputcompass::BasicCapturedInput<HeldSteps>;
using Bytes = std::array<std::uint32_t, 8>;

// Two records that differ in every 32-bit field, so that words of both in one read show.
ControllerInput RecordOf(float base, std::uint32_t buttons) {
    ControllerInput input;
    input.Throttle = base;
    input.Steer = base + 1.0f;
    input.Pitch = -(base + 2.0f);
    input.Yaw = 0.001f * base;
    input.Roll = base + 4.0f;
    input.DodgeForward = base + 5.0f;
    input.DodgeStrafe = base + 6.0f;
    input.Handbrake = buttons & 1u;
    input.Jump = (buttons >> 1) & 1u;
    input.ActivateBoost = (buttons >> 2) & 1u;
    input.HoldingBoost = (buttons >> 3) & 1u;
    input.Jumped = (buttons >> 4) & 1u;
    return input;
}
const ControllerInput kFirst = RecordOf(10.0f, 0x15u);
const ControllerInput kSecond = RecordOf(20.0f, 0x0Au);

// The record's fields: the seven floats' bits, then the five button bits. The rest of the
// buttons' word is padding, which a copy need not keep.
Bytes BytesOf(const ControllerInput& input) {
    Bytes fields{};
    const float floats[7] = {input.Throttle, input.Steer,        input.Pitch,      input.Yaw,
                             input.Roll,     input.DodgeForward, input.DodgeStrafe};
    for (std::size_t i = 0; i < 7; ++i) {
        fields[i] = std::bit_cast<std::uint32_t>(floats[i]);
    }
    fields[7] =
        static_cast<std::uint32_t>(input.Handbrake | input.Jump << 1 | input.ActivateBoost << 2 |
                                   input.HoldingBoost << 3 | input.Jumped << 4);
    return fields;
}

// The thread that holds must be let go whatever the test finds, or it never ends.
void JoinBounded(std::thread& thread, const char* what) {
    const testsupport::GiveUpAfter guard(2 * testsupport::kStepBound, what);
    thread.join();
}

TEST(CapturedInputThreads, AReadOverlappingAStoreGivesOneWholeRecord) {
    struct Case {
        const char* name;
        // The store comes between the two halves of the read's copy; otherwise the read starts
        // while the store is half written.
        bool storeMidRead;
    };
    const Case cases[] = {
        {"a whole store between the halves of a read", true},
        {"a read begun while a store is half written", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record record;
        record.Store(kFirst);
        StepScript steps;
        script = &steps;
        Gate held;
        Gate release;
        int oddCounts = 0;
        Record::Reading seen{};
        Gate read;

        if (c.storeMidRead) {
            // The reader holds after its first two words, once; the test stores meanwhile.
            steps.wordRead = [&](std::size_t index) {
                if (index == 1 && !held.IsOpen()) {
                    held.Open();
                    EXPECT_TRUE(release.Wait()) << "the reader was never let go";
                }
            };
            std::thread reader([&] {
                seen = record.Read();
                read.Open();
            });
            EXPECT_TRUE(held.Wait()) << "the reader never reached the middle of its copy";
            record.Store(kSecond);
            release.Open();
            JoinBounded(reader, "the read to end after the store");
        } else {
            // The writer holds after its first two words; the reader starts then, and the writer
            // goes on once the reader has seen the odd count twice (it must wait) or returned.
            steps.wordStored = [&](std::size_t index) {
                if (index == 1) {
                    held.Open();
                    EXPECT_TRUE(release.Wait()) << "the writer was never let go";
                }
            };
            Gate retried;
            steps.countRead = [&](std::uint64_t count) {
                if ((count & 1u) != 0 && ++oddCounts == 2) {
                    retried.Open();
                }
            };
            std::thread writer([&] { record.Store(kSecond); });
            EXPECT_TRUE(held.Wait()) << "the writer never reached the middle of its store";
            std::thread reader([&] {
                seen = record.Read();
                read.Open();
            });
            EXPECT_TRUE(testsupport::WaitFor([&] { return retried.IsOpen() || read.IsOpen(); }))
                << "the reader neither waited for the store nor returned";
            release.Open();
            JoinBounded(writer, "the held store to end");
            JoinBounded(reader, "the read to end after the store");
        }
        script = nullptr;

        EXPECT_EQ(BytesOf(seen.input), BytesOf(kSecond))
            << "the read did not give the record stored last, whole"
            << (BytesOf(seen.input)[0] == BytesOf(kFirst)[0] ? " (it begins with the first)" : "");
        EXPECT_EQ(seen.version % 2u, 0u) << "the read's count is that of a store under way";
        EXPECT_EQ(BytesOf(record.Load()), BytesOf(kSecond));
    }
}

TEST(CapturedInputThreads, AWriteBackForAnOlderRecordNeverShowsOnANewerOne) {
    Record record;
    record.Store(kFirst);
    StepScript steps;
    script = &steps;
    Gate held;
    Gate release;
    // The render thread holds its write-back after the check that its record is still stored;
    // the tick stores a newer record meanwhile.
    steps.writeBackChecked = [&] {
        held.Open();
        EXPECT_TRUE(release.Wait()) << "the write-back was never let go";
    };
    std::thread render([&] {
        const Record::Reading seen = record.Read();
        record.WriteBackStick(seen.version, 0.0f, 0.0f);
    });
    EXPECT_TRUE(held.Wait()) << "the write-back never got past its check";
    record.Store(kSecond);
    release.Open();
    JoinBounded(render, "the write-back to end");
    script = nullptr;

    EXPECT_EQ(BytesOf(record.Load()), BytesOf(kSecond))
        << "the snap made for the first record shows on the second";
}

}  // namespace
