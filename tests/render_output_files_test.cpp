// How hostsim render leaves its outputs on disk, run as a child process: a write past the
// file-size limit, a device, a symlink or a FIFO in an output's place, stdout that takes no
// write, a run that cannot start, and a run ended by a signal. What render refuses before it
// runs is render_output_check_test.cpp's, in process.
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
#include "support/Dumps.h"

#include "support/HostsimRun.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CopierEnded;
using testsupport::HostsimRun;
using testsupport::IsWholePng;
using testsupport::Lines;
using testsupport::Outcome;
using testsupport::Slurp;
using testsupport::StartFifoCopier;
using testsupport::Stdout;

// Both cases run under one file-size limit and pass it with a different output, first a picture,
// then the dump. Past such a limit the system raises SIGXFSZ, which ends a process by default, so
// status 4 with a message also shows that the run outlived the signal and saw the write itself
// fail.
TEST_F(HostsimRun, FailedWritesExitFourNameTheFileAndLeaveNothingCut) {
    const fs::path out = dir / "out";
    const fs::path dump = dir / "frames.jsonl";
    // Played without --size, so the pictures have the renderer's default size; the first of them,
    // a.png, is the one expected to pass the limit.
    const fs::path big = WriteFile("big.trace",
                                   "console togglemenu InputCompass\nframes 1\nsnapshot a\n"
                                   "settings show\nframes 1\nsnapshot b\n");
    // At 64x64 the picture stays small and the dump is what grows: 300 frames at one line each
    // pass 51,200 bytes once a line averages more than about 170 bytes.
    const fs::path many = WriteFile("many.trace",
                                    "console togglemenu InputCompass\nsettings show\nframes 300\n"
                                    "snapshot small\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {"snapshots past the limit",
         {"render", "--trace", big.string(), "--out", out.string()},
         "cannot write " + (out / "a.png").string() + ": File too large"},
        {"the dump past the limit",
         {"render", "--trace", many.string(), "--out", out.string(), "--size", "64x64", "--dump",
          dump.string()},
         "cannot write " + dump.string() + ": File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Pictures left by the case before would be counted as present, though this run never
        // lists them.
        fs::remove_all(out);
        fs::remove(dump);
        // 50 * 1024 is 51,200 bytes for each file the run writes, not for all of them together.
        const Outcome run = Hostsim({.args = c.args, .fileLimit = 50 * 1024});
        EXPECT_EQ(run.status, 4) << "a failed write is an output failure\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos)
            << "the message names the file and the reason\n"
            << run.err;
        EXPECT_FALSE(fs::exists(dump)) << "no cut-short dump";
        // What is there is whole, and what is listed is exactly what is there.
        std::set<std::string> present;
        // The iterator throws when the folder is missing, so this also needs --out to have been
        // made, even where the first picture in it failed.
        for (const auto& entry : fs::directory_iterator(out)) {
            EXPECT_NE(entry.path().filename().string()[0], '.')
                << "a temporary file was left: " << entry.path();
            EXPECT_TRUE(IsWholePng(entry.path())) << "cut-short file " << entry.path();
            present.insert(entry.path().string());
        }
        const std::vector<std::string> listed = Lines(run.out);
        // Compared as sets, so the order of the printed paths does not matter. A failed picture
        // has to be missing from both sides: listed but absent, or there but not listed, makes
        // them differ.
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), present)
            << "the paths printed are the files written";
    }
}

