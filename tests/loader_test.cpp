// Loading and unloading modules through the host, and what the loader refuses.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "InputCompass/InputCompass.h"
#include "bakkesmod/wrappers/CVarManagerWrapper.h"
#include "bakkesmod/wrappers/GameWrapper.h"
#include "support/TestSupport.h"

namespace {

using hostsim::LoadStatus;

struct Refusal {
    const char* fixture;
    LoadStatus status;
    std::string reason;
};

class LoaderRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(LoaderRefuses, NamesFileAndReasonAndNeverCallsIn) {
    const Refusal& row = GetParam();
    const std::string path =
        row.fixture[0] == '/' ? row.fixture : testsupport::FixturePath(row.fixture);
    const hostsim::LoadResult result = hostsim::ModuleLoader::Load(path);
    ASSERT_FALSE(result) << "a refused module gave a module";
    EXPECT_EQ(result.Why().status, row.status);
    EXPECT_NE(result.Why().message.find(path), std::string::npos) << result.Why().message;
    EXPECT_NE(result.Why().message.find(row.reason), std::string::npos) << result.Why().message;
    // The loader closed what it opened: the module is no longer mapped.
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Modules, LoaderRefuses,
    ::testing::Values(
        Refusal{"NoDescriptorModule", LoadStatus::NoDescriptor, "no plugin descriptor"},
        Refusal{"WrongApiModule", LoadStatus::WrongApi, "plugin API 94"},
        Refusal{"NewerApiModule", LoadStatus::WrongApi,
                "built for plugin API " + std::to_string(hostsim::ModuleLoader::kApiVersion + 1) +
                    ", this host speaks " + std::to_string(hostsim::ModuleLoader::kApiVersion)},
        Refusal{"NullCreateModule", LoadStatus::NoPlugin, "its descriptor has no create function"},
        Refusal{"NullDestroyModule", LoadStatus::NoPlugin,
                "its descriptor has no destroy function"},
        Refusal{"UnresolvedSymbolModule", LoadStatus::CannotOpen,
                "undefined symbol: hostsim_fixture_defined_nowhere"},
        Refusal{"/nonexistent/InputCompass.so", LoadStatus::CannotOpen, "No such file"}));

TEST(Loader, LoadsRunsAndUnloadsCleanly) {
    hostsim::SimGame& game = hostsim::SimGame::Get();
    game.ResetGame();
    {
        hostsim::Host host;
        const auto loaded = host.Load(testsupport::ModulePath());
        ASSERT_TRUE(loaded) << loaded.Why();
        hostsim::LoadedModule* module = loaded.Value();
        EXPECT_NE(module->Window(), nullptr);
        EXPECT_NE(module->Settings(), nullptr);
        EXPECT_EQ(module->MenuName(), "InputCompass");
        EXPECT_EQ(game.HookCount(hostsim::kViewportTickEvent), 1u);
        EXPECT_EQ(game.LiveTextures(), 2u);

        ASSERT_TRUE(host.RunCommand("togglemenu InputCompass"));
        host.SetSettingsShown(true);
        for (int i = 0; i < 3; ++i) {
            host.RunFrame();
        }
        host.Unload(module);
        EXPECT_TRUE(host.Modules().empty());
        EXPECT_EQ(game.HookCount(hostsim::kViewportTickEvent), 0u);
        EXPECT_EQ(game.LiveTextures(), 0u) << "the plugin object and its pictures are gone";
        EXPECT_EQ(dlopen(testsupport::ModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "module closed";
        // Frames after the unload draw nothing of the plugin.
        host.RunFrame();
    }
    game.ResetGame();
}

// The console answers the toggle command and reports the rest.
class ConsoleTest : public testsupport::HostFixture {};

TEST_F(ConsoleTest, ToggleMenuAndUnknownCommands) {
    EXPECT_TRUE(host->RunCommand("togglemenu InputCompass"));
    EXPECT_TRUE(Plugin().windowOpen);
    EXPECT_TRUE(host->RunCommand("  togglemenu   InputCompass  "));
    EXPECT_FALSE(Plugin().windowOpen);

    host->ClearLog();
    EXPECT_FALSE(host->RunCommand("togglemenu Nobody"));
    EXPECT_FALSE(host->RunCommand("jump now"));
    ASSERT_EQ(host->Log().size(), 2u);
    EXPECT_NE(host->Log()[0].find("Nobody"), std::string::npos);
    EXPECT_NE(host->Log()[1].find("unknown command: \"jump now\""), std::string::npos);
}

TEST_F(ConsoleTest, ExecuteRunsAtNextFrameAndUnloadDropsQueued) {
    int ran = 0;
    std::shared_ptr<GameWrapper> game = Plugin().gameWrapper;
    game->Execute([&ran](GameWrapper*) { ++ran; });
    EXPECT_EQ(ran, 0);
    host->RunFrame();
    EXPECT_EQ(ran, 1);
    host->RunFrame();
    EXPECT_EQ(ran, 1) << "once";

    game->Execute([&ran](GameWrapper*) { ++ran; });
    host->Unload(module);
    module = nullptr;
    EXPECT_EQ(Game().QueuedCount(), 0u);
    host->RunFrame();
    EXPECT_EQ(ran, 1);
}

}  // namespace
