// Many load and unload cycles of the real module, each one doing what a session does, with a
// settings-button callback still queued at the unload. Under AddressSanitizer this also proves no
// leak and no use after free; here it checks the process does not grow.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "InputCompass/InputCompass.h"
#include "support/TestSupport.h"

namespace {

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
    game.SetDataFolder(TEST_DATA_DIR);
    hostsim::Host host;
    host.SetStatusShown(false);
    host.SetSettingsShown(true);

    constexpr int kCycles = 1000;
    long residentAt100 = 0;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        std::string message;
        hostsim::LoadedModule* module = host.Load(testsupport::ModulePath(), &message);
        ASSERT_NE(module, nullptr) << message;
        ASSERT_TRUE(host.RunCommand("togglemenu InputCompass"));
        game.input.Yaw = cycle % 2 == 0 ? 1.0f : -1.0f;
        for (int frame = 0; frame < 3; ++frame) {
            host.RunFrame();
        }

        // Press the settings button; its callback is queued when the module goes.
        const ImVec2 button = testsupport::SettingsPoint(host, testsupport::SettingsRow::Button);
        host.Input().mouseX = button.x;
        host.Input().mouseY = button.y;
        host.Input().mouseDown = true;
        host.RunFrame();
        host.Input().mouseDown = false;
        host.RunFrame();
        ASSERT_EQ(game.QueuedCount(), 1u) << "cycle " << cycle;

        host.Unload(module);
        ASSERT_EQ(game.QueuedCount(), 0u);
        ASSERT_EQ(game.LiveTextures(), 0u);
        ASSERT_EQ(game.HookCount(hostsim::kViewportTickEvent), 0u);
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
