// hostsim as a user meets it on the way: a command line that asks for something the run would not
// do, stdout when an output is stdout itself, the files named as each is put in place, and
// folders and animations that a run with nothing to put in them does not make.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Child.h"
#include "support/TestSupport.h"

// [SECTION] Running hostsim
// [SECTION] The command line
// [SECTION] What stdout carries
// [SECTION] Folders and frames

//-----------------------------------------------------------------------------
// [SECTION] Running hostsim
//-----------------------------------------------------------------------------
namespace {

namespace fs = std::filesystem;
using testsupport::ShellRun;
using testsupport::Slurp;

// One word for the shell: the test's own paths and fixed words, single-quoted.
std::string Word(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// hostsim with `args`, as a command line for the shell.
std::string Hostsim(const std::vector<std::string>& args) {
    std::string command = Word(HOSTSIM_EXE);
    for (const std::string& arg : args) {
        command += " " + Word(arg);
    }
    return command;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class UserRun : public ::testing::Test {
protected:
    fs::path WriteFile(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // hostsim with `args`, run from `cwd` (this process's folder when empty).
    ShellRun Run(const std::vector<std::string>& args, const fs::path& cwd = {}) {
        testsupport::Launch launch{.args = {HOSTSIM_EXE}, .cwd = cwd};
        launch.args.insert(launch.args.end(), args.begin(), args.end());
        const testsupport::ChildRun run = testsupport::RunChild(launch, dir_.Path());
        EXPECT_FALSE(run.timedOut) << "hostsim did not end";
        return {run.status, run.out, run.err};
    }

    testsupport::TestDir dir_{"user-run"};
};

// Runs that draw for the dump alone, or stop before anything is drawn: no GL.
class CommandLine : public UserRun {};
// Runs that draw pictures through the headless renderer.
class HostsimRunUser : public UserRun {};

//-----------------------------------------------------------------------------
// [SECTION] The command line
//-----------------------------------------------------------------------------

// An option the run would not use is refused with status 2 before anything runs, never ignored;
// the same option where it is used runs. A refusal is its one-line message, then one line that
// says where the usage is; stdout stays empty.
TEST_F(CommandLine, AnOptionTheRunWouldNotUseIsRefused) {
    const fs::path trace = WriteFile("t.trace", "frames 1\n");
    const fs::path dump = dir_ / "d.jsonl";
    const fs::path file = WriteFile("a-file", "not a folder\n");
    const fs::path data = dir_ / "data";
    fs::create_directories(data / "InputCompass");
    const std::vector<std::string> render = {"render",       "--no-pixels", "--trace",
                                             trace.string(), "--dump",      dump.string()};
    struct Case {
        const char* what;
        std::vector<std::string> args;  // after render's, or play's whole
        std::string message;            // "" for a run that must succeed
    };
    const Case cases[] = {
        {"--rate without --threads",
         {"--rate", "50"},
         "--rate is the game thread's tick rate: it needs --threads"},
        {"--rate at its lowest, with --threads", {"--rate", "1", "--threads"}, ""},
        {"--rate at its highest, --threads first", {"--threads", "--rate", "100000"}, ""},
        {"--rate just below its range",
         {"--threads", "--rate", "0.999"},
         "--rate: \"0.999\" is not a tick rate between 1 and 100000"},
        {"--rate just above its range",
         {"--threads", "--rate", "100000.5"},
         "--rate: \"100000.5\" is not a tick rate between 1 and 100000"},
        {"a --data folder that does not exist",
         {"--data", (dir_ / "nowhere").string()},
         "--data: " + (dir_ / "nowhere").string() + " does not exist"},
        {"a --data that is a file",
         {"--data", file.string()},
         "--data: " + file.string() + " is not a folder"},
        {"a --data folder that exists", {"--data", data.string()}, ""},
        {"--out, then another path option, without pixels",
         {"--out", (dir_ / "out").string(), "--module", HOSTSIM_DEFAULT_MODULE},
         "--out: --no-pixels makes no pixels, so no PNG of a snapshot and no sheet"},
        {"play: --rate with --sync",
         {"play", "--sync", "--rate", "50"},
         "--rate is the game thread's tick rate: --sync runs no game thread"},
        {"play: --rate, then --sync",
         {"play", "--rate", "50", "--sync"},
         "--rate is the game thread's tick rate: --sync runs no game thread"},
        {"play: a --data folder that does not exist, then another path option",
         {"play", "--data", (dir_ / "nowhere").string(), "--module", HOSTSIM_DEFAULT_MODULE},
         "--data: " + (dir_ / "nowhere").string() + " does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dump);
        std::vector<std::string> args = c.args;
        if (args[0] != "play") {
            args.insert(args.begin(), render.begin(), render.end());
        }
        const ShellRun run = Run(args);
        if (c.message.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(Lines(Slurp(dump)).size(), 1u) << "the run drew no frame";
            continue;
        }
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err,
                  "hostsim: " + c.message + "\nhostsim: see hostsim --help for the usage\n");
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(dump)) << "a refused run wrote its dump";
    }
}

// The help ends its last line, so that a shell prompt after it starts on a line of its own. (Every
// other way of asking for it reads as --help: flags_test.cpp.)
TEST_F(CommandLine, TheHelpEndsWithOneLineEnd) {
    const ShellRun run = Run({"--help"});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_GE(run.out.size(), 2u);
    EXPECT_EQ(run.out.back(), '\n') << "the help's last line has no line end";
    EXPECT_NE(run.out[run.out.size() - 2], '\n') << "the help ends with an empty line";
}

// After a bad command line stdout stays empty: a bad value or an unknown word says what is wrong
// and where the usage is, in two lines; no command at all gets the usage, on stderr.
TEST_F(CommandLine, ABadCommandLineSaysWhatIsWrongAndWhereTheUsageIs) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"render", "--rate", "fast"}, "--rate: \"fast\" is not a tick rate between 1 and 100000"},
        {{"render", "--size", "1x1"}, "--size: \"1x1\" is not WIDTHxHEIGHT between 64 and 8192"},
        {{"play", "--missing-texture", "none"},
         "--missing-texture: \"none\" is neither clear nor null"},
        {{"render", "--fps", "0"},
         "--fps: \"0\" is not a whole number between 1 and 1000 (frames per second)"},
        {{"render", "--dump"}, "--dump needs a value"},
        {{"render", "--dump", ""}, "--dump needs a value"},
        {{"play", "--record", ""}, "--record needs a value"},
        {{"render", "--dump", "--no-pixels"}, "--dump needs a FILE"},
        {{"render", "--dump", "--help"}, "--dump needs a FILE"},
        {{"render", "--out", "-h"}, "--out needs a DIR"},
        {{"play", "--record", "--out"}, "--record needs a FILE"},
        {{"render", "--dump="}, "--dump needs a value"},
        {{"render", "--threads=1"}, "unknown option \"--threads=1\" for render"},
        {{"render", "--sync"}, "unknown option \"--sync\" for render"},
        {{"draw"}, "unknown command \"draw\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ShellRun run = Run(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err,
                  "hostsim: " + c.message + "\nhostsim: see hostsim --help for the usage\n");
        EXPECT_EQ(run.out, "") << "stdout took part of a refusal";
    }
    const ShellRun bare = Run({});
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.err.rfind("hostsim: no command given\n\nusage: hostsim render", 0), 0u)
        << bare.err;
    EXPECT_NE(bare.err.find("       hostsim --help\n"), std::string::npos) << bare.err;
    EXPECT_EQ(bare.out, "") << "the usage after a bad command line went to stdout";
}

