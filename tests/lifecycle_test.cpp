// The module's lifetime: the order in which the plugin object, its pictures and the host's objects
// go, read from the stand-in's release record; and many load and unload cycles of the real module,
// each one doing what a session does, with a settings-button callback still queued at the unload.
// Under AddressSanitizer the cycles also prove no leak and no use after free; here they check the
// process does not grow.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bakkesmod/wrappers/GameWrapper.h"
#include "bakkesmod/wrappers/cvarmanagerwrapper.h"

#include "InputCompass/InputCompass.h"
#include "host/ModuleLoader.h"
#include "support/Bounded.h"
#include "support/TestSupport.h"

namespace {

using Releases = std::vector<std::string>;

// The module driven by hand, as a host would: getPlugin, the two host objects filled in (owner
// tag 1, so the record names them "... 1"), onLoad. The test keeps no share of anything.
class ReleaseOrder : public ::testing::Test {
protected:
    void SetUp() override {
        game.ResetGame();
        game.Runtime().SetDataFolder(TEST_DATA_DIR);
        handle = dlopen(testsupport::ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        auto* getPlugin = reinterpret_cast<std::uintptr_t (*)()>(dlsym(handle, "getPlugin"));
        deleteMe = reinterpret_cast<void (*)()>(dlsym(handle, "deleteMe"));
        ASSERT_TRUE(getPlugin != nullptr && deleteMe != nullptr);
        plugin = reinterpret_cast<std::shared_ptr<BakkesMod::Plugin::BakkesModPlugin>*>(getPlugin())
                     ->get();
        plugin->cvarManager = std::make_shared<CVarManagerWrapper>(1);
        plugin->gameWrapper = std::make_shared<GameWrapper>(1);
        plugin->onLoad();
        ASSERT_TRUE(testsupport::Sdk().Releases().empty());
    }
    void TearDown() override {
        if (handle != nullptr) {
            Unload();
        }
        game.ResetGame();
    }
    // The tick hook is module code: it goes before the module does.
    void Unload() {
        game.Runtime().DropOwner(1);
        dlclose(handle);
        handle = nullptr;
    }

    const testsupport::KeptRecords records;
    hostsim::SimGame& game = hostsim::SimGame::Get();
    void* handle = nullptr;
    void (*deleteMe)() = nullptr;
    BakkesMod::Plugin::BakkesModPlugin* plugin = nullptr;
};

TEST_F(ReleaseOrder, ObjectGoesAtDeleteMeAndConsoleWithTheModule) {
    deleteMe();
    EXPECT_EQ(testsupport::Sdk().Releases(),
              (Releases{"ImageWrapper red-up-arrow.png", "ImageWrapper OctaneHitbox.png",
                        "GameWrapper 1"}))
        << "the object releases arrowImage, then hitboxImage, then gameWrapper; the module's "
           "share set by onLoad keeps the console";
    Unload();
    EXPECT_EQ(testsupport::Sdk().Releases().back(), "CVarManagerWrapper 1")
        << "module teardown releases the console";
}

TEST_F(ReleaseOrder, TeardownReleasesConsoleShareBeforeTheObject) {
    // The object now holds a second console, so the record tells the module's share (1) from
    // the object's own (2).
    plugin->cvarManager = std::make_shared<CVarManagerWrapper>(2);
    Unload();
    EXPECT_EQ(testsupport::Sdk().Releases(),
              (Releases{"CVarManagerWrapper 1", "ImageWrapper red-up-arrow.png",
                        "ImageWrapper OctaneHitbox.png", "GameWrapper 1", "CVarManagerWrapper 2"}))
        << "teardown releases moduleCvarManager first, then the object the singleton still "
           "holds (its pictures, gameWrapper, then cvarManager)";
}

// A settings-button callback still queued when the object goes, the module staying loaded (a
// host that runs a module's callbacks after deleteMe). The callback holds no share: the object
// goes at deleteMe all the same. Run after that, it must notice and send nothing; under
// AddressSanitizer a callback that used the object would be a use after free. The same press
// with the object alive sends the toggle once, so the press did queue a working callback. The
// window, open when the object goes, goes with it.
TEST(LateCallback, RunAfterDeleteMeSendsNothing) {
    struct Case {
        const char* name;
        bool destroyFirst;
        std::size_t commands;
    };
    const Case cases[] = {
        {"object alive", false, 1},
        {"object destroyed, module loaded", true, 0},
    };
    const testsupport::KeptRecords records;
    hostsim::SimGame& game = hostsim::SimGame::Get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // deleteMe and the unload wait for any callback still inside the plugin's liveness token.
        const testsupport::GiveUpAfter guard(testsupport::kStepBound,
                                             "the object to go at deleteMe or at the unload");
        hostsim::Host host(testsupport::Parts());
        hostsim::LoadedModule* module = testsupport::LoadWithSettingsShown(host);
        ASSERT_NE(module, nullptr);
        host.RunFrame();
        testsupport::PressSettingsButton(host, [&] { host.RunFrame(); });
        ASSERT_EQ(game.Runtime().QueuedCount(), 1u) << "the press queued the toggle callback";

        if (c.destroyFirst) {
            ASSERT_TRUE(host.RunCommand("togglemenu InputCompass"));
            ASSERT_TRUE(module->windowOpen);
            hostsim::ModuleLoader::DestroyPlugin(hostsim::SimGame::Get().Runtime(), *module);
            // Its window went with the object: the host counts it open no more, nor finds it.
            EXPECT_FALSE(module->windowOpen)
                << "the destroyed plugin's window still counts as open";
            host.ClearLog();
            EXPECT_FALSE(host.RunCommand("togglemenu InputCompass"));
            const Releases released = testsupport::Sdk().Releases();
            ASSERT_GE(released.size(), 2u) << "deleteMe destroyed nothing";
            EXPECT_EQ(Releases(released.begin(), released.begin() + 2),
                      (Releases{"ImageWrapper red-up-arrow.png", "ImageWrapper OctaneHitbox.png"}))
                << "the object went at deleteMe although its callback was queued: the callback "
                   "holds no share of it";
            EXPECT_EQ(game.Runtime().QueuedCount(), 1u) << "the callback is still queued";
        }
        host.ClearLog();
        EXPECT_EQ(host.RunQueuedCallbacks(), 1u) << "the host ran the queued callback";
        EXPECT_EQ(host.FrameCommands().size(), c.commands)
            << "a callback sends the toggle only while its object lives";
        EXPECT_TRUE(host.Log().empty()) << "nothing reached the console";
        host.Unload(module);
    }
    game.ResetGame();
}

// Resident set size in bytes, from /proc.
long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

TEST(Lifecycle, ThousandCyclesLeaveNothingBehind) {
    hostsim::SimGame& game = hostsim::SimGame::Get();
    game.ResetGame();
    game.Runtime().SetDataFolder(TEST_DATA_DIR);
    hostsim::Host host(testsupport::Parts());
    host.SetStatusShown(false);
    host.SetSettingsShown(true);
    const auto loop = hostsim::MakeInlineGameLoop(host);

    constexpr int kCycles = 1000;
    long residentAt100 = 0;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        const auto loaded = host.Load(testsupport::ModulePath());
        ASSERT_TRUE(loaded) << loaded.Why();
        hostsim::LoadedModule* module = loaded.Value();
        ASSERT_TRUE(host.RunCommand("togglemenu InputCompass"));
        loop->Post(hostsim::SetStick{0.0f, cycle % 2 == 0 ? 1.0f : -1.0f});
        for (int frame = 0; frame < 3; ++frame) {
            host.RunFrame();
        }

        // Press the settings button; its callback is queued when the module goes.
        testsupport::PressSettingsButton(host, [&] { host.RunFrame(); });
        ASSERT_EQ(game.Runtime().QueuedCount(), 1u) << "cycle " << cycle;

        {
            const testsupport::GiveUpAfter guard(testsupport::kStepBound,
                                                 "the module to unload, its callback queued");
            host.Unload(module);
        }
        ASSERT_EQ(game.Runtime().QueuedCount(), 0u);
        ASSERT_EQ(game.Textures().Live(), 0u);
        ASSERT_EQ(game.Runtime().HookCount(hostsim::kViewportTickEvent), 0u);
        host.RunFrame();
        if (cycle == 100) {
            residentAt100 = ResidentBytes();
        }
    }
    const long growth = ResidentBytes() - residentAt100;
    std::printf("resident after 100 cycles: %ld KiB, after %d: %ld KiB (growth %ld KiB)\n",
                residentAt100 / 1024, kCycles, (residentAt100 + growth) / 1024, growth / 1024);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory in quarantine, so the resident size grows regardless;
    // there, LeakSanitizer's report at exit is the check.
    (void)growth;
#else
    // A leak of even one picture per cycle (about 600 KiB each) would show many times over.
    EXPECT_LT(growth, 4L * 1024 * 1024);
#endif
    game.ResetGame();
}

}  // namespace
