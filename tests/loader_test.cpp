// Loading and unloading modules through the host, and what the loader refuses.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "InputCompass/InputCompass.h"
#include "bakkesmod/wrappers/GameWrapper.h"
#include "bakkesmod/wrappers/cvarmanagerwrapper.h"
#include "host/ImGuiContextScope.h"
#include "outputs/FrameDump.h"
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
    const hostsim::LoadResult result =
        hostsim::ModuleLoader::Load(hostsim::SimGame::Get().Runtime(), path);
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
        Refusal{"NoPluginObjectModule", LoadStatus::NoPlugin,
                "its create function gave no plugin object"},
        Refusal{"UnresolvedSymbolModule", LoadStatus::CannotOpen,
                "undefined symbol: hostsim_fixture_defined_nowhere"},
        Refusal{"/nonexistent/InputCompass.so", LoadStatus::CannotOpen, "No such file"}),
    // Each case named by its fixture (a path by what it is), not by the bytes of the row.
    [](const ::testing::TestParamInfo<Refusal>& row) {
        return std::string(row.param.fixture[0] == '/' ? "MissingFile" : row.param.fixture);
    });

TEST(Loader, LoadsRunsAndUnloadsCleanly) {
    hostsim::SimGame& game = hostsim::SimGame::Get();
    game.ResetGame();
    {
        hostsim::Host host(testsupport::Parts());
        const auto loaded = host.Load(testsupport::ModulePath());
        ASSERT_TRUE(loaded) << loaded.Why();
        hostsim::LoadedModule* module = loaded.Value();
        EXPECT_NE(module->Window(), nullptr);
        EXPECT_NE(module->Settings(), nullptr);
        EXPECT_EQ(module->MenuName(), "InputCompass");
        EXPECT_EQ(game.Runtime().HookCount(hostsim::kViewportTickEvent), 1u);
        EXPECT_EQ(game.Textures().Live(), 2u);

        ASSERT_TRUE(host.RunCommand("togglemenu InputCompass"));
        host.SetSettingsShown(true);
        for (int i = 0; i < 3; ++i) {
            host.RunFrame();
        }
        host.Unload(module);
        EXPECT_TRUE(host.Modules().empty());
        EXPECT_EQ(game.Runtime().HookCount(hostsim::kViewportTickEvent), 0u);
        EXPECT_EQ(game.Textures().Live(), 0u) << "the plugin object and its pictures are gone";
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

// A command that ends in a line end runs as the same command without it: a plugin's "...\r\n",
// or a line that ends in CR alone (a file written with CR CR LF line ends).
TEST_F(ConsoleTest, ACommandEndingInALineEndRuns) {
    for (const char* line : {"togglemenu InputCompass\r\n", "togglemenu InputCompass\r",
                             "togglemenu InputCompass\r\r", "togglemenu InputCompass\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(line)));
        host->ClearLog();
        const bool open = Plugin().windowOpen;
        EXPECT_TRUE(host->RunCommand(line));
        EXPECT_NE(Plugin().windowOpen, open) << "the toggle did not run";
        EXPECT_TRUE(host->Log().empty()) << host->Log().front();
    }
    // As the plugin sends it, through its console.
    host->ClearLog();
    const bool open = Plugin().windowOpen;
    Plugin().cvarManager->executeCommand("togglemenu InputCompass\r\n", false);
    EXPECT_NE(Plugin().windowOpen, open) << "the plugin's toggle did not run";
    EXPECT_TRUE(host->Log().empty()) << host->Log().front();
}

// The console keeps the last kConsoleScrollback lines: past the bound, the oldest go first, so a
// long run's log stays bounded.
TEST_F(ConsoleTest, TheLogKeepsTheLastLinesOnly) {
    host->ClearLog();
    constexpr std::size_t kMore = 5;
    for (std::size_t i = 0; i < hostsim::kConsoleScrollback + kMore; ++i) {
        host->RunCommand("line" + std::to_string(i));
    }
    ASSERT_EQ(host->Log().size(), hostsim::kConsoleScrollback);
    EXPECT_EQ(host->Log().front(), "unknown command: \"line" + std::to_string(kMore) + "\"")
        << "the oldest lines go first";
    EXPECT_EQ(
        host->Log().back(),
        "unknown command: \"line" + std::to_string(hostsim::kConsoleScrollback + kMore - 1) + "\"")
        << "the newest line is kept";
}

// A frame's commands are those the plugin sent, in the order sent, each with the flag it passed.
TEST_F(ConsoleTest, FrameCommandsKeepTheOrderAndTheFlagSent) {
    host->RunFrame();
    Plugin().cvarManager->executeCommand("first one", false);
    Plugin().cvarManager->executeCommand("second one", true);
    Plugin().cvarManager->executeCommand("third one", false);
    const std::vector<hostsim::SentCommand>& sent = host->FrameCommands();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].text, "first one");
    EXPECT_EQ(sent[1].text, "second one");
    EXPECT_EQ(sent[2].text, "third one");
    EXPECT_FALSE(sent[0].log);
    EXPECT_TRUE(sent[1].log);
    EXPECT_FALSE(sent[2].log);
    const hostsim::DumpedFrame frame = hostsim::CaptureFrame(*host);
    EXPECT_EQ(frame.commands, (std::vector<std::string>{"first one", "second one", "third one"}));
    host->RunFrame();
    EXPECT_TRUE(host->FrameCommands().empty()) << "the next frame starts with none";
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
    EXPECT_EQ(Game().Runtime().QueuedCount(), 0u);
    host->RunFrame();
    EXPECT_EQ(ran, 1);
}

// Two modules that failed in one tick, one dropped before the other (the host unloads them one at a
// time, and a game thread may tick in between): the other is still failed, and its hook is skipped
// until it goes too.
class TwoModules : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("THROWING_MODULE_AT", "hook", 1);
        hostsim::SimGame::Get().ResetGame();
    }
    void TearDown() override {
        ::unsetenv("THROWING_MODULE_AT");
        hostsim::SimGame::Get().ResetGame();
    }
};

