// The plugin module as hostsim render loads it, run as a child process: the module argument as a
// path, each module the loader refuses (exit 1, one message), and a module that throws from any
// call into it (exit 1, unloaded as far as it got, never a terminate).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>
#include "bakkesmod/plugin/bakkesmodplugin.h"

#include "support/HostsimRun.h"

namespace {

namespace fs = std::filesystem;
using testsupport::HostsimRun;
using testsupport::NoPixelsRun;
using testsupport::Outcome;

TEST_F(NoPixelsRun, TheModuleArgumentIsAPath) {
    const fs::path here = dir / "here";
    fs::create_directories(here);
    fs::copy_file(HOSTSIM_DEFAULT_MODULE, here / "InputCompass.so");
    const fs::path trace = WriteFile("t.trace", "frames 1\n");
    struct Case {
        const char* module;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"InputCompass.so", 0, ""},
        // A system library by bare name: a path in this folder, which has none.
        {"libz.so.1", 1, "cannot load plugin module libz.so.1: ./libz.so.1: cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        const Outcome run =
            Hostsim({.args = {"render", "--trace", trace.string(), "--no-pixels", "--dump",
                              (dir / "d.jsonl").string(), "--module", c.module},
                     .cwd = here});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        if (c.status != 0) {
            const auto first = run.err.find("cannot load plugin module");
            EXPECT_EQ(run.err.find("cannot load plugin module", first + 1), std::string::npos)
                << "the load error is printed once\n"
                << run.err;
        }
    }
}

// Each module a host refuses: exit 1, one message naming the file and the reason, nothing
// written.
TEST_F(HostsimRun, RefusedModulesExitOneNamingTheFileAndTheReason) {
    const fs::path trace = WriteFile("t.trace", "console togglemenu InputCompass\nframes 1\n");
    const std::string api = std::to_string(BAKKESMOD_PLUGIN_API_VERSION);
    const std::string newer = std::to_string(BAKKESMOD_PLUGIN_API_VERSION + 1);
    struct Case {
        const char* fixture;
        std::string reason;
    };
    const Case cases[] = {
        {"NoDescriptorModule", "it exports no plugin descriptor (exports)"},
        {"WrongApiModule", "it was built for plugin API 94, this host speaks " + api},
        {"NewerApiModule", "it was built for plugin API " + newer + ", this host speaks " + api},
        {"NullCreateModule", "its descriptor has no create function"},
        {"NullDestroyModule", "its descriptor has no destroy function"},
        {"UnresolvedSymbolModule", "undefined symbol: hostsim_fixture_defined_nowhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string module = testsupport::FixturePath(c.fixture);
        const fs::path out = dir / c.fixture;
        const Outcome run = Hostsim({.args = {"render", "--trace", trace.string(), "--out",
                                              out.string(), "--module", module}});
        EXPECT_EQ(run.status, 1) << run.err;
        const std::string refused = "hostsim: cannot load plugin module " + module + ": ";
        EXPECT_EQ(run.err.rfind(refused, 0), 0u) << "names the module first\n" << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "") << "nothing written";
        EXPECT_FALSE(fs::exists(out)) << "the output folder is made only once the module runs";
    }
}

// A module that lets an exception out of any call into it (a drawing call also from inside a window
// begun again while open, or a popup nested in a popup): exit 1 naming the module, the call and the
// exception's text, never a terminate or an abort; the module is unloaded as far as it got
// (onUnload only after an onLoad that returned, deleteMe always), and nothing is written.
TEST_F(HostsimRun, AModuleThatThrowsFailsWithExitOneAndIsUnloaded) {
    const std::string module = testsupport::FixturePath("ThrowingModule");
    const fs::path trace = WriteFile(
        "t.trace", "console togglemenu ThrowingModule\nsettings show\nframes 3\nsnapshot s\n");
    const std::string loadFailed = "hostsim: cannot load plugin module " + module + ": ";
    const std::string runFailed =
        "hostsim: " + trace.string() + ":3: plugin module " + module + " failed: ";
    struct Case {
        const char* at;
        bool threads;
        const char* kind;  // THROWING_MODULE_THROW
        std::string message;
        bool onUnloadRuns;
        // Only a failure at the unload, after the whole trace, comes after the snapshot.
        bool atUnload = false;
        const char* inside = nullptr;  // THROWING_MODULE_INSIDE
    };
    const Case cases[] = {
        {"getPlugin", false, nullptr,
         loadFailed + "its create function threw: thrown from getPlugin", false},
        {"onLoad", false, nullptr, loadFailed + "its onLoad threw: thrown from onLoad", false},
        {"GetMenuName", false, nullptr,
         loadFailed + "its GetMenuName threw: thrown from GetMenuName", true},
        {"OnOpen", false, nullptr,
         "hostsim: " + trace.string() + ":1: plugin module " + module +
             " failed: its OnOpen threw: thrown from OnOpen",
         true},
        {"SetImGuiContext", false, nullptr,
         runFailed + "its SetImGuiContext threw: thrown from SetImGuiContext", true},
        {"Render", false, nullptr, runFailed + "its Render threw: thrown from Render", true},
        {"Render", false, "int",
         runFailed + "its Render threw: an exception that is not a std::exception", true},
        {"Render", false, "escape", runFailed + "its Render threw: thrown from Render \\x1b[31m",
         true},
        {"RenderSettings", false, nullptr,
         runFailed + "its RenderSettings threw: thrown from RenderSettings", true},
        // Inside a window begun again while open, and inside a popup nested in a popup.
        {"Render", false, nullptr, runFailed + "its Render threw: thrown from Render", true, false,
         "reopened"},
        {"RenderSettings", false, nullptr,
         runFailed + "its RenderSettings threw: thrown from RenderSettings", true, false,
         "reopened"},
        {"Render", false, nullptr, runFailed + "its Render threw: thrown from Render", true, false,
         "popups"},
        {"RenderSettings", false, nullptr,
         runFailed + "its RenderSettings threw: thrown from RenderSettings", true, false, "popups"},
        {"hook", false, nullptr,
         runFailed + "its hook of Function Engine.GameViewportClient.Tick threw: thrown from hook",
         true},
        {"hook", true, nullptr,
         runFailed + "its hook of Function Engine.GameViewportClient.Tick threw: thrown from hook",
         true},
        {"callback", false, nullptr,
         runFailed + "a callback it handed to Execute threw: thrown from callback", true},
        {"callback", true, "int",
         runFailed + "a callback it handed to Execute threw: an exception that is not a "
                     "std::exception",
         true},
        {"onUnload", false, nullptr,
         "hostsim: plugin module " + module + " failed: its onUnload threw: thrown from onUnload",
         true, true},
        {"deleteMe", false, nullptr,
         "hostsim: plugin module " + module +
             " failed: its destroy function threw: thrown from deleteMe",
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.at) + (c.threads ? " --threads" : "") +
                     (c.kind != nullptr ? std::string(" ") + c.kind : std::string()) +
                     (c.inside != nullptr ? std::string(" inside ") + c.inside : std::string()));
        const fs::path out = dir / "out";
        fs::remove_all(out);
        std::vector<std::string> args = {"render",     "--trace",  trace.string(), "--out",
                                         out.string(), "--module", module};
        if (c.threads) {
            args.push_back("--threads");
        }
        std::vector<std::string> env = {std::string("THROWING_MODULE_AT=") + c.at};
        if (c.kind != nullptr) {
            env.push_back(std::string("THROWING_MODULE_THROW=") + c.kind);
        }
        if (c.inside != nullptr) {
            env.push_back(std::string("THROWING_MODULE_INSIDE=") + c.inside);
        }
        const Outcome run = Hostsim({.args = args, .env = env});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.message + "\n"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("ThrowingModule: deleteMe\n"), std::string::npos)
            << "the plugin was never destroyed\n"
            << run.err;
        EXPECT_EQ(run.err.find("ThrowingModule: onUnload\n") != std::string::npos, c.onUnloadRuns)
            << run.err;
        if (c.atUnload) {
            // The snapshot taken before is whole, and listed as such.
            EXPECT_EQ(run.out, (out / "s.png").string() + "\n");
        } else {
            EXPECT_EQ(run.out, "") << "no snapshot is listed: the run stopped before it";
            EXPECT_FALSE(fs::exists(out / "s.png"));
        }
    }
}

}  // namespace