//-----------------------------------------------------------------------------
// [SECTION] What stdout carries
//-----------------------------------------------------------------------------

// An output on stdout is all that stdout carries: the files written are named on stderr then, so
// that a dump on stdout piped into `jq` reads JSON to the end. stdout is sent to a FIFO of the
// test's own and the output named by that FIFO's path, so no run here can reach a device.
std::string ThroughStdout(const std::string& command, const fs::path& fifo, const fs::path& piped,
                          const fs::path& status) {
    return "cat " + Word(fifo.string()) + " >" + Word(piped.string()) + " & { " + command +
           "; echo $? >" + Word(status.string()) + "; } >" + Word(fifo.string()) + "; wait";
}

TEST_F(CommandLine, ADumpOnStdoutIsAllThatStdoutCarries) {
    const fs::path trace = WriteFile("t.trace", "console togglemenu InputCompass\nframes 3\n");
    const fs::path stdoutFifo = dir_ / "stdout.fifo";
    ASSERT_EQ(::mkfifo(stdoutFifo.c_str(), 0644), 0);
    const fs::path piped = dir_ / "piped.jsonl";
    const fs::path status = dir_ / "status";
    const std::string dump = Hostsim(
        {"render", "--no-pixels", "--trace", trace.string(), "--dump", stdoutFifo.string()});
    const ShellRun run =
        testsupport::RunShell(ThroughStdout(dump, stdoutFifo, piped, status), dir_.Path());
    EXPECT_EQ(Slurp(status), "0\n") << run.err;
    const std::vector<std::string> lines = Lines(Slurp(piped));
    ASSERT_EQ(lines.size(), 3u) << "not one line a frame, and nothing else";
    for (const std::string& line : lines) {
        EXPECT_TRUE(nlohmann::json::accept(line)) << "a line that is not JSON: " << line;
    }
    EXPECT_EQ(run.err, "hostsim: wrote " + stdoutFifo.string() + "\n");
}

