// The simulated game's root: what a fresh game (SimGame::ResetGame) forgets of the last run, and
// what it keeps because the host set it up once for the whole process.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "pluginsdk/SimGame.h"
#include "support/TestSupport.h"

namespace {

TEST(FreshGame, ForgetsTheLastRunAndKeepsTheHostsSetUp) {
    hostsim::SimGame& game = hostsim::SimGame::Get();
    hostsim::PluginRuntime& runtime = game.Runtime();
    game.ResetGame();
    const std::filesystem::path folder = runtime.DataFolder();
    const std::string event = "Function Test.FreshGame";
    // Two owners of the last run that were never unloaded: one hooked and queued a callback, the
    // other threw from its hook and is marked failed, its fault not taken.
    int ran = 0;
    const int tags[2] = {};
    const auto left = reinterpret_cast<std::uintptr_t>(&tags[0]);
    const auto failed = reinterpret_cast<std::uintptr_t>(&tags[1]);
    runtime.HookEvent(left, event, [&](std::string) { ++ran; });
    runtime.HookEvent(failed, event, [](std::string) { throw std::runtime_error("thrown"); });
    runtime.FireEvent(event);
    runtime.Execute(left, nullptr, [&](GameWrapper*) { ++ran; });
    game.State().Apply(hostsim::SetMode{hostsim::GameMode::Match});
    game.State().Apply(hostsim::SetStick{0.5f, -0.5f});
    testsupport::Sdk().counters.getInput = 3;
    runtime.SetDataFolder("fresh-game-data");
    game.Textures().SetMissingTexture(hostsim::MissingTexture::Null);

    game.ResetGame();
    EXPECT_EQ(runtime.HookCount(event), 0u) << "the last run's hooks stay";
    EXPECT_EQ(runtime.QueuedCount(), 0u) << "the last run's queued callbacks stay";
    EXPECT_TRUE(runtime.TakeFaults().empty()) << "the last run's fault stays";
    const hostsim::GameState state = game.State().Copy();
    EXPECT_EQ(state.mode, hostsim::GameMode::Freeplay);
    EXPECT_EQ(state.input.Pitch, 0.0f);
    EXPECT_EQ(testsupport::Sdk().counters.getInput, 0) << "the observer is not told";
    // The owner that failed is not failed in the new game: its next hook runs.
    int after = 0;
    runtime.HookEvent(failed, event, [&](std::string) { ++after; });
    runtime.FireEvent(event);
    EXPECT_EQ(after, 1) << "an owner that failed in the last run is still skipped";
    EXPECT_EQ(ran, 1) << "only the first tick of the last run ran its hook";
    // What the host set up stays.
    EXPECT_EQ(runtime.DataFolder(), std::filesystem::path("fresh-game-data"));
    EXPECT_EQ(game.Textures().GetMissingTexture(), hostsim::MissingTexture::Null);

    runtime.SetDataFolder(folder);
    game.Textures().SetMissingTexture(hostsim::MissingTexture::Clear);
    game.ResetGame();
}

}  // namespace
