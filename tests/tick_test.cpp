// The tick sampler, driven through the tick hook the plugin registers, as the host fires it.

#include <gtest/gtest.h>

#include <cstring>

#include "InputCompass/InputCompass.h"
#include "pluginsdk/GameStateStore.h"
#include "support/TestSupport.h"

namespace {

using hostsim::CarPresence;
using hostsim::GameMode;

// Every field set, each button bit by the base, with bits beyond the five in the buttons' word.
hostsim::InputRecord Record(float base) {
    // Seven different floats, so a field that is skipped or swapped shows up: Record(10) holds 11
    // to 17 and Record(20) holds 21 to 27. The low five button bits differ too, 01010 for 10 and
    // 10100 for 20.
    hostsim::InputRecord input;
    input.Throttle = base + 1;
    input.Steer = base + 2;
    input.Pitch = base + 3;
    input.Yaw = base + 4;
    input.Roll = base + 5;
    input.DodgeForward = base + 6;
    input.DodgeStrafe = base + 7;
    input.buttonWord = 0xA5000000u + static_cast<std::uint32_t>(base);
    return input;
}

using testsupport::SameInput;

// What the stored record must be after one tick: the one stored beforehand, the game's current
// input, or the one stored beforehand with Pitch and Yaw at zero.
enum class Expect { Kept, Copied, StickZeroed };

// The fields from mode to freeze set the scene, and the last three say what must come of it. The
// two call flags are separate because a frozen tick asks for the flip yet never fetches the input.
// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
struct TickRow {
    const char* name;
    GameMode mode;
    CarPresence car;
    bool hasFlip;
    bool freeze;
    Expect expect;
    bool getInputCalled;
    bool hasFlipAsked;
};

class TickTable : public testsupport::HostFixture, public ::testing::WithParamInterface<TickRow> {};

TEST_P(TickTable, CapturesOrKeepsInput) {
    const TickRow& row = GetParam();
    InputCompass& plugin = Plugin();
    // No float here is zero, so a record that was kept, copied or had its stick zeroed can be told
    // apart afterwards.
    const ControllerInput before = hostsim::ToControllerInput(Record(10));
    plugin.capturedInput.Store(before);
    plugin.freezeWithoutFlip = row.freeze;
    Loop().Post(hostsim::SetMode{row.mode});
    Loop().Post(hostsim::SetCar{row.car});
    Loop().Post(hostsim::SetFlip{row.hasFlip});
    Loop().Post(hostsim::SetInput{Record(20)});
    // Reset after the game is set up, so that the counts below cover the tick event alone.
    testsupport::Sdk().ResetCounters();

    // Fired once and directly; the expected counts of 0 or 1 rest on this being a single event.
    Game().Runtime().FireEvent(hostsim::kViewportTickEvent);

    const ControllerInput after = plugin.capturedInput.Load();
    switch (row.expect) {
        case Expect::Kept:
            EXPECT_TRUE(SameInput(after, before));
            break;
        case Expect::Copied:
            EXPECT_TRUE(SameInput(after, hostsim::ToControllerInput(Record(20))))
                << "every field of the record";
            break;
        case Expect::StickZeroed: {
            // Built from the earlier record, not the game's input: Pitch 13 and Yaw 14 become 0,
            // while Throttle 11, Steer 12, Roll 15 and the rest must stay.
            ControllerInput expected = before;
            expected.Pitch = 0.0f;
            expected.Yaw = 0.0f;
            EXPECT_TRUE(SameInput(after, expected)) << "only the two stick floats";
            break;
        }
    }
    EXPECT_EQ(testsupport::Sdk().counters.getInput.load(), row.getInputCalled ? 1 : 0)
        << "GetInput calls";
    EXPECT_EQ(testsupport::Sdk().counters.hasFlip.load(), row.hasFlipAsked ? 1 : 0)
        << "HasFlip is asked for every live car, whatever the freeze option";
    EXPECT_EQ(testsupport::Sdk().counters.isInFreeplay.load(), 1)
        << "free play is asked first, once";
    EXPECT_EQ(testsupport::Sdk().counters.isInCustomTraining.load(),
              row.mode == GameMode::Freeplay ? 0 : 1)
        << "custom training is asked only when the game is not in free play";
    // ResetCounters leaves this count alone, so a handle still held from before the event would
    // fail here as well.
    EXPECT_EQ(testsupport::Sdk().counters.liveActors.load(), 0) << "the car handle is released";
}

// The rows pair up to show which condition wins: a null car zeroes the stick in free play but
// changes nothing in a match, and an absent car keeps the record where a null one does not.
INSTANTIATE_TEST_SUITE_P(
    Rows, TickTable,
    ::testing::Values(TickRow{"FreeplayWithFlip", GameMode::Freeplay, CarPresence::Present, true,
                              false, Expect::Copied, true, true},
                      TickRow{"TrainingWithFlip", GameMode::Training, CarPresence::Present, true,
                              true, Expect::Copied, true, true},
                      TickRow{"MatchIgnoresStick", GameMode::Match, CarPresence::Present, true,
                              false, Expect::Kept, false, false},
                      TickRow{"MatchWithNullCar", GameMode::Match, CarPresence::Null, true, false,
                              Expect::Kept, false, false},
                      TickRow{"NoCar", GameMode::Freeplay, CarPresence::Absent, true, false,
                              Expect::Kept, false, false},
                      TickRow{"NullCarZeroesStickOnly", GameMode::Freeplay, CarPresence::Null, true,
                              false, Expect::StickZeroed, false, false},
                      TickRow{"NullCarEvenWhenFrozen", GameMode::Training, CarPresence::Null, false,
                              true, Expect::StickZeroed, false, false},
                      TickRow{"NoFlipFreezeOffCopies", GameMode::Freeplay, CarPresence::Present,
                              false, false, Expect::Copied, true, true},
                      TickRow{"NoFlipFreezeOnHolds", GameMode::Freeplay, CarPresence::Present,
                              false, true, Expect::Kept, false, true},
                      TickRow{"TrainingNoFlipFreezeOnHolds", GameMode::Training,
                              CarPresence::Present, false, true, Expect::Kept, false, true},
                      TickRow{"FlipFreezeOnCopies", GameMode::Freeplay, CarPresence::Present, true,
                              true, Expect::Copied, true, true}),
    [](const ::testing::TestParamInfo<TickRow>& row) { return std::string(row.param.name); });

class TickSequence : public testsupport::HostFixture {};

// The freeze holds from the flip being spent until it comes back or the option goes off.
TEST_F(TickSequence, FreezeHoldsUntilFlipReturnsOrOptionOff) {
    InputCompass& plugin = Plugin();
    plugin.freezeWithoutFlip = true;
    const auto tick = [&](float pitch, bool flip) {
        // SetStick carries both axes, so the present Yaw is passed back to change Pitch alone.
        Loop().Post(hostsim::SetStick{pitch, Game().State().Current().input.Yaw});
        Loop().Post(hostsim::SetFlip{flip});
        Loop().Tick();
        return plugin.capturedInput.Load().Pitch;
    };
    EXPECT_EQ(tick(-0.5f, true), -0.5f);
    EXPECT_EQ(tick(0.7f, false), -0.5f) << "flip spent: frozen";
    // A second frozen tick with another pitch: a sampler that merely lagged one tick behind would
    // give 0.7 here.
    EXPECT_EQ(tick(0.9f, false), -0.5f);
    EXPECT_EQ(tick(0.3f, true), 0.3f) << "flip back";
    // The held value is the last one copied while the flip was there, 0.3, and not the -0.5 of the
    // first freeze.
    EXPECT_EQ(tick(0.1f, false), 0.3f);
    // The flip stays spent, so the next tick copies 0.2 because of the option alone.
    plugin.freezeWithoutFlip = false;
    EXPECT_EQ(tick(0.2f, false), 0.2f) << "option off";
}

}  // namespace
