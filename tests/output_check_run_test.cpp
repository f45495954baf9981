// hostsim's output check and module path where only a process of its own shows them: an output
// onto the program running or the SDK library it loaded, onto a library loaded after the check,
// a run that stops before its first picture, a module path that is a FIFO or a folder, and play's
// outputs (refused before its window). Every run is a child process through the shell, on copies
// in a folder of the test's own: a check that let a write through would replace the copy, never
// the build's own files. The check alone is output_check_test.cpp's; render's outputs against its
// inputs, in process, render_output_check_test.cpp's.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunShell;
using testsupport::Slurp;

// A shell word of one of our own paths.
std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

class OutputCheckRun : public ::testing::Test {
protected:
    OutputCheckRun() : dir("output-check-run") {
        std::ofstream(dir / "t.trace") << "console togglemenu InputCompass\nframes 2\n";
    }

    // hostsim run from `cwd` (the test's folder when empty) with `args`, after `prefix`
    // (environment settings or another program).
    testsupport::ShellRun Run(const std::string& args, const fs::path& program = HOSTSIM_EXE,
                              const std::string& prefix = "") {
        return RunShell("cd " + Quoted(dir.Path()) + " && " + prefix + Quoted(program) + " " + args,
                        dir.Path());
    }

    testsupport::TestDir dir;
};

