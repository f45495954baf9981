// The loop to the simulated game and the host's scoped sinks: every change crosses the loop once,
// in order, and reaches the game by the next tick (a pause or the loop's end included); a host's
// console and warning sinks last exactly as long as the host, whatever other hosts come and go.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "host/GameLoop.h"
#include "host/Host.h"
#include "pluginsdk/SimGame.h"
#include "support/TestSupport.h"

namespace {

using hostsim::GameChange;

// The kind and payload of a change, for comparing what the observer saw.
std::string Describe(const GameChange& change) {
    // The lambda is instantiated for each alternative of the variant, and `if constexpr` keeps
    // just the branch that fits, so a branch may use members the other alternatives lack.
    return std::visit(
        [](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, hostsim::SetMode>) {
                return std::string("mode ") + hostsim::ToString(c.mode);
            } else if constexpr (std::is_same_v<C, hostsim::SetCar>) {
                return std::string("car ") + hostsim::ToString(c.car);
            } else if constexpr (std::is_same_v<C, hostsim::SetFlip>) {
                return c.hasFlip ? "flip yes" : "flip no";
            } else if constexpr (std::is_same_v<C, hostsim::SetStick>) {
                // std::to_string writes six decimals, so SetStick{-1.0f, 0.75f} reads "stick
                // -1.000000 0.750000".
                return "stick " + std::to_string(c.vertical) + " " + std::to_string(c.horizontal);
            } else {
                // Whatever alternative is left must have an `input`, or this does not compile. The
                // throttle alone stands for the record: two inputs that differ only in pitch read
                // the same here.
                return "input " + std::to_string(c.input.Throttle);
            }
        },
        change);
}

// The parameter goes to MakeGameLoop as its second argument: false for the inline loop, true for
// the threaded one. Both have to pass the same tests.
class GameLoopTest : public ::testing::TestWithParam<bool> {
protected:
    // The simulated game is one object shared by the whole process, so it is reset on both sides
    // of a test; otherwise a mode or car set here would leak into the next.
    void SetUp() override { hostsim::SimGame::Get().ResetGame(); }
    void TearDown() override { hostsim::SimGame::Get().ResetGame(); }
};

TEST_P(GameLoopTest, EveryChangeIsSeenOnceInOrderAndReachesTheGame) {
    hostsim::Host host(testsupport::Parts());
    const auto loop = hostsim::MakeGameLoop(host, GetParam(), 2000.0);
    std::vector<std::string> seen;
    loop->SetObserver([&](const GameChange& change) { seen.push_back(Describe(change)); });

    // Pitch is set to 0.5 so that the later stick change has something to overwrite, and Throttle
    // to 0.25 so that it has something to leave alone.
    hostsim::InputRecord record{};
    record.Throttle = 0.25f;
    record.Pitch = 0.5f;
    // The order matters: the stick follows the whole record, so the final pitch is -1 and not 0.5.
    // Applied the other way round, the record would wipe out the stick.
    const std::vector<GameChange> changes = {
        hostsim::SetMode{hostsim::GameMode::Training},
        hostsim::SetCar{hostsim::CarPresence::Null},
        hostsim::SetFlip{false},
        hostsim::SetInput{record},
        hostsim::SetStick{-1.0f, 0.75f},
    };
    std::vector<std::string> expected;
    for (const GameChange& change : changes) {
        loop->Post(change);
        expected.push_back(Describe(change));
    }
    // The checks below do not wait, so even the threaded loop must have shown and applied all five
    // changes by the time Tick returns.
    loop->Tick();
    EXPECT_EQ(seen, expected) << "the observer missed, doubled or reordered a change";

    const hostsim::GameState state = loop->State();
    EXPECT_EQ(state.mode, hostsim::GameMode::Training);
    EXPECT_EQ(state.car, hostsim::CarPresence::Null);
    EXPECT_FALSE(state.hasFlip);
    EXPECT_EQ(state.input.Throttle, 0.25f) << "the stick change kept the rest of the record";
    EXPECT_EQ(state.input.Pitch, -1.0f) << "the stick change came after the whole record";
    EXPECT_EQ(state.input.Yaw, 0.75f);
}