// What a name stands for decides how it is written: a regular file or a new name whole, through
// a temporary beside it; a symlink as what it names, the link left a link; a device straight
// through, every write checked. Device nodes are the test's own, made with /dev/null's and
// /dev/full's numbers.
TEST_F(HostsimRun, EachOutputIsWrittenAsWhatItsNameStandsFor) {
    // These two nodes stand for the whole test and are not made again between cases, so a case
    // that turned one into a regular file would spoil those after it.
    const fs::path null = dir / "null";
    const fs::path full = dir / "full";
    // The second node is tried only if the first was made, so errno in the skip message belongs to
    // the call that failed.
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        GTEST_SKIP() << "cannot make device nodes (" << std::strerror(errno)
                     << "): this test needs root";
    }
    const fs::path elsewhere = dir / "elsewhere";
    const fs::path out = dir / "out";
    const fs::path trace =
        WriteFile("t.trace", "console togglemenu InputCompass\nframes 2\nsnapshot one\n");
    // lstat does not follow links, so a symlink that leads to a device does not pass for the
    // device itself.
    const auto isDevice = [](const fs::path& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
    };
    // The trace draws two frames, hence two lines. rfind with position 0 is a test for a prefix,
    // and the comma after the 2 keeps a frame such as 20 from matching.
    const auto isDump = [](const fs::path& path) {
        const std::vector<std::string> lines = Lines(testsupport::DumpText(path));
        return lines.size() == 2 && lines[1].rfind("{\"frame\":2,", 0) == 0;
    };
    // For each case `make` runs after the cleanup and before the render, and `check` after it.
    // Both capture the paths above by reference.
    struct Case {
        const char* what;
        std::vector<std::string> outputs;  // flags and their paths
        std::function<void()> make;        // what stands there beforehand, beside the nodes
        int status;
        std::string message;
        std::function<void()> check;  // what holds afterwards
    };
    const Case cases[] = {
        {"--dump onto a null device",
         {"--dump", null.string()},
         [] {},
         0,
         "",
         [&] { EXPECT_TRUE(isDevice(null)) << "the device became a file"; }},
        {"--video onto a null device",
         {"--video", null.string()},
         [] {},
         0,
         "",
         [&] { EXPECT_TRUE(isDevice(null)) << "the device became a file"; }},
        {"--dump onto a full device",
         {"--dump", full.string()},
         [] {},
         4,
         "cannot write " + full.string() + ": No space left on device",
         [&] { EXPECT_TRUE(isDevice(full)) << "the device became a file"; }},
        {"--video onto a full device",
         {"--video", full.string()},
         [] {},
         4,
         "cannot write " + full.string() + ": No space left on device",
         [&] { EXPECT_TRUE(isDevice(full)) << "the device became a file"; }},
        {"a snapshot onto a null device",
         {},
         [&] {
             // mknod makes no parent folders, so the out folder has to come first. An ASSERT
             // inside a lambda returns from the lambda only: if it fails, the test is marked
             // failed but the render still runs.
             fs::create_directories(out);
             ASSERT_EQ(::mknod((out / "one.png").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         },
         0,
         "",
         [&] {
             EXPECT_TRUE(isDevice(out / "one.png")) << "the device became a file";
             // Only the one picture goes to the device; the contact sheet beside it is still an
             // ordinary file and must be complete.
             EXPECT_TRUE(IsWholePng(out / "sheet.png"));
         }},
        {"--dump through a symlink to a file in another folder",
         {"--dump", (dir / "link").string()},
         [&] {
             // The stream is a temporary that closes at the end of this statement, so the earlier
             // text is on disk before the run starts.
             std::ofstream(elsewhere / "real.jsonl") << "an earlier dump\n";
             fs::create_symlink(elsewhere / "real.jsonl", dir / "link");
         },
         0,
         "",
         [&] {
             EXPECT_TRUE(fs::is_symlink(dir / "link")) << "the link was replaced";
             EXPECT_TRUE(isDump(elsewhere / "real.jsonl")) << Slurp(elsewhere / "real.jsonl");
         }},
        {"--dump through a chain of relative symlinks to a new name",
         {"--dump", (dir / "first").string()},
         [&] {
             // A relative target is read from the folder the link is in: first leads to
             // dir/second, and that to dir/elsewhere/new.jsonl. Nothing exists at the end of the
             // chain yet, so the run has to create the file there and not beside either link.
             fs::create_symlink("second", dir / "first");
             fs::create_symlink("elsewhere/new.jsonl", dir / "second");
         },
         0,
         "",
         [&] {
             EXPECT_TRUE(fs::is_symlink(dir / "first") && fs::is_symlink(dir / "second"));
             EXPECT_TRUE(isDump(elsewhere / "new.jsonl")) << "the link's target was not made";
         }},
        {"a snapshot through a symlink",
         {},
         [&] {
             fs::create_directories(out);
             // The earlier content is no PNG, so the check for a whole picture can pass only if
             // the run wrote through the link.
             std::ofstream(elsewhere / "shot.png") << "an earlier picture";
             fs::create_symlink(elsewhere / "shot.png", out / "one.png");
         },
         0,
         "",
         [&] {
             EXPECT_TRUE(fs::is_symlink(out / "one.png")) << "the link was replaced";
             EXPECT_TRUE(IsWholePng(elsewhere / "shot.png")) << "the link's target was not written";
         }},
        {"--dump through a symlink to a full device",
         {"--dump", (dir / "to-full").string()},
         [&] { fs::create_symlink(full, dir / "to-full"); },
         4,
         "cannot write " + (dir / "to-full").string() + ": No space left on device",
         [&] {
             // The message expected above names the link as it was given on the command line, not
             // the device it leads to.
             EXPECT_TRUE(fs::is_symlink(dir / "to-full")) << "the link was replaced";
             EXPECT_TRUE(isDevice(full)) << "the device became a file";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no out folder, an empty elsewhere and none of the links.
        fs::remove_all(out);
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        for (const char* name : {"link", "first", "second", "to-full"}) {
            // fs::remove takes away the link and not what it points at, so to-full can go while
            // the full device stays. A name that is not there is no error.
            fs::remove(dir / name);
        }
        c.make();
        std::vector<std::string> args = {"render",     "--trace", trace.string(), "--out",
                                         out.string(), "--size",  "64x64"};
        args.insert(args.end(), c.outputs.begin(), c.outputs.end());
        const Outcome run = Hostsim({.args = args});
        EXPECT_EQ(run.status, c.status) << run.err;
        // An empty message is found at position 0 of any text, so for the cases that succeed this
        // line asks nothing and the status decides.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        c.check();
        // A temporary is made beside the file it becomes, which for a link is the folder of its
        // target, so all three folders are searched.
        for (const fs::path& folder : {dir, elsewhere, out}) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                EXPECT_NE(entry.path().filename().string()[0], '.')
                    << "a temporary file was left: " << entry.path();
            }
        }
    }
}

// A FIFO is written straight through while a process reads it, and refused at once when none
// does: the run never waits for a reader.
TEST_F(HostsimRun, AFifoIsWrittenThroughWhileReadAndRefusedAtOnceOtherwise) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
    const fs::path trace = WriteFile("t.trace", "console togglemenu InputCompass\nframes 3\n");
    const std::vector<std::string> args = {
        "render", "--trace", trace.string(), "--out",      (dir / "out").string(),
        "--size", "64x64",   "--dump",       fifo.string()};
    // The time limit turns a run that blocks on the FIFO into a failed expectation instead of a
    // test that hangs.
    const Outcome unread = Hostsim({.args = args, .timeoutSeconds = 60});
    EXPECT_FALSE(unread.timedOut) << "the run waited for a reader";
    EXPECT_EQ(unread.status, 4) << unread.err;
    EXPECT_NE(unread.err.find("cannot write " + fifo.string() + ": no process reads it"),
              std::string::npos)
        << unread.err;
    EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO was replaced";

    // A reader of our own: a child that copies what comes through into a file.
    const fs::path copied = dir / "copied.jsonl";
    // The reader is started before the render, because a FIFO that nobody reads is refused, as the
    // run above has just shown.
    const pid_t reader = StartFifoCopier(fifo, copied);
    ASSERT_GE(reader, 0);
    const Outcome read = Hostsim({.args = args, .timeoutSeconds = 60});
    // A reader sees the end of a FIFO only when the last writer has closed it, so this also shows
    // that the run let go of its end.
    const bool ended = CopierEnded(reader);
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO was replaced";
    EXPECT_TRUE(ended) << "the reader never saw the end of the dump";
    const std::vector<std::string> lines = Lines(testsupport::DumpText(copied));
    // Fatal, because the next line indexes the third entry.
    ASSERT_EQ(lines.size(), 3u) << "the dump did not come through the FIFO";
    EXPECT_EQ(lines[2].rfind("{\"frame\":3,", 0), 0u) << lines[2];

    // A reader that goes after one byte: the next write fails, and the run says so.
    const fs::path longer =
        WriteFile("long.trace", "console togglemenu InputCompass\nframes 300\nsnapshot end\n");
    // The child's open waits until a writer comes. It then takes a single byte and exits, which
    // closes the only read end while the run still has most of 300 frames to write.
    const pid_t quitter = ::fork();
    ASSERT_GE(quitter, 0);
    // The child leaves through _exit on every path, so it never runs the rest of the test or
    // flushes its copy of the parent's buffered output.
    if (quitter == 0) {
        const int in = ::open(fifo.c_str(), O_RDONLY);
        char byte = 0;
        ::_exit(in >= 0 && ::read(in, &byte, 1) == 1 ? 0 : 1);
    }
    const Outcome cut =
        Hostsim({.args = {"render", "--trace", longer.string(), "--out", (dir / "out").string(),
                          "--size", "64x64", "--dump", fifo.string()},
                 .timeoutSeconds = 60});
    ::kill(quitter, SIGKILL);
    ::waitpid(quitter, nullptr, 0);
    // Writing to a FIFO without readers raises SIGPIPE, which by default kills the process. Signal
    // 0 with status 4 shows that the run got the error from the write and reported it.
    EXPECT_EQ(cut.signal, 0) << "a write to the FIFO its reader left ended the run by a signal";
    EXPECT_EQ(cut.status, 4) << cut.err;
    EXPECT_NE(cut.err.find("cannot write " + fifo.string() + ": Broken pipe"), std::string::npos)
        << cut.err;
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
        EXPECT_NE(entry.path().filename().string()[0], '.')
            << "a temporary file was left: " << entry.path();
    }
}

