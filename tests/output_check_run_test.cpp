// hostsim's output check and module path as a careful user meets them: an output onto the
// program running or the SDK library it loaded, a module path that is a FIFO or a folder, two
// outputs that one dangling link joins, and an output through a long chain of links. Every run
// is a child process through the shell, on copies in a folder of the test's own: a check that
// let a write through would replace the copy, never the build's own files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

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

// What is refused before the run, with status 2 and nothing made: a name that ends as a folder's
// (whether or not the folder is there), an out folder that is a file. What stays allowed: with
// --no-pixels a snapshot writes no picture, so the dump may take its picture's name; a file named
// like a flag, given as --dump=NAME.
TEST_F(OutputCheckRun, NamesThatCannotBeTheOutputAreRefusedBeforeTheRun) {
    std::ofstream(dir / "s.trace") << "frames 2\nsnapshot one\n";
    std::ofstream(dir / "f.txt") << "a file, not a folder\n";
    const struct {
        const char* what;
        const char* args;
        const char* message;
    } refused[] = {
        {"a dump in a missing folder's name", "render --no-pixels --trace t.trace --dump new/",
         "--dump: new/ names a folder"},
        {"a dump ending in /.", "render --no-pixels --trace t.trace --dump new/.",
         "--dump: new/. names a folder"},
        {"a video ending in /..", "render --trace t.trace --video new/..",
         "--video: new/.. names a folder"},
        {"an out folder that is a file", "render --trace s.trace --out f.txt",
         "--out: f.txt is not a folder"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.what);
        const testsupport::ShellRun run = Run(row.args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err, std::string("hostsim: ") + row.message + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(dir / "new")) << "a refused run wrote new";
        EXPECT_EQ(Slurp(dir / "f.txt"), "a file, not a folder\n");
    }
    fs::create_directories(dir / "out" / "preview");
    const struct {
        const char* what;
        const char* args;
        fs::path dump;
    } allowed[] = {
        {"a dump where the picture would be without --no-pixels",
         "render --no-pixels --trace s.trace --dump out/preview/one.png",
         dir / "out" / "preview" / "one.png"},
        {"a dump named like a flag", "render --no-pixels --trace t.trace --dump=--no-pixels",
         dir / "--no-pixels"},
    };
    for (const auto& row : allowed) {
        SCOPED_TRACE(row.what);
        const testsupport::ShellRun run = Run(row.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, row.dump.lexically_relative(dir.Path()).string() + "\n");
        EXPECT_EQ(testsupport::Slurp(row.dump).find("{\"frame\":"), 0u);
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
// that neither the dump nor a session's recording is replaced by the other. Play's refusal comes
// before its window: the display named does not exist, so a run past the check ends with 3.
TEST_F(OutputCheckRun, TwoOutputsThatADanglingLinkJoinsAreRefused) {
    fs::create_symlink("T", dir / "L");
    const struct {
        const char* what;
        std::string args;
        const char* message;
    } rows[] = {
        {"play: the dump onto the recording", "play --sync --record T --dump L",
         "--record: T is the dump"},
        {"render: the video onto the dump", "render --trace t.trace --dump L --video T",
         "--video: T is the dump"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const testsupport::ShellRun run =
            Run(row.args, HOSTSIM_EXE, "DISPLAY=:65535 SDL_VIDEODRIVER=x11 WAYLAND_DISPLAY= ");
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "T")) << "a refused run wrote T";
        EXPECT_TRUE(fs::is_symlink(dir / "L"));
    }
}

// A dump through six links, relative and absolute, lands at the end of the chain; every link
// stays a link.
TEST_F(OutputCheckRun, AnOutputFollowsAChainOfLinksToItsEnd) {
    fs::create_directories(dir / "end");
    for (int i = 1; i <= 6; ++i) {
        const fs::path next =
            i == 6 ? dir / "end" / "d.jsonl" : fs::path("c" + std::to_string(i + 1));
        fs::create_symlink(next, dir / ("c" + std::to_string(i)));
    }
    const testsupport::ShellRun run = Run("render --no-pixels --trace t.trace --dump c1");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "c1\n");
    std::ifstream dump(dir / "end" / "d.jsonl");
    std::string line;
    int lines = 0;
    while (std::getline(dump, line)) {
        ++lines;
    }
    EXPECT_EQ(lines, 2) << "the dump is not at the end of the chain";
    for (int i = 1; i <= 6; ++i) {
        EXPECT_TRUE(fs::is_symlink(dir / ("c" + std::to_string(i)))) << "c" << i << " was replaced";
    }
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        EXPECT_NE(entry.path().filename().string()[0], '.')
            << "a temporary file was left: " << entry.path();
    }
}

}  // namespace