TEST_P(GameLoopTest, ChangesPendingAtAPauseOrAtTheEndAreApplied) {
    hostsim::Host host(testsupport::Parts());
    auto loop = hostsim::MakeGameLoop(host, GetParam(), 50.0);
    loop->Post(hostsim::SetMode{hostsim::GameMode::Match});
    loop->Pause();
    // Read from the game itself and with no Tick before it, so the pause alone must have delivered
    // the change.
    EXPECT_EQ(hostsim::SimGame::Get().State().Copy().mode, hostsim::GameMode::Match)
        << "a change posted just before a pause was dropped";

    loop->Post(hostsim::SetFlip{false});
    EXPECT_FALSE(hostsim::SimGame::Get().State().Copy().hasFlip)
        << "paused, a change applies at once";
    loop->Resume();

    // Posted after Resume, so the change is not covered by the paused rule above; destroying the
    // loop has to deliver it before reset() returns.
    loop->Post(hostsim::SetCar{hostsim::CarPresence::Absent});
    loop.reset();
    EXPECT_EQ(hostsim::SimGame::Get().State().Copy().car, hostsim::CarPresence::Absent)
        << "a change posted just before the loop went was dropped";
}

// The generator names each run by its parameter, so a failure shows which of the two loops broke.
INSTANTIATE_TEST_SUITE_P(Loops, GameLoopTest, ::testing::Values(false, true),
                         [](const auto& row) { return row.param ? "Threaded" : "Inline"; });

// Where a warning and a plugin's command end up: the log of the host they reached.
bool Reached(const hostsim::Host& host, const std::string& text) {
    for (const std::string& line : host.Log()) {
        // A substring is enough: the log line may carry more than the warning's own text.
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(HostSinks, ASecondHostLeavesTheFirstConnectedWhenItGoes) {
    hostsim::SimGame& game = hostsim::SimGame::Get();
    // The inner block ends the second host while this one lives on, so the sinks must return to
    // the first rather than be cleared.
    hostsim::Host first(testsupport::Parts());
    {
        hostsim::Host second(testsupport::Parts());
        game.Runtime().Warn("to the second");
        EXPECT_TRUE(Reached(second, "to the second")) << "the newest host takes the warnings";
        EXPECT_FALSE(Reached(first, "to the second"));
    }
    game.Runtime().Warn("back to the first");
    EXPECT_TRUE(Reached(first, "back to the first"))
        << "the second host's end disconnected the first";
    game.Runtime().ExecuteCommand(1, "nosuchcommand", false);
    // Exactly one: the command sent after the second host went is the first host's only one,
    // neither lost nor delivered twice.
    EXPECT_EQ(first.FrameCommands().size(), 1u) << "a plugin's command no longer reaches the first";
}

TEST(HostSinks, HostsMayEndInAnyOrder) {
    hostsim::SimGame& game = hostsim::SimGame::Get();
    // Held by pointer so that the older host can go first, an order that plain locals, destroyed
    // in reverse, cannot give.
    auto first = std::make_unique<hostsim::Host>(testsupport::Parts());
    auto second = std::make_unique<hostsim::Host>(testsupport::Parts());
    first.reset();
    game.Runtime().Warn("after the first went");
    EXPECT_TRUE(Reached(*second, "after the first went"))
        << "the first host's end took the second's sinks";
    second.reset();
    // With no host left, a command is dropped with a warning to stderr; nothing dangles.
    testing::internal::CaptureStderr();
    // Both hosts are gone, so the runtime must not call a sink that belonged to either; it reports
    // the whole command text and drops it.
    game.Runtime().ExecuteCommand(1, "togglemenu x", false);
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_NE(stderrText.find("no console: command \"togglemenu x\" dropped"), std::string::npos)
        << stderrText;
}

}  // namespace