// With pixels, an output on stdout: the video, or a snapshot whose name is a link to what stdout
// is sent to. The files written are named on stderr, and stdout holds that one file, whole, and
// nothing more.
TEST_F(HostsimRunUser, APictureOrVideoOnStdoutIsAllThatStdoutCarries) {
    const fs::path trace = WriteFile("t.trace", "frames 2\nsnapshot a\n");
    const fs::path out = dir_ / "out";
    const fs::path linked = dir_ / "linked";
    fs::create_directories(linked);
    const fs::path stdoutFifo = dir_ / "stdout.fifo";
    ASSERT_EQ(::mkfifo(stdoutFifo.c_str(), 0644), 0);
    fs::create_symlink(stdoutFifo, linked / "a.png");
    const fs::path piped = dir_ / "piped";
    const fs::path status = dir_ / "status";
    // A whole file of its kind, with nothing after it: WebP's RIFF size counts every byte after
    // the first 8; a PNG ends with its IEND chunk.
    const auto wholeWebp = [](const std::string& bytes) {
        if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 ||
            bytes.compare(8, 4, "WEBP") != 0) {
            return false;
        }
        std::size_t size = 0;
        for (int i = 3; i >= 0; --i) {
            size = size << 8 | static_cast<unsigned char>(bytes[4 + i]);
        }
        return size + 8 == bytes.size();
    };
    const auto wholePng = [](const std::string& bytes) {
        const std::string end("IEND\xae\x42\x60\x82", 8);
        return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0 && bytes.size() > end.size() &&
               bytes.compare(bytes.size() - end.size(), end.size(), end) == 0;
    };
    struct Case {
        const char* what;
        std::vector<std::string> args;
        fs::path folder;
        std::string last;  // what stderr names after the snapshot and the sheet
        std::function<bool(const std::string&)> whole;
    };
    const Case cases[] = {
        {"--video onto stdout",
         {"--out", out.string(), "--video", stdoutFifo.string()},
         out,
         "hostsim: wrote " + stdoutFifo.string() + "\n",
         wholeWebp},
        {"a snapshot linked to stdout", {"--out", linked.string()}, linked, "", wholePng},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"render", "--trace", trace.string(), "--size", "64x64"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ShellRun run = testsupport::RunShell(
            ThroughStdout(Hostsim(args), stdoutFifo, piped, status), dir_.Path());
        EXPECT_EQ(Slurp(status), "0\n") << run.err;
        EXPECT_TRUE(c.whole(Slurp(piped))) << "stdout holds more, or less, than the one file";
        EXPECT_EQ(run.err, "hostsim: wrote " + (c.folder / "a.png").string() + "\nhostsim: wrote " +
                               (c.folder / "sheet.png").string() + "\n" + c.last);
    }
}

// When the sheet cannot be written (a FIFO that no process reads takes its name), the snapshot and
// the dump put in place before it are named on stdout, and the sheet is not.
TEST_F(HostsimRunUser, WhatWasPutInPlaceBeforeAFailureIsNamed) {
    const fs::path trace = WriteFile("t.trace", "frames 1\nsnapshot a\n");
    const fs::path out = dir_ / "out";
    const fs::path dump = dir_ / "d.jsonl";
    fs::create_directories(out);
    ASSERT_EQ(::mkfifo((out / "sheet.png").c_str(), 0644), 0);
    const ShellRun run = Run({"render", "--trace", trace.string(), "--out", out.string(), "--size",
                              "64x64", "--dump", dump.string()});
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE(run.err.find((out / "sheet.png").string()), std::string::npos)
        << "the message does not name the sheet\n"
        << run.err;
    EXPECT_EQ(run.out, (out / "a.png").string() + "\n" + dump.string() + "\n");
    EXPECT_EQ(Lines(Slurp(dump)).size(), 1u) << "the dump named is not whole";
}

//-----------------------------------------------------------------------------
// [SECTION] Folders and frames
//-----------------------------------------------------------------------------