TEST_F(HostsimRun, AnUnwritableStdoutIsAFailure) {
    const fs::path trace = WriteFile("t.trace", "frames 1\nsnapshot one\n");
    struct Case {
        const char* what;
        Stdout stdoutTo;
        // What the system says: a full device has no space; a closed stdout is held by a
        // read-only stand-in, whose descriptor takes no write.
        int reason;
    };
    // A full device of the test's own, with /dev/full's numbers, where the test may make one.
    const fs::path full = dir / "full-device";
    // The closed stdout needs no privilege, so that case runs everywhere.
    std::vector<Case> cases = {Case{"closed", Stdout::Closed, EBADF}};
    if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
        cases.push_back(Case{"full", Stdout::Device, ENOSPC});
    } else {
        // Printed rather than skipped with GTEST_SKIP, which would end the test and drop the
        // closed case too.
        std::cout << "[ SKIPPED  ] the full stdout: cannot make a device node ("
                  << std::strerror(errno) << "): it needs root\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a folder of its own, dir/closed or dir/full, so a picture from one cannot
        // satisfy the other. The device is called full-device to keep clear of the second folder's
        // name.
        const fs::path out = dir / c.what;
        const Outcome run =
            Hostsim({.args = {"render", "--trace", trace.string(), "--out", out.string()},
                     .stdoutTo = c.stdoutTo,
                     .stdoutDevice = full});
        EXPECT_EQ(run.status, 4) << "the list of files written was lost, yet the run succeeded\n"
                                 << run.err;
        // The newline is part of the search, so the reason must end its line.
        EXPECT_NE(run.err.find("stdout: " + std::string(std::strerror(c.reason)) + "\n"),
                  std::string::npos)
            << run.err;
        // open hands out the lowest free descriptor. With 1 closed and left free, a file opened
        // for output could get that number, and the printed list would end up inside it.
        EXPECT_TRUE(IsWholePng(out / "one.png")) << "stdout's own number was reused for a file";
        // --help draws nothing and writes no files, so here the lost text is the only thing that
        // can make the run fail.
        const Outcome help =
            Hostsim({.args = {"--help"}, .stdoutTo = c.stdoutTo, .stdoutDevice = full});
        EXPECT_EQ(help.status, 4) << "the help was lost, yet it exited 0";
    }
}