// The program running and the SDK library it has loaded are refused as outputs with status 2,
// before anything runs, and stay as they were: a copy of hostsim run from its own folder, and a
// copy of the SDK library that the copy loads instead of the build's.
TEST_F(OutputCheckRun, TheProgramAndItsLibrariesAreNoOutputs) {
    const fs::path program = dir / "hostsim";
    fs::copy_file(HOSTSIM_EXE, program);
    fs::create_hard_link(program, dir / "hard-link-of-hostsim");
    fs::create_directories(dir / "lib");
    const fs::path sdk = dir / "lib" / "libpluginsdk.so";
    fs::copy_file(fs::path(HOSTSIM_EXE).parent_path() / "libpluginsdk.so", sdk);
    const std::string programBytes = Slurp(program);
    const std::string sdkBytes = Slurp(sdk);
    struct Row {
        const char* what;
        std::string dump;
        std::string message;
    };
    const Row rows[] = {
        {"the program by ./", "./hostsim", "--dump: ./hostsim is the program running"},
        {"a hard link of the program", "hard-link-of-hostsim",
         "--dump: hard-link-of-hostsim is the program running"},
        {"the SDK library it loaded", sdk.string(),
         "--dump: " + sdk.string() + " is a file the program has loaded"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const testsupport::ShellRun run =
            Run("render --no-pixels --trace t.trace --dump '" + row.dump + "'", program,
                "LD_LIBRARY_PATH=" + Quoted(dir / "lib") + " ");
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << "a refused run listed an output";
        EXPECT_TRUE(Slurp(program) == programBytes) << "the program was overwritten";
        EXPECT_TRUE(Slurp(sdk) == sdkBytes) << "the SDK library was overwritten";
    }
}

// Mesa's software driver, copied from the system into `folder` (the copy is what the renderer
// loads through LIBGL_DRIVERS_PATH; the system's own file is only read); empty when the system has
// none.
fs::path CopyOfTheSoftwareDriver(const fs::path& folder) {
    for (const char* dri : {"/usr/lib/x86_64-linux-gnu/dri", "/usr/lib/aarch64-linux-gnu/dri",
                            "/usr/lib64/dri", "/usr/lib/dri"}) {
        const fs::path driver = fs::path(dri) / "swrast_dri.so";
        if (fs::is_regular_file(driver)) {
            fs::create_directories(folder);
            fs::copy_file(driver, folder / driver.filename());
            return folder / driver.filename();
        }
    }
    return {};
}

// A library loaded after the check (Mesa's driver, mapped when the renderer starts) is held
// against as an output all the same: status 2 naming it, nothing opened, the copy the renderer
// loaded left as it was, no folder made.
TEST_F(OutputCheckRun, AnOutputOverALibraryTheRendererLoadsIsRefused) {
    const fs::path driver = CopyOfTheSoftwareDriver(dir / "d");
    if (driver.empty()) {
        GTEST_SKIP() << "no swrast_dri.so on this system";
    }
    const std::string bytes = Slurp(driver);
    for (const char* flag : {"--dump", "--video"}) {
        SCOPED_TRACE(flag);
        const testsupport::ShellRun run = Run(
            std::string("render --trace t.trace --out o ") + flag + " d/swrast_dri.so", HOSTSIM_EXE,
            // Under AddressSanitizer: the driver copy, unloaded by the end, keeps an
            // allocation LeakSanitizer can neither name nor suppress (as play's children do).
            "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 LIBGL_DRIVERS_PATH=" +
                Quoted(dir / "d") + " ");
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(
            run.err.find(std::string(flag) + ": d/swrast_dri.so is a file the program has loaded"),
            std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(Slurp(driver) == bytes) << "the driver was overwritten";
        EXPECT_FALSE(fs::exists(dir / "o")) << "a refused run made its out folder";
        for (const auto& entry : fs::directory_iterator(dir / "d")) {
            EXPECT_EQ(entry.path().filename(), "swrast_dri.so") << "left: " << entry.path();
        }
    }
}

// A video straight into a new --out folder gets the folder (and its parents) made only when a
// picture is put in place: a run that stops before, by a module that throws at its first tick or
// by SIGINT once the run has opened its outputs, leaves none of them.
TEST_F(OutputCheckRun, ARunThatStopsBeforeItsFirstPictureMakesNoFolder) {
    std::ofstream(dir / "long.trace") << "frames 1000000\n";
    const std::string module = testsupport::FixturePath("ThrowingModule");
    const struct {
        const char* what;
        std::string command;
        int status;
    } rows[] = {
        {"a module that throws at its first tick",
         "THROWING_MODULE_AT=hook " + Quoted(HOSTSIM_EXE) + " render --trace t.trace --module " +
             Quoted(module) + " --out new/out --video new/out/v.webp",
         1},
        // SIGINT once the dump's temporary is there: the outputs are open, the video started.
        {"SIGINT",
         Quoted(HOSTSIM_EXE) + " render --trace long.trace --out new/out --video new/out/v.webp " +
             "--dump d.jsonl & p=$!; for i in $(seq 600); do ls -A | grep -q '^[.]d[.]jsonl[.]' " +
             "&& break; sleep 0.05; done; sleep 0.5; kill -INT $p; wait $p",
         130},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const testsupport::ShellRun run =
            RunShell("cd " + Quoted(dir.Path()) + " && { " + row.command + "; }", dir.Path());
        EXPECT_EQ(run.status, row.status) << run.err;
        EXPECT_FALSE(fs::exists(dir / "new")) << "the run left the folders it made";
        EXPECT_FALSE(fs::exists(dir / "d.jsonl"));
    }
}

// A module path that is a FIFO is refused at once, never opened to wait for a writer; one that is
// a folder is refused saying so.
TEST_F(OutputCheckRun, AModuleThatIsNoRegularFileIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo((dir / "fifo.so").c_str(), 0644), 0);
    fs::create_directories(dir / "InputCompass.so");
    const struct {
        const char* module;
        const char* why;
    } rows[] = {
        {"fifo.so", "not a regular file"},
        {"InputCompass.so", "it is a folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.module);
        // A loader that opened the FIFO would wait for good: 30 s, then status 124.
        const testsupport::ShellRun run = Run(
            std::string("render --no-pixels --trace t.trace --dump d.jsonl --module ") + row.module,
            HOSTSIM_EXE, "timeout 30 ");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(
            run.err.find(std::string("cannot load plugin module ") + row.module + ": " + row.why),
            std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(dir / "d.jsonl"));
    }
}

// A dangling link joins two outputs at the name it points at: refused before anything opens, so
// that neither the dump nor a session's recording is replaced by the other (render's in process,
// in render_output_check_test.cpp). Play's refusal comes before its window: the display named does
// not exist, so a run past the check ends with 3.
TEST_F(OutputCheckRun, TwoOutputsThatADanglingLinkJoinsAreRefused) {
    fs::create_symlink("T", dir / "L");
    const testsupport::ShellRun run = Run("play --sync --record T --dump L", HOSTSIM_EXE,
                                          "DISPLAY=:65535 SDL_VIDEODRIVER=x11 WAYLAND_DISPLAY= ");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("--record: T is the dump"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "T")) << "a refused run wrote T";
    EXPECT_TRUE(fs::is_symlink(dir / "L"));
}

// Every output of play (--record, --dump) is checked before its window opens against the files the
// session reads and against a folder in its place (render's in process, in
// render_output_check_test.cpp): the display named does not exist, so a run that got past the
// check would end with status 3 instead.
TEST_F(OutputCheckRun, PlaysOutputsThatAreAnInputOrAFolderAreRefused) {
    const fs::path module = dir / "m.so";
    fs::copy_file(HOSTSIM_DEFAULT_MODULE, module);
    const fs::path linkedModule = dir / "linked.so";
    fs::create_hard_link(module, linkedModule);
    const fs::path data = dir / "data";
    fs::create_directories(data / "InputCompass");
    for (const char* picture : {"OctaneHitbox.png", "red-up-arrow.png"}) {
        fs::copy_file(fs::path(TEST_DATA_DIR) / "InputCompass" / picture,
                      data / "InputCompass" / picture);
    }
    const fs::path hitbox = data / "InputCompass" / "OctaneHitbox.png";
    const fs::path arrow = data / "InputCompass" / "red-up-arrow.png";
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directories(dir / "folder");
    const std::vector<fs::path> kept = {module, hitbox, arrow};
    std::vector<std::string> before;
    for (const fs::path& file : kept) {
        before.push_back(Slurp(file));
    }
    const std::string m = module.string();
    const struct {
        const char* what;
        std::string args;
        std::string message;
    } rows[] = {
        {"--record onto the module", "--record " + Quoted(module),
         "--record: " + m + " is the plugin module"},
        {"--record onto a hard link of the module", "--record " + Quoted(linkedModule),
         "--record: " + linkedModule.string() + " is the plugin module"},
        {"--dump onto the module", "--dump " + Quoted(dir / "." / "m.so"), "is the plugin module"},
        {"--record onto a picture", "--data " + Quoted(data) + " --record " + Quoted(hitbox),
         "--record: " + hitbox.string() + " is the picture " + hitbox.string()},
        {"--dump onto a picture", "--data " + Quoted(data) + " --dump " + Quoted(arrow),
         "--dump: " + arrow.string() + " is the picture"},
        {"--record onto a FIFO", "--record " + Quoted(fifo),
         "--record: " + fifo.string() + " is not a regular file"},
        {"--record onto a folder", "--record " + Quoted(dir / "folder"),
         "--record: " + (dir / "folder").string() + " is a folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const testsupport::ShellRun run =
            Run("play --module " + Quoted(module) + " " + row.args, HOSTSIM_EXE,
                "DISPLAY=:65535 SDL_VIDEODRIVER=x11 WAYLAND_DISPLAY= timeout 60 ");
        EXPECT_NE(run.status, 124) << "the run blocked";
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(Slurp(kept[i]), before[i]) << kept[i] << " was overwritten";
        }
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
}

}  // namespace