// The out folder is made with the first picture written into it: a trace without a snapshot, or a
// run that stops before its first one, leaves none behind.
TEST_F(HostsimRunUser, NoFolderIsMadeForPicturesNeverWritten) {
    const fs::path noSnapshot =
        WriteFile("none.trace", "console togglemenu InputCompass\nframes 2\n");
    const fs::path snapshot = WriteFile("one.trace", "frames 2\nsnapshot a\n");
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const fs::path out = dir_ / "out";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        fs::path folder;  // the one that must not be made
    };
    const Case cases[] = {
        // Run in the test's folder: the default out is out/preview there.
        {"no snapshot, the default out", {"--trace", noSnapshot.string()}, 0, dir_ / "out"},
        {"no snapshot, --out given",
         {"--trace", noSnapshot.string(), "--out", out.string(), "--dump",
          (dir_ / "d.jsonl").string()},
         0,
         out},
        {"the dump fails before the first snapshot",
         {"--trace", snapshot.string(), "--out", out.string(), "--dump", fifo.string()},
         4,
         out},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"render", "--size", "64x64"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ShellRun run = Run(args, dir_.Path());
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_FALSE(fs::exists(c.folder)) << "a folder was made with no picture in it";
    }
    // The folder is made, parents and all, when the first picture goes into it.
    const fs::path deep = dir_ / "new" / "deeper";
    const ShellRun made =
        Run({"render", "--size", "64x64", "--trace", snapshot.string(), "--out", deep.string()});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, (deep / "a.png").string() + "\n" + (deep / "sheet.png").string() + "\n");
    // A video straight into the out folder, however the folder is spelt (as `make preview` writes
    // out/preview/preview.webp), is a picture put there: the folder is made for it.
    const fs::path preview = dir_ / "preview";
    const fs::path video = preview / "." / "v.webp";
    const ShellRun animated = Run({"render", "--size", "64x64", "--trace", noSnapshot.string(),
                                   "--out", preview.string(), "--video", video.string()});
    EXPECT_EQ(animated.status, 0) << animated.err;
    EXPECT_EQ(animated.out, video.string() + "\n");
    EXPECT_TRUE(fs::is_regular_file(preview / "v.webp"));
}

// A trace that draws no frame has nothing to animate: --video refuses it with status 2 before the
// run, as a property of the trace, and nothing is written. One frame makes a video.
TEST_F(HostsimRunUser, ATraceWithoutFramesHasNoVideo) {
    const fs::path out = dir_ / "out";
    const fs::path video = dir_ / "v.webp";
    struct Case {
        const char* what;
        std::string text;
        int status;
    };
    const Case cases[] = {
        {"an empty trace", "", 2},
        {"comments and changes, no frame", "# nothing drawn\nstick 1 0\nsettings show\n", 2},
        {"one frame", "frames 1\n", 0},
        {"a click: two frames", "click 10 10\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(video);
        const fs::path trace = WriteFile("t.trace", c.text);
        const ShellRun run = Run({"render", "--trace", trace.string(), "--out", out.string(),
                                  "--size", "64x64", "--video", video.string()});
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 2) {
            EXPECT_EQ(run.err, "hostsim: --video: " + trace.string() +
                                   " draws no frame, so there is nothing to animate\n");
            EXPECT_FALSE(fs::exists(video));
        } else {
            EXPECT_EQ(run.out, video.string() + "\n") << run.err;
        }
        EXPECT_FALSE(fs::exists(out)) << "a run without a snapshot made the out folder";
    }
}

// On a terminal, a render longer than half a second shows its progress, frame N of the trace's
// total (how it is redrawn and cleared is the progress line's own test). The terminal is a
// pseudo-terminal of the test's own, reached through a link in the test's folder; hostsim's stderr
// goes where its stdout does.
TEST_F(CommandLine, OnATerminalARenderShowsItsProgress) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0) << "no pseudo-terminal";
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    // Held open here too, so that what hostsim wrote stays readable once it has ended.
    const int held = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    const fs::path terminal = dir_ / "terminal";
    fs::create_symlink(slave, terminal);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    const fs::path trace =
        WriteFile("long.trace", "console togglemenu InputCompass\nframes 4000\n");
    testsupport::Launch launch{.args = {HOSTSIM_EXE, "render", "--no-pixels", "--trace",
                                        trace.string(), "--dump", (dir_ / "d.jsonl").string()}};
    launch.stdoutTo = testsupport::Stream::Device;
    launch.stdoutDevice = terminal;
    launch.stderrTo = testsupport::Stream::Stdout;
    std::string shown;
    const auto drain = [&] {
        char buffer[4096];
        for (ssize_t n = 0; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
            shown.append(buffer, static_cast<std::size_t>(n));
        }
    };
    {
        testsupport::Child child(launch);
        ASSERT_TRUE(child.Started());
        // The line shows from half a second on; once it has, the run is ended (under a sanitizer
        // it would take minutes).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!child.Poll() && shown.find("/4000") == std::string::npos &&
               std::chrono::steady_clock::now() < until) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!child.Poll()) {
            child.Signal(SIGTERM);
        }
        child.Wait(std::chrono::seconds(20));
    }
    drain();
    ::close(held);
    ::close(master);
    // The progress line is drawn after a CR, frames done out of the trace's total.
    EXPECT_NE(shown.find("\rhostsim: frame "), std::string::npos) << shown;
    EXPECT_NE(shown.find("/4000"), std::string::npos) << "frames done out of the total: " << shown;
}

}  // namespace