TEST_F(HostsimRun, OutputsAreUntouchedUntilTheRunStarts) {
    const fs::path trace = WriteFile("t.trace", "frames 1\nsnapshot one\n");
    const fs::path out = dir / "out";
    // The dump exists beforehand and the out folder does not, so the test covers both replacing
    // something old and creating something new too early.
    const fs::path dump = WriteFile("old.jsonl", "an earlier dump\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
    };
    const std::vector<std::string> common = {"render",     "--trace", trace.string(), "--out",
                                             out.string(), "--dump",  dump.string()};
    // A copy, so that the renderer's case keeps the plain arguments and gets as far as the
    // renderer.
    std::vector<std::string> missingModule = common;
    missingModule.insert(missingModule.end(), {"--module", (dir / "nope.so").string()});
    const Case cases[] = {
        {"the module fails", missingModule, {}, 1},
        // With no EGL vendor libglvnd has no surfaceless platform to offer.
        {"the renderer fails", common, {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json"}, 3},
    };
    // Nothing is reset between the cases: the second relies on the first having left the old dump
    // and the missing folder as they were.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = Hostsim({.args = c.args, .env = c.env});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(Slurp(dump), "an earlier dump\n") << "the dump was cut before the run started";
        EXPECT_FALSE(fs::exists(out)) << "--out was made for a run that never started";
    }
}

// SIGINT and SIGTERM end a render by that signal once its temporary files are gone; the pictures
// written whole before stay, named on stdout. A temporary's name says whose it is.
TEST_F(HostsimRun, AnInterruptedRenderLeavesNoTemporaryFile) {
    // The million frames after the first snapshot keep the run busy long enough for the signal to
    // arrive in the middle, with early.png done and late.png far off.
    const fs::path trace = WriteFile("t.trace",
                                     "console togglemenu InputCompass\nframes 1\nsnapshot early\n"
                                     "frames 1000000\nsnapshot late\n");
    const fs::path out = dir / "out";
    const fs::path dump = dir / "d.jsonl";
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove_all(out);
        std::string temporary;
        pid_t child = 0;
        // Decides when the signal may be sent. It notes the child's process number and looks for
        // the dump's temporary, whose name is a dot, the dump's own name and a suffix.
        const auto started = [&](pid_t pid) {
            child = pid;
            for (const auto& entry : fs::directory_iterator(dir)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind(".d.jsonl.", 0) == 0) {
                    temporary = name;
                }
            }
            // Both must hold: a temporary that exists, or there would be nothing to clean up, and
            // a finished first picture, or there would be nothing to keep.
            return !temporary.empty() && IsWholePng(out / "early.png");
        };
        const Outcome run =
            Hostsim({.args = {"render", "--trace", trace.string(), "--out", out.string(), "--size",
                              "64x64", "--dump", dump.string()},
                     .timeoutSeconds = 60,
                     .signal = signal,
                     .signalWhen = started});
        // The run has to end by the signal itself, as a shell or a parent process expects, and not
        // by an exit status of its own.
        EXPECT_EQ(run.signal, signal) << "status " << run.status << "\n" << run.err;
        // For process 4321 the name must begin with .d.jsonl.hostsim-4321. and the closing dot
        // matters: without it, process 432 would match as well.
        EXPECT_EQ(temporary.rfind(".d.jsonl.hostsim-" + std::to_string(child) + ".", 0), 0u)
            << "the temporary's name does not say whose it is: " << temporary;
        for (const fs::path& folder : {dir, out}) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                EXPECT_NE(entry.path().filename().string()[0], '.')
                    << "a temporary file was left: " << entry.path();
            }
        }
        EXPECT_FALSE(fs::exists(dump)) << "an interrupted dump was put in place";
        EXPECT_TRUE(IsWholePng(out / "early.png")) << "a picture written whole was removed";
        // An exact match: neither the dump, the sheet nor the late picture may be listed.
        EXPECT_EQ(run.out, (out / "early.png").string() + "\n")
            << "the picture written whole before the signal was not named as it was put in place";
        EXPECT_FALSE(fs::exists(out / "sheet.png"));
    }
}

}  // namespace
