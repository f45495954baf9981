// The host console's plugin commands: `plugin unload NAME` and `plugin load NAME`, from a trace's
// `console` lines, typed, and sent by the plugin itself; each carried out at the next frame's
// start; and the lines the console refuses, naming why.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "InputCompass/InputCompass.h"
#include "bakkesmod/wrappers/cvarmanagerwrapper.h"
#include "host/Host.h"
#include "support/TestSupport.h"
#include "trace/TraceRunner.h"

namespace {

// Drives the host's `plugin load` and `plugin unload` commands and checks both when they act and
// what they log. Lines reach the host by a trace run through Run(), by RunCommand directly, or
// from the plugin's own cvarManager. An accepted line only leaves a request behind; StartFrame or
// RunFrame carries it out, so the tests compare Modules() before and after a frame. The simulated
// game is one object shared by the whole process, so it is reset before and after each test.
class PluginConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostsim::SimGame::Get().ResetGame();
        hostsim::SimGame::Get().Runtime().SetDataFolder(TEST_DATA_DIR);
        host.SetStatusShown(false);
        // Runs once for each frame a trace draws, so element i is the number of modules loaded at
        // frame i.
        hooks.frameDrawn = [this] { modulesAtFrame.push_back(host.Modules().size()); };
    }
    void TearDown() override {
        // Modules go before the game is reset, so a plugin unloads against the game state it was
        // loaded into.
        host.UnloadAll();
        hostsim::SimGame::Get().ResetGame();
    }

    // Returns "done" or the runner's message, so a failed comparison prints why the trace stopped.
    std::string Run(const std::string& text) {
        hostsim::TraceRunner runner(host, {testsupport::ModulePath(), false, 120.0}, hooks);
        const auto run = runner.Run(testsupport::TraceOf(text, "console.trace"));
        return run ? "done" : run.Why().message;
    }

    hostsim::Host host{testsupport::Parts()};
    hostsim::TraceRunHooks hooks;
    std::vector<std::size_t> modulesAtFrame;
};

TEST_F(PluginConsoleTest, ATraceUnloadsAndLoadsThePluginByName) {
    ASSERT_EQ(Run("console togglemenu InputCompass\nframes 1\n"
                  "console plugin unload InputCompass\nframes 2\n"
                  "console plugin load InputCompass\nframes 1\n"
                  "console togglemenu InputCompass\nframes 1\n"),
              "done");
    // One frame with the plugin, two after the unload, one after the load and one after the second
    // toggle: 1, then 0 0, then 1, then 1.
    EXPECT_EQ(modulesAtFrame, (std::vector<std::size_t>{1, 0, 0, 1, 1}))
        << "each command takes effect at the start of the next frame";
    ASSERT_EQ(host.Modules().size(), 1u);
    const InputCompass& plugin = testsupport::PluginOf(*host.Modules().front());
    // This is a new plugin object, so only the second togglemenu can have opened its window; the
    // first one went to the object since unloaded.
    EXPECT_TRUE(plugin.windowOpen) << "the loaded plugin's window opens by its menu name";
    EXPECT_TRUE(plugin.hitboxImage && plugin.arrowImage) << "the loaded plugin ran its onLoad";
    EXPECT_TRUE(host.Log().empty()) << host.Log().front();
}

TEST_F(PluginConsoleTest, RefusedLinesSayWhyAndChangeNothing) {
    ASSERT_TRUE(host.Load(testsupport::ModulePath()));
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"plugin", "plugin: no such command \"\" (plugin load NAME, plugin unload NAME)"},
        {"plugin reload InputCompass",
         "plugin: no such command \"reload\" (plugin load NAME, plugin unload NAME)"},
        {"plugin unload",
         "plugin unload: \"\" is not a plugin name (letters, digits, _ and -: the "
         "file name without its suffix)"},
        {"plugin load ../InputCompass",
         "plugin load: \"../InputCompass\" is not a plugin name "
         "(letters, digits, _ and -: the file name without its "
         "suffix)"},
        {"plugin load InputCompass.so",
         "plugin load: \"InputCompass.so\" is not a plugin name "
         "(letters, digits, _ and -: the file name without its "
         "suffix)"},
        {"plugin unload Other", "plugin unload: no plugin named \"Other\" is loaded"},
        {"plugin load InputCompass", "plugin load: \"InputCompass\" is already loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Cleared for each case, so the single entry counted below belongs to this line.
        host.ClearLog();
        EXPECT_FALSE(host.RunCommand(c.line));
        ASSERT_EQ(host.Log().size(), 1u);
        EXPECT_EQ(host.Log().front(), c.message);
    }
    // Requests act at a frame's start, so a refused line that had still been queued would show
    // here.
    host.StartFrame();
    EXPECT_EQ(host.Modules().size(), 1u) << "no refused line changed the modules";
}

TEST_F(PluginConsoleTest, EachLineIsCheckedAgainstTheOnesBeforeIt) {
    ASSERT_TRUE(host.Load(testsupport::ModulePath()));
    EXPECT_TRUE(host.RunCommand("plugin unload InputCompass"));
    // The module is still loaded at this point, so the refusal shows that waiting requests are
    // counted as well as loaded modules.
    EXPECT_FALSE(host.RunCommand("plugin unload InputCompass")) << "already asked to go";
    // Accepted although the plugin has not gone yet, because the waiting unload comes first.
    EXPECT_TRUE(host.RunCommand("plugin load InputCompass"));
    EXPECT_FALSE(host.RunCommand("plugin load InputCompass")) << "already asked to come back";
    host.StartFrame();
    ASSERT_EQ(host.Modules().size(), 1u);
    EXPECT_FALSE(testsupport::PluginOf(*host.Modules().front()).windowOpen);
}

TEST_F(PluginConsoleTest, APluginUnloadingItselfGoesAtTheNextFrame) {
    ASSERT_TRUE(host.Load(testsupport::ModulePath()));
    InputCompass& plugin = testsupport::PluginOf(*host.Modules().front());
    // Unloading at once would destroy the object whose call is still running.
    plugin.cvarManager->executeCommand("plugin unload InputCompass", true);
    EXPECT_EQ(host.Modules().size(), 1u) << "not while the plugin's call is in progress";
    // The plugin is destroyed in this frame, so the reference above must not be used after it.
    host.RunFrame();
    EXPECT_TRUE(host.Modules().empty());
}

TEST_F(PluginConsoleTest, AModuleThatCannotLoadIsNamedAndTheHostGoesOn) {
    // The plugin folder is the first module's: a second name there that is no module.
    const testsupport::TestDir dir("plugin-console");
    const std::filesystem::path module = dir / "InputCompass.so";
    std::filesystem::copy_file(testsupport::ModulePath(), module);
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the host opens the file.
    std::ofstream(dir / "Broken.so") << "not a module";
    ASSERT_TRUE(host.Load(module));
    // Accepted because the name is well formed and not loaded; the file's contents matter only
    // when the frame starts.
    ASSERT_TRUE(host.RunCommand("plugin load Broken"));
    host.ClearLog();
    host.StartFrame();
    ASSERT_EQ(host.Log().size(), 1u);
    EXPECT_NE(host.Log().front().find("Broken.so"), std::string::npos) << host.Log().front();
    EXPECT_EQ(host.Modules().size(), 1u) << "the loaded plugin stays";
    EXPECT_TRUE(host.ModuleFailure().empty()) << "a refused load is no failure of a module";
}

}  // namespace