TEST_F(TwoModules, DroppingOneFailedModuleLeavesTheOthersHooksSkipped) {
    const testsupport::TestDir dir("two-modules");
    hostsim::SimGame& game = hostsim::SimGame::Get();
    {
        hostsim::Host host(testsupport::Parts());
        std::vector<hostsim::LoadedModule*> modules;
        for (const char* name : {"First.so", "Second.so"}) {
            // Copies, so that each is a module of its own.
            std::filesystem::copy_file(testsupport::FixturePath("ThrowingModule"), dir / name);
            const auto loaded = host.Load(dir / name);
            ASSERT_TRUE(loaded) << loaded.Why();
            modules.push_back(loaded.Value());
        }
        testsupport::Sdk().ResetCounters();
        game.Runtime().FireEvent(hostsim::kViewportTickEvent);
        ASSERT_EQ(testsupport::Sdk().counters.isInFreeplay, 2) << "both hooks ran, and threw";
        for (hostsim::LoadedModule* dropped : modules) {
            SCOPED_TRACE(dropped->Path().filename().string() + " dropped");
            host.Unload(dropped);
            testsupport::Sdk().ResetCounters();
            game.Runtime().FireEvent(hostsim::kViewportTickEvent);
            EXPECT_EQ(testsupport::Sdk().counters.isInFreeplay, 0)
                << "a failed module's hook ran again";
        }
        EXPECT_TRUE(host.Modules().empty());
    }
}

}  // namespace

// A module that throws from a call the host makes while it is loaded: the frame still ends whole
// (the windows the module left open are closed, a window position it set for a window it never
// began goes unused, nothing it pushed stays pushed), the module fails with the call and the
// exception's text, and it is unloaded cleanly: no hook, no queued callback, the host objects
// released, the module closed. Drawing calls throw also from inside a window begun again while
// open (its own, or the host's settings page) and from inside a popup nested in a popup.
struct ThrowAt {
    const char* at;      // THROWING_MODULE_AT
    const char* inside;  // THROWING_MODULE_INSIDE, or null
};

// Named by what it is, not by its bytes (in ctest's names of the cases too).
void PrintTo(const ThrowAt& row, std::ostream* out) {
    *out << row.at << (row.inside != nullptr ? std::string(" inside ") + row.inside : "");
}

class ModuleThatThrows : public ::testing::TestWithParam<ThrowAt> {
protected:
    void SetUp() override {
        ::setenv("THROWING_MODULE_AT", GetParam().at, 1);
        if (GetParam().inside != nullptr) {
            ::setenv("THROWING_MODULE_INSIDE", GetParam().inside, 1);
        }
    }
    void TearDown() override {
        ::unsetenv("THROWING_MODULE_AT");
        ::unsetenv("THROWING_MODULE_INSIDE");
        hostsim::SimGame::Get().ResetGame();
    }
};

namespace {
// The colours the fixture pushes (red, green, blue, cyan), whatever the alpha it is drawn with.
bool IsAFixtureColour(ImU32 colour) {
    switch (colour & ~IM_COL32_A_MASK) {
        case IM_COL32(255, 0, 0, 0):
        case IM_COL32(0, 255, 0, 0):
        case IM_COL32(0, 0, 255, 0):
        case IM_COL32(0, 255, 255, 0):
            return true;
        default:
            return false;
    }
}
}  // namespace

TEST_P(ModuleThatThrows, FailsTheModuleEndsTheFrameAndUnloadsIt) {
    const std::string at = GetParam().at;
    const std::string path = testsupport::FixturePath("ThrowingModule");
    const testsupport::KeptRecords records;
    hostsim::SimGame& game = hostsim::SimGame::Get();
    game.ResetGame();
    hostsim::Host host(testsupport::Parts());
    host.SetStatusShown(false);
    const auto loaded = host.Load(path);
    ASSERT_TRUE(loaded) << loaded.Why();
    const std::uintptr_t owner = loaded.Value()->Owner();
    host.SetSettingsShown(true);
    host.RunCommand("togglemenu ThrowingModule");
    if (at == "OnOpen") {
        // Failed, and not yet unloaded: its hook is not called again.
        EXPECT_FALSE(host.ModuleFailure().empty());
        testsupport::Sdk().ResetCounters();
        hostsim::SimGame::Get().Runtime().FireEvent(hostsim::kViewportTickEvent);
        EXPECT_EQ(testsupport::Sdk().counters.isInFreeplay, 0) << "a failed module's hook ran";
    }
    // The frame it failed in, and the frames after, are whole: the host's settings page where and
    // as the host puts it (not the size the module asked for a next window it never began),
    // the module's window gone. A module failed in a console command goes at the next frame's
    // start; one failed in a frame is called no more.
    int failedIn = 0;
    for (int frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        host.RunFrame();
        if (failedIn == 0 && !host.ModuleFailure().empty()) {
            failedIn = frame;
        }
        const hostsim::DumpedFrame drawn = hostsim::CaptureFrame(host);
        const hostsim::DumpedWindow* page =
            hostsim::FindWindow(drawn, hostsim::kSettingsWindowName);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->pos.x, 420.0f);
        EXPECT_EQ(page->pos.y, 50.0f);
        EXPECT_EQ(page->size.y, 320.0f) << "the page took what the module set for its next window";
        if (failedIn != 0 && frame > failedIn) {
            EXPECT_EQ(hostsim::FindWindow(drawn, "ThrowingModule"), nullptr);
            // A colour the module left pushed would colour the host's windows from then on.
            for (const hostsim::DumpedWindow& window : drawn.windows) {
                for (const hostsim::DumpedDraw& draw : window.draws) {
                    EXPECT_EQ(
                        std::count_if(draw.vertices.begin(), draw.vertices.end(),
                                      [](const ImDrawVert& v) { return IsAFixtureColour(v.col); }),
                        0)
                        << window.name << " is drawn in a colour the module pushed";
                }
            }
        }
    }
    EXPECT_NE(failedIn, 0);
    const std::string failure = host.ModuleFailure();
    EXPECT_EQ(failure.rfind("plugin module " + path + " failed: ", 0), 0u) << failure;
    EXPECT_NE(failure.find(at == "hook" ? "its hook of " + std::string(hostsim::kViewportTickEvent)
                           : at == "callback" ? std::string("a callback it handed to Execute")
                                              : "its " + at),
              std::string::npos)
        << failure;
    EXPECT_NE(failure.find("threw: thrown from " + at), std::string::npos) << failure;
    ASSERT_FALSE(host.Log().empty());
    EXPECT_EQ(std::count(host.Log().begin(), host.Log().end(), failure), 1)
        << "the console log has it, once";

    EXPECT_TRUE(host.Modules().empty()) << "the failed module is still loaded";
    EXPECT_EQ(game.Runtime().HookCount(hostsim::kViewportTickEvent), 0u);
    EXPECT_EQ(game.Runtime().QueuedCount(), 0u);
    const std::vector<std::string> releases = testsupport::Sdk().Releases();
    for (const char* object : {"GameWrapper ", "CVarManagerWrapper "}) {
        EXPECT_NE(std::find(releases.begin(), releases.end(), object + std::to_string(owner)),
                  releases.end())
            << object << "not released";
    }
    void* const stillMapped = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(stillMapped, nullptr) << "module still mapped";
    if (stillMapped != nullptr) {
        dlclose(stillMapped);
    }

    // The next module may take the same owner tag: nothing of the failure stays with it.
    ::unsetenv("THROWING_MODULE_AT");
    const auto again = host.Load(path);
    ASSERT_TRUE(again) << again.Why();
    testsupport::Sdk().ResetCounters();
    host.RunFrame();
    EXPECT_EQ(testsupport::Sdk().counters.isInFreeplay, 1)
        << "the module loaded next is not ticked";
}

namespace {
// Each case named by its call, and by where it throws from inside it.
std::string ThrowAtName(const ::testing::TestParamInfo<ThrowAt>& row) {
    return std::string(row.param.at) +
           (row.param.inside != nullptr ? std::string("_") + row.param.inside : "");
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Calls, ModuleThatThrows,
    ::testing::Values(ThrowAt{"Render", nullptr}, ThrowAt{"RenderSettings", nullptr},
                      ThrowAt{"SetImGuiContext", nullptr}, ThrowAt{"OnOpen", nullptr},
                      ThrowAt{"hook", nullptr}, ThrowAt{"callback", nullptr},
                      ThrowAt{"Render", "reopened"}, ThrowAt{"RenderSettings", "reopened"},
                      ThrowAt{"Render", "popups"}, ThrowAt{"RenderSettings", "popups"}),
    ThrowAtName);

// A module that throws from its settings, loaded before another: the page goes on, in the same
// frame, with the next module's settings, drawn whole, from the page as the host's Begin left it.
class ModuleThatThrowsInSettings : public ModuleThatThrows {};

TEST_P(ModuleThatThrowsInSettings, TheNextModulesSettingsAreDrawnInTheSameFrame) {
    hostsim::SimGame& game = hostsim::SimGame::Get();
    game.ResetGame();
    game.Runtime().SetDataFolder(TEST_DATA_DIR);
    hostsim::Host host(testsupport::Parts());
    host.SetStatusShown(false);
    host.SetSettingsShown(true);
    for (const std::string& path :
         {testsupport::FixturePath("ThrowingModule"), testsupport::ModulePath()}) {
        const auto loaded = host.Load(path);
        ASSERT_TRUE(loaded) << loaded.Why();
    }
    host.RunFrame();
    EXPECT_NE(host.ModuleFailure().find("its RenderSettings threw"), std::string::npos)
        << host.ModuleFailure();
    ASSERT_EQ(host.Modules().size(), 1u) << "the failed module stayed, or the other went";
    const hostsim::DumpedFrame drawn = hostsim::CaptureFrame(host);
    const hostsim::DumpedWindow* page = hostsim::FindWindow(drawn, hostsim::kSettingsWindowName);
    ASSERT_NE(page, nullptr);
    const hostsim::ImGuiContextScope current(host.Context());
    namespace settings = testsupport::settings;
    for (const char* label :
         {settings::kButton, settings::kCheckbox, settings::kOverlayX, settings::kOverlayY,
          settings::kArrowX, settings::kArrowY, settings::kArrowWidth, settings::kArrowHeight}) {
        EXPECT_TRUE(testsupport::FindText(*page, *ImGui::GetFont(), label).has_value())
            << "\"" << label << "\" is not on the page";
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, ModuleThatThrowsInSettings,
                         ::testing::Values(ThrowAt{"RenderSettings", nullptr},
                                           ThrowAt{"RenderSettings", "reopened"},
                                           ThrowAt{"RenderSettings", "popups"}),
                         ThrowAtName);
