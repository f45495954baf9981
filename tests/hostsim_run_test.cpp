// hostsim render as a careful user drives it: full disks, odd standard streams, outputs that name
// the trace or each other, command-line numbers, module paths and pictures that are no pictures.
// Every run is a child process, so that file-size limits, closed streams and hangs stay there.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backends/egl_png/Snapshot.h"
#include "bakkesmod/plugin/bakkesmodplugin.h"
#include "support/Child.h"
#include "support/Dumps.h"
#include "support/Succeeded.h"
#include "support/TestSupport.h"

// [SECTION] Running hostsim as a child
// [SECTION] Output that must not lie
// [SECTION] Bad input

//-----------------------------------------------------------------------------
// [SECTION] Running hostsim as a child
//-----------------------------------------------------------------------------
namespace {

namespace fs = std::filesystem;
using testsupport::Slurp;

// The exit status (-1 for a signal or a hang), the signal that ended it (0 if none did), the
// peak resident set, stdout and stderr.
using Outcome = testsupport::ChildRun;

// Where the child's standard output goes. Hostsim maps each value to a testsupport stream:
// Captured to a file, whose text the tests read as Outcome::out, Device to the node in
// Launch::stdoutDevice, and Closed to a stdout that takes no write.
enum class Stdout { Captured, Device, Closed };

// One run of hostsim, as a test asks for it. The tests fill it with designated initializers, which
// C++ wants in the order of declaration, so moving a field here breaks calls such as {.args,
// .timeoutSeconds, .signal, .signalWhen}. The defaults stand for a plain run: captured stdout, no
// limit, no signal.
struct Launch {
    // What follows the program name; Hostsim puts HOSTSIM_EXE in front.
    std::vector<std::string> args{};
    Stdout stdoutTo = Stdout::Captured;
    fs::path stdoutDevice{};  // with Stdout::Device: a node of the test's own
    // RLIMIT_FSIZE in bytes, -1: none. SIGXFSZ is left at its default, which ends the process:
    // hostsim must ignore it itself to report the failed write.
    long fileLimit = -1;
    fs::path cwd{};
    // Each entry needs a '=': Hostsim splits at the first one. The value may be empty, as in
    // "WAYLAND_DISPLAY=".
    std::vector<std::string> env{};  // "NAME=value", in place of ours
    // A run that takes longer is reported through Outcome::timedOut, so tests of something that
    // could block check that flag and give a shorter time.
    int timeoutSeconds = 120;
    // Sent `signal` once `signalWhen` (asked while the child runs, with its process id) holds.
    int signal = 0;
    // Must be set whenever `signal` is not 0, since calling an empty std::function throws. It is
    // asked again and again until it first holds, so tests also use it to note what they see in
    // the folder meanwhile.
    std::function<bool(pid_t)> signalWhen{};
};

// Splits at '\n' without giving an empty last element for a final line end: "a\nb\n" and "a\nb"
// both give two lines, and an empty text gives none. That makes the size of the result the number
// of frames in a dump or of paths on stdout.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// Decodes the whole file instead of looking at its header, so a picture cut short in its pixel
// data does not pass. A file that is absent or cannot be decoded gives null pixels and thus false,
// which lets a test poll for a picture that is still to come.
bool IsWholePng(const fs::path& path) {
    int w = 0;
    int h = 0;
    int channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
    stbi_image_free(pixels);
    return pixels != nullptr && w > 0 && h > 0;
}

// Gives each test a folder of its own for traces, outputs and what RunChild needs. Many tests take
// a leading dot in that folder for a temporary hostsim left behind, so a test's own files must not
// begin with one.
class HostsimRun : public ::testing::Test {
protected:
    void SetUp() override { dir = testsupport::FreshTestDir("inputcompass-run"); }
    // Runs after a failed ASSERT_ too. remove_all takes away links, FIFOs and device nodes
    // themselves and does not follow or open them, so what the tests put here cannot make the
    // clean-up block or reach outside the folder.
    void TearDown() override { fs::remove_all(dir); }

    // Turns a Launch into the form testsupport::RunChild takes, runs hostsim to its end and
    // returns how it ended. The signal, if one is asked for, is sent from the function RunChild
    // calls while the child runs.
    Outcome Hostsim(const Launch& launch) {
        testsupport::Launch child{.args = {HOSTSIM_EXE}, .cwd = launch.cwd};
        child.args.insert(child.args.end(), launch.args.begin(), launch.args.end());
        for (const std::string& entry : launch.env) {
            // Splits at the first '=', so a value may hold more of them: "DISPLAY=:65535" gives
            // the name DISPLAY and the value ":65535".
            const std::size_t equals = entry.find('=');
            child.env[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        // Whatever is neither Closed nor Device is captured in a file; a new Stdout value needs
        // its own branch here.
        child.stdoutTo = launch.stdoutTo == Stdout::Closed   ? testsupport::Stream::Closed
                         : launch.stdoutTo == Stdout::Device ? testsupport::Stream::Device
                                                             : testsupport::Stream::File;
        // Handed over whatever stdoutTo says; a test may therefore name a node it could not make,
        // as long as it does not choose Stdout::Device.
        child.stdoutDevice = launch.stdoutDevice;
        child.fileLimit = launch.fileLimit;
        // Makes the signal go out once: after it was sent, signalWhen is not asked again, so what
        // a test's function noted about the folder stays as it was at that moment.
        bool signalled = false;
        return testsupport::RunChild(
            child, dir, std::chrono::seconds(launch.timeoutSeconds),
            [&](testsupport::Child& running) {
                // The order of the tests matters: most runs send no signal and leave signalWhen
                // empty, and the check of launch.signal keeps it from being called then.
                if (launch.signal != 0 && !signalled && launch.signalWhen(running.Pid())) {
                    ::kill(running.Pid(), launch.signal);
                    signalled = true;
                }
            });
    }

    // Writes a file below the test's folder, replacing one of that name, and returns its path. The
    // name may hold a subfolder, as "o/t.png" does, which must exist beforehand.
    fs::path WriteFile(const std::string& name, const std::string& text) {
        const fs::path path = dir / name;
        // The stream is a temporary and closes at the end of this statement, so the text is on
        // disk before a child is started to read it. Binary mode keeps gzip bytes and odd
        // characters as they are.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // A data folder with the real pictures, for a test to spoil.
    fs::path CopyData() {
        const fs::path data = dir / "data";
        fs::create_directories(data / "InputCompass");
        for (const char* picture : {"OctaneHitbox.png", "red-up-arrow.png"}) {
            // copy_file throws when the target exists, so a test that calls CopyData once per case
            // removes dir / "data" first.
            fs::copy_file(fs::path(TEST_DATA_DIR) / "InputCompass" / picture,
                          data / "InputCompass" / picture);
        }
        return data;
    }

    fs::path dir;
};

// Runs that only read the dump draw without pixels (--no-pixels): no GL, no Mesa.
class NoPixelsRun : public HostsimRun {};

//-----------------------------------------------------------------------------
// [SECTION] Output that must not lie
//-----------------------------------------------------------------------------

TEST_F(HostsimRun, FailedWritesExitFourNameTheFileAndLeaveNothingCut) {
    const fs::path out = dir / "out";
    const fs::path dump = dir / "frames.jsonl";
    // No --size is given, so the first snapshot has the full default size and already passes the
    // file limit; the message has to name a.png, the first file that fails.
    const fs::path big = WriteFile("big.trace",
                                   "console togglemenu InputCompass\nframes 1\nsnapshot a\n"
                                   "settings show\nframes 1\nsnapshot b\n");
    // At 64x64 the snapshot stays small, and it is the dump of 300 frames that passes the limit.
    // This checks that the message names the dump and not a picture.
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
        // Both outputs of the case before are removed, so that a leftover cannot be taken for
        // something this run wrote. Removing what is not there is no error.
        fs::remove_all(out);
        fs::remove(dump);
        // 50 * 1024 is 51200 bytes. The limit holds for each file by itself and not for their sum,
        // so small pictures are still written while one large output fails.
        const Outcome run = Hostsim({.args = c.args, .fileLimit = 50 * 1024});
        // A run that SIGXFSZ had ended would show as status -1 here, so 4 also shows that the
        // signal was ignored and the failed write itself was seen.
        EXPECT_EQ(run.status, 4) << "a failed write is an output failure\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos)
            << "the message names the file and the reason\n"
            << run.err;
        EXPECT_FALSE(fs::exists(dump)) << "no cut-short dump";
        // What is there is whole, and what is listed is exactly what is there.
        std::set<std::string> present;
        // The iterator throws, which fails the test, if the folder is not there: both cases are
        // expected to come as far as making it.
        for (const auto& entry : fs::directory_iterator(out)) {
            // hostsim's temporaries begin with a dot and stand beside the file they are to become,
            // so a leading dot is enough to find one.
            EXPECT_NE(entry.path().filename().string()[0], '.')
                << "a temporary file was left: " << entry.path();
            EXPECT_TRUE(IsWholePng(entry.path())) << "cut-short file " << entry.path();
            present.insert(entry.path().string());
        }
        const std::vector<std::string> listed = Lines(run.out);
        // Compared as sets, so order does not count. `present` holds just the files in the output
        // folder; a dump listed although its write failed would have no partner there and fail the
        // check too.
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), present)
            << "the paths printed are the files written";
    }
}

// What a name stands for decides how it is written: a regular file or a new name whole, through
// a temporary beside it; a symlink as what it names, the link left a link; a device straight
// through, every write checked. Device nodes are the test's own, made with /dev/null's and
// /dev/full's numbers.
TEST_F(HostsimRun, EachOutputIsWrittenAsWhatItsNameStandsFor) {
    const fs::path null = dir / "null";
    const fs::path full = dir / "full";
    // Making a device node needs a privilege that tests often lack. || stops at the first call
    // that fails, so errno is still that call's when the message is built. Without the nodes the
    // whole test is skipped, the symlink cases included.
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        GTEST_SKIP() << "cannot make device nodes (" << std::strerror(errno)
                     << "): this test needs root";
    }
    const fs::path elsewhere = dir / "elsewhere";
    const fs::path out = dir / "out";
    const fs::path trace =
        WriteFile("t.trace", "console togglemenu InputCompass\nframes 2\nsnapshot one\n");
    // lstat looks at the name itself: a regular file or a symlink put in the node's place is not a
    // character device and gives false, where stat would follow a link to a device and hide the
    // change.
    const auto isDevice = [](const fs::path& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
    };
    // The trace draws two frames, so its dump is two lines, the second starting with frame 2. Text
    // left over from an earlier file would make a third line or spoil the start of the second.
    const auto isDump = [](const fs::path& path) {
        const std::vector<std::string> lines = Lines(testsupport::DumpText(path));
        return lines.size() == 2 && lines[1].rfind("{\"frame\":2,", 0) == 0;
    };
    // One kind of name to write to. `make` and `check` hold references to the paths above, so the
    // table must not outlive them; `make` runs after the clean-up and before the child, `check`
    // after it.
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
             fs::create_directories(out);
             // ASSERT_ returns from this lambda and not from the test, so the run still follows;
             // the failure is recorded all the same.
             ASSERT_EQ(::mknod((out / "one.png").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         },
         0,
         "",
         [&] {
             EXPECT_TRUE(isDevice(out / "one.png")) << "the device became a file";
             // Only one.png is a device. The sheet is a new name and becomes a regular file as
             // usual, although the snapshot it shows went to the device.
             EXPECT_TRUE(IsWholePng(out / "sheet.png"));
         }},
        {"--dump through a symlink to a file in another folder",
         {"--dump", (dir / "link").string()},
         [&] {
             // The target has a line of text beforehand. A dump that appended to it would give
             // three lines and fail isDump, so the check covers the replacing as well as the
             // place.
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
             // A relative link counts from the folder it lies in: first leads to dir/second, that
             // one to dir/elsewhere/new.jsonl. The last name does not exist yet, so the chain has
             // to be followed to a file that is still to be made.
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
             // The old content is no picture, so IsWholePng can hold afterwards only if the
             // snapshot reached this file through the link.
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
             // The expected message names the link, as the command line gave it, and not the node
             // it leads to. Neither of the two may be replaced by a file.
             EXPECT_TRUE(fs::is_symlink(dir / "to-full")) << "the link was replaced";
             EXPECT_TRUE(isDevice(full)) << "the device became a file";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Everything but the two shared nodes is taken down before each case, the nodes and links
        // inside the folders included. null and full stay, because each run must leave them
        // devices for the next.
        fs::remove_all(out);
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        for (const char* name : {"link", "first", "second", "to-full"}) {
            // Removes the link and not what it points to; for to-full this keeps the device it
            // names.
            fs::remove(dir / name);
        }
        c.make();
        // --out is given in all cases, so the trace's snapshot lands in out/one.png even where the
        // case is about the dump or the video. 64x64 keeps the drawing short.
        std::vector<std::string> args = {"render",     "--trace", trace.string(), "--out",
                                         out.string(), "--size",  "64x64"};
        args.insert(args.end(), c.outputs.begin(), c.outputs.end());
        const Outcome run = Hostsim({.args = args});
        EXPECT_EQ(run.status, c.status) << run.err;
        // A case that succeeds has an empty message, which find meets at position 0, so the line
        // holds then whatever stderr says.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        c.check();
        // A temporary stands beside the file the bytes finally land in, which for a symlink is the
        // target's folder. The iterator does not go into subfolders, so each of the three folders
        // is looked at by itself.
        for (const fs::path& folder : {dir, elsewhere, out}) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                EXPECT_NE(entry.path().filename().string()[0], '.')
                    << "a temporary file was left: " << entry.path();
            }
        }
    }
}

// A reader of our own for a FIFO: a child that copies what comes through into `copied` until
// the writer closes it. Returns its process id, or -1 when it cannot start.
pid_t StartFifoCopier(const fs::path& fifo, const fs::path& copied) {
    // The child makes system calls alone and leaves through _exit, so the test program's exit
    // handlers and buffered output do not run a second time in it.
    const pid_t reader = ::fork();
    if (reader == 0) {
        // Opening a FIFO for reading waits until a writer opens it, so the child stands here until
        // hostsim comes.
        const int in = ::open(fifo.c_str(), O_RDONLY);
        const int to = ::open(copied.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char buffer[4096];
        ssize_t n = 0;
        // read gives 0 once the last writer has closed the FIFO, which ends the loop; that is how
        // the copier learns that the dump is complete. Each round passes on the n bytes it got,
        // however few.
        while (in >= 0 && to >= 0 && (n = ::read(in, buffer, sizeof buffer)) > 0) {
            if (::write(to, buffer, static_cast<std::size_t>(n)) != n) {
                ::_exit(1);
            }
        }
        ::_exit(n == 0 ? 0 : 1);
    }
    return reader;
}

// Whether the copier ended by itself within 5 s (it saw the end of the stream); one that did not
// is killed, so no child outlives the test.
bool CopierEnded(pid_t reader) {
    // Collected because waitpid offers it, but not looked at: the answer is whether the copier
    // ended, not with which status. The tests judge the copy by its content.
    int raw = 0;
    pid_t ended = 0;
    // 500 rounds of 10 ms are the 5 s. WNOHANG makes waitpid return 0 at once while the child
    // still runs, and the child's id when it has ended, which also collects it.
    for (int wait = 0; wait < 500 && ended == 0; ++wait) {
        ended = ::waitpid(reader, &raw, WNOHANG);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The second waitpid has no WNOHANG: it waits for the killed child and collects it, so no
    // zombie stays behind.
    if (ended == 0) {
        ::kill(reader, SIGKILL);
        ::waitpid(reader, &raw, 0);
    }
    return ended != 0;
}

// A FIFO is written straight through while a process reads it, and refused at once when none
// does: the run never waits for a reader.
TEST_F(HostsimRun, AFifoIsWrittenThroughWhileReadAndRefusedAtOnceOtherwise) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
    const fs::path trace = WriteFile("t.trace", "console togglemenu InputCompass\nframes 3\n");
    // Used for two runs, one with and one without a reader, so the reader alone makes the
    // difference between status 4 and 0.
    const std::vector<std::string> args = {
        "render", "--trace", trace.string(), "--out",      (dir / "out").string(),
        "--size", "64x64",   "--dump",       fifo.string()};
    // An ordinary open for writing on a FIFO waits until someone reads it. A run that did so would
    // hang here, and the time limit turns that into a failure of the test.
    const Outcome unread = Hostsim({.args = args, .timeoutSeconds = 60});
    EXPECT_FALSE(unread.timedOut) << "the run waited for a reader";
    EXPECT_EQ(unread.status, 4) << unread.err;
    EXPECT_NE(unread.err.find("cannot write " + fifo.string() + ": no process reads it"),
              std::string::npos)
        << unread.err;
    EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO was replaced";

    // A reader of our own: a child that copies what comes through into a file.
    const fs::path copied = dir / "copied.jsonl";
    // Started before hostsim, because a run that finds no reader on the FIFO is refused.
    const pid_t reader = StartFifoCopier(fifo, copied);
    ASSERT_GE(reader, 0);
    const Outcome read = Hostsim({.args = args, .timeoutSeconds = 60});
    // Asked before any check on the run, so that the copier is collected even when a later ASSERT_
    // leaves the test.
    const bool ended = CopierEnded(reader);
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO was replaced";
    EXPECT_TRUE(ended) << "the reader never saw the end of the dump";
    const std::vector<std::string> lines = Lines(testsupport::DumpText(copied));
    // One line per frame of the trace's "frames 3". It is an ASSERT_ because the next check reads
    // lines[2].
    ASSERT_EQ(lines.size(), 3u) << "the dump did not come through the FIFO";
    EXPECT_EQ(lines[2].rfind("{\"frame\":3,", 0), 0u) << lines[2];

    // A reader that goes after one byte: the next write fails, and the run says so.
    const fs::path longer =
        WriteFile("long.trace", "console togglemenu InputCompass\nframes 300\nsnapshot end\n");
    // This reader leaves after one byte, or with a failure if it got none. Its exit closes the
    // only read end, so hostsim's following write meets a FIFO without a reader.
    const pid_t quitter = ::fork();
    ASSERT_GE(quitter, 0);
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
    // SIGPIPE, which such a write raises, ends a process by default. Signal 0 together with status
    // 4 shows that hostsim got the error back from the write and reported it.
    EXPECT_EQ(cut.signal, 0) << "a write to the FIFO its reader left ended the run by a signal";
    EXPECT_EQ(cut.status, 4) << cut.err;
    EXPECT_NE(cut.err.find("cannot write " + fifo.string() + ": Broken pipe"), std::string::npos)
        << cut.err;
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
        EXPECT_NE(entry.path().filename().string()[0], '.')
            << "a temporary file was left: " << entry.path();
    }
}

// A dump whose file name ends in exactly ".gz" is the plain dump's bytes as gzip, wherever the
// name leads: a new file, an earlier file, a symlink's target (judged by the target's name, where
// the bytes land, not the link's). Any other name is plain, "dump.GZ" and "x.gz.json" included.
TEST_F(NoPixelsRun, ADumpNamedGzIsThePlainDumpCompressed) {
    const fs::path plain = dir / "plain.jsonl";
    // No --trace: this plays the default trace, whose plain dump is the measure for all cases
    // below.
    const Outcome reference =
        Hostsim({.args = {"render", "--no-pixels", "--dump", plain.string()}});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string frames = Slurp(plain);
    // One line per frame. The count belongs to the default trace, so a change in that trace's
    // length has to be followed here.
    ASSERT_EQ(Lines(frames).size(), 482u) << "the default trace's frames";
    struct Case {
        const char* what;
        std::string name;     // what --dump is given, in dir
        std::string written;  // the file that gets the bytes
        bool gzip;
        std::function<void()> make;
    };
    // `name` and `written` differ in the two symlink rows: link.gz leads to target.jsonl and stays
    // plain, link.jsonl leads to target.gz and is compressed. The rule looks at the name where the
    // bytes land.
    const Case cases[] = {
        {"a new name ending in .gz", "d.gz", "d.gz", true, [] {}},
        {"a .gz over an earlier dump", "frames.jsonl.gz", "frames.jsonl.gz", true,
         [&] { WriteFile("frames.jsonl.gz", "an earlier dump\n"); }},
        {"a symlink named .gz to a plain name", "link.gz", "target.jsonl", false,
         [&] { fs::create_symlink("target.jsonl", dir / "link.gz"); }},
        {"a plain symlink to a .gz", "link.jsonl", "target.gz", true,
         [&] { fs::create_symlink("target.gz", dir / "link.jsonl"); }},
        {"upper-case .GZ", "dump.GZ", "dump.GZ", false, [] {}},
        {".gz inside the name", "x.gz.json", "x.gz.json", false, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const Outcome run =
            Hostsim({.args = {"render", "--no-pixels", "--dump", (dir / c.name).string()}});
        ASSERT_EQ(run.status, 0) << run.err;
        // This is all of stdout: no pictures are listed with --no-pixels, and a dump written
        // through a symlink is listed by the link's name, as given.
        EXPECT_EQ(run.out, (dir / c.name).string() + "\n") << "the dump is listed by its name";
        const std::string bytes = Slurp(dir / c.written);
        EXPECT_EQ(testsupport::IsGzip(bytes), c.gzip) << "the dump's first bytes";
        // Compared whole, without printing the megabytes of both.
        EXPECT_TRUE(testsupport::DumpText(dir / c.written) == frames)
            << "the dump is not the plain dump's bytes";
        if (c.gzip) {
            // gzip can also store data without shrinking it, which the first bytes would not show.
            // With a plain dump of 4,000,000 bytes the compressed one would have to stay below
            // 1,000,000.
            EXPECT_LT(bytes.size(), frames.size() / 4) << "compressed to " << bytes.size();
        }
        for (const auto& entry : fs::directory_iterator(dir)) {
            EXPECT_NE(entry.path().filename().string()[0], '.')
                << "a temporary file was left: " << entry.path();
        }
        // First the name given, which may be a link, then the file behind it. Where both are the
        // same, the second call finds nothing, which is no error.
        fs::remove(dir / c.name);
        fs::remove(dir / c.written);
    }
}

// A .gz dump onto a FIFO streams gzip as it is written: the reader gets one whole stream, the
// frames of the same trace written to a file.
TEST_F(NoPixelsRun, AGzipDumpStreamsThroughAFifo) {
    // The name ends in ".gz", and that alone asks for compression, though what stands there is a
    // FIFO and no file.
    const fs::path fifo = dir / "fifo.gz";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
    const fs::path trace = WriteFile("t.trace", "console togglemenu InputCompass\nframes 3\n");
    const fs::path plain = dir / "plain.jsonl";
    // The same trace to a plain file first; its bytes are what the reader must get back after
    // unpacking.
    ASSERT_EQ(Hostsim({.args = {"render", "--no-pixels", "--trace", trace.string(), "--dump",
                                plain.string()}})
                  .status,
              0);
    const fs::path copied = dir / "copied";
    const pid_t reader = StartFifoCopier(fifo, copied);
    ASSERT_GE(reader, 0);
    const Outcome run = Hostsim(
        {.args = {"render", "--no-pixels", "--trace", trace.string(), "--dump", fifo.string()},
         .timeoutSeconds = 60});
    const bool ended = CopierEnded(reader);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO was replaced";
    EXPECT_TRUE(ended) << "the reader never saw the end of the dump";
    // Read raw and not through DumpText, because the form of the stream is itself in question: it
    // must begin as gzip and unpack to its end.
    const std::string bytes = Slurp(copied);
    EXPECT_TRUE(testsupport::IsGzip(bytes)) << "not gzip through the FIFO";
    std::string text;
    // A stream that lacks its end would fail here even if all three frames could be read from it,
    // so this also checks that the dump was finished before the FIFO was closed.
    EXPECT_TRUE(testsupport::InflateGzip(bytes, &text)) << "the stream is not whole";
    EXPECT_EQ(Lines(text).size(), 3u);
    EXPECT_TRUE(text == Slurp(plain)) << "the frames through the FIFO are not the file's";
}

// A .gz dump that cannot be written whole is exit status 4 naming the file, leaves nothing under
// its name and no temporary file; a signal ends the run the same way. A dump that fits the size
// limit only compressed is written.
TEST_F(NoPixelsRun, AGzipDumpThatCannotBeWrittenLeavesNothing) {
    const fs::path full = dir / "full.gz";
    // Without the right to make a node the other cases still run; just the full device is left
    // out, with a note.
    const bool haveDevice = ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    const fs::path dump = dir / "d.gz";
    const fs::path many =
        WriteFile("many.trace", "console togglemenu InputCompass\nsettings show\nframes 40\n");
    // So many frames that the run is certainly still drawing when the signal comes.
    const fs::path endless =
        WriteFile("endless.trace", "console togglemenu InputCompass\nframes 1000000\n");
    const fs::path plain = dir / "plain.jsonl";
    ASSERT_EQ(Hostsim({.args = {"render", "--no-pixels", "--trace", many.string(), "--dump",
                                plain.string()}})
                  .status,
              0);
    // Kept for two uses: to compare the written dump with, and to find a limit that tells the two
    // forms apart. If the plain dump had 400000 bytes, `between` would be 200000, too little for
    // the plain form and enough for gzip as long as that halves it.
    const std::string frames = Slurp(plain);
    fs::remove(plain);
    // Between the two sizes: the plain dump does not fit, the compressed one does.
    const long between = static_cast<long>(frames.size() / 2);
    // The temporary file seen while the run goes, and whether it was gzip by then.
    std::string temporary;
    bool temporaryIsGzip = false;
    // Asked while the child runs. It holds only once the temporary has gzip's first bytes in it,
    // so SIGTERM arrives in the middle of a dump and not before the first write.
    const auto started = [&](pid_t) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            // The temporary for d.gz is named by a dot, the final name and ".hostsim-" with more
            // after it, so this start picks it out from the other files in the folder.
            if (name.rfind(".d.gz.hostsim-", 0) == 0) {
                temporary = name;
                temporaryIsGzip = testsupport::IsGzip(Slurp(entry.path()));
            }
        }
        return temporaryIsGzip;
    };
    struct Case {
        const char* what;
        Launch launch;
        int status;
        int signal;
        std::string message;
        bool written;
    };
    // The first two rows are the same command under two limits: 50 KiB is too small even for the
    // compressed dump, `between` is enough for it. The last row is ended by its signal, hence
    // status -1 and no message.
    std::vector<Case> cases = {
        {"past the size limit",
         {.args = {"render", "--no-pixels", "--trace", many.string(), "--dump", dump.string()},
          .fileLimit = 50 * 1024},
         4,
         0,
         "cannot write " + dump.string() + ": File too large",
         false},
        {"within the size limit only compressed",
         {.args = {"render", "--no-pixels", "--trace", many.string(), "--dump", dump.string()},
          .fileLimit = between},
         0,
         0,
         "",
         true},
        {"ended by SIGTERM",
         {.args = {"render", "--no-pixels", "--trace", endless.string(), "--dump", dump.string()},
          .timeoutSeconds = 60,
          .signal = SIGTERM,
          .signalWhen = started},
         -1,
         SIGTERM,
         "",
         false},
    };
    if (haveDevice) {
        // Added apart from the others because its output is the node itself, not `dump`; the check
        // for a dump in place then finds nothing, and the lstat further down watches the node.
        cases.push_back(
            {"onto a full device",
             {.args = {"render", "--no-pixels", "--trace", many.string(), "--dump", full.string()}},
             4,
             0,
             "cannot write " + full.string() + ": No space left on device",
             false});
    } else {
        std::cout << "[ SKIPPED  ] the full device: cannot make a device node ("
                  << std::strerror(errno) << "): it needs root\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the dump the case before may have written, so its presence or absence afterwards
        // speaks for this run.
        fs::remove(dump);
        const Outcome run = Hostsim(c.launch);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.signal, c.signal) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        if (c.written) {
            EXPECT_TRUE(testsupport::IsGzip(Slurp(dump)));
            EXPECT_TRUE(testsupport::DumpText(dump) == frames) << "not the plain dump's bytes";
        } else {
            EXPECT_FALSE(fs::exists(dump)) << "a dump that was not written whole is in place";
        }
        if (c.signal != 0) {
            // Only the SIGTERM case waits for the temporary. If it had not been seen as gzip, the
            // run would have ended in some other way than by a signal sent in mid-dump.
            EXPECT_TRUE(temporaryIsGzip) << "the temporary " << temporary << " was not gzip";
        }
        struct stat info {};
        if (haveDevice) {
            // Asked after every case, so a run that is not about the device must leave it alone as
            // well.
            EXPECT_TRUE(::lstat(full.c_str(), &info) == 0 && S_ISCHR(info.st_mode))
                << "the device became a file";
        }
        for (const auto& entry : fs::directory_iterator(dir)) {
            EXPECT_NE(entry.path().filename().string()[0], '.')
                << "a temporary file was left: " << entry.path();
        }
    }
}

// tools/compare-dumps reads either form, by gzip's magic bytes rather than the name: a plain dump
// and its gzip agree, and a compressed copy with one texture name changed does not.
TEST_F(NoPixelsRun, CompareDumpsReadsPlainAndGzipDumps) {
    // 2 + 2 frames, which is the 4 in the tool's "equal: 4 frames". The second pair is drawn with
    // the settings open.
    const fs::path trace = WriteFile(
        "t.trace", "console togglemenu InputCompass\nframes 2\nsettings show\nframes 2\n");
    const fs::path plain = dir / "plain.jsonl";
    const fs::path gzip = dir / "frames.gz";
    // Two separate runs of the same trace, whose names alone choose the form. The rows that expect
    // equality rely on both runs drawing the same frames.
    for (const fs::path& dump : {plain, gzip}) {
        ASSERT_EQ(Hostsim({.args = {"render", "--no-pixels", "--trace", trace.string(), "--dump",
                                    dump.string()}})
                      .status,
                  0);
    }
    ASSERT_TRUE(testsupport::IsGzip(Slurp(gzip)));
    // The same gzip under a name that does not say so.
    const fs::path unnamed = WriteFile("frames.data", Slurp(gzip));
    std::string changed = Slurp(plain);
    const std::string font = "\"texture\":\"font\"";
    // Just the first place where the font texture is named is changed, which must be enough for
    // the tool to see a difference. The ASSERT_ keeps replace from being called with npos, which
    // would throw.
    const std::size_t at = changed.find(font);
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, font.size(), "\"texture\":\"fonts\"");
    const fs::path spoilt = WriteFile("spoilt.gz", testsupport::Gzip(changed));
    const struct {
        const char* what;
        fs::path expected;
        fs::path actual;
        int status;
    } rows[] = {
        {"plain against gzip", plain, gzip, 0},
        {"gzip against plain", gzip, plain, 0},
        {"gzip without its name", unnamed, plain, 0},
        {"a changed gzip copy", gzip, spoilt, 1},
        {"a changed gzip copy against plain", plain, spoilt, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Started directly and not through Hostsim, since the program here is python3, which has
        // to be on the PATH.
        const Outcome run = testsupport::RunChild(
            {.args = {"python3", std::string(TEST_TOOLS_DIR) + "/compare-dumps",
                      row.expected.string(), row.actual.string()}},
            dir);
        EXPECT_EQ(run.status, row.status) << run.out << run.err;
        // The tool reports agreement on stdout and a difference on stderr, with status 0 and 1.
        if (row.status == 0) {
            EXPECT_NE(run.out.find("compare-dumps: equal: 4 frames"), std::string::npos) << run.out;
        } else {
            EXPECT_NE(run.err.find("texture \"font\" in the first, \"fonts\" in the second"),
                      std::string::npos)
                << run.err;
        }
    }
}

// The list of written files is part of the result: if stdout cannot take it, the run must end with
// status 4 and give the system's reason, while the pictures themselves are still written whole.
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
    // The closed stdout can be set up by any user, so this case runs in any event and the full
    // device joins it where a node can be made.
    std::vector<Case> cases = {Case{"closed", Stdout::Closed, EBADF}};
    if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
        cases.push_back(Case{"full", Stdout::Device, ENOSPC});
    } else {
        std::cout << "[ SKIPPED  ] the full stdout: cannot make a device node ("
                  << std::strerror(errno) << "): it needs root\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own output folder, so a picture from the first cannot stand in for one
        // the second failed to write.
        const fs::path out = dir / c.what;
        const Outcome run =
            Hostsim({.args = {"render", "--trace", trace.string(), "--out", out.string()},
                     .stdoutTo = c.stdoutTo,
                     .stdoutDevice = full});
        EXPECT_EQ(run.status, 4) << "the list of files written was lost, yet the run succeeded\n"
                                 << run.err;
        // The line end is part of the search, so the system's reason must close the line.
        EXPECT_NE(run.err.find("stdout: " + std::string(std::strerror(c.reason)) + "\n"),
                  std::string::npos)
            << run.err;
        // open takes the lowest free number. Were number 1 free in the child, the picture could
        // get it, and the list meant for stdout would be written into the picture and spoil it.
        EXPECT_TRUE(IsWholePng(out / "one.png")) << "stdout's own number was reused for a file";
        // The help draws nothing and writes no file, so here the lost text is the only thing that
        // can make the run fail.
        const Outcome help =
            Hostsim({.args = {"--help"}, .stdoutTo = c.stdoutTo, .stdoutDevice = full});
        EXPECT_EQ(help.status, 4) << "the help was lost, yet it exited 0";
    }
}

// A run that fails while starting must leave things as they were: an earlier dump keeps its text
// and no output folder appears. Opening the dump or making the folder before the module and the
// renderer stand would break this.
TEST_F(HostsimRun, OutputsAreUntouchedUntilTheRunStarts) {
    const fs::path trace = WriteFile("t.trace", "frames 1\nsnapshot one\n");
    const fs::path out = dir / "out";
    const fs::path dump = WriteFile("old.jsonl", "an earlier dump\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
    };
    const std::vector<std::string> common = {"render",     "--trace", trace.string(), "--out",
                                             out.string(), "--dump",  dump.string()};
    std::vector<std::string> missingModule = common;
    // The same command with a module that does not exist added, so that this alone makes it fail.
    missingModule.insert(missingModule.end(), {"--module", (dir / "nope.so").string()});
    const Case cases[] = {
        {"the module fails", missingModule, {}, 1},
        // With no EGL vendor libglvnd has no surfaceless platform to offer.
        {"the renderer fails", common, {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = Hostsim({.args = c.args, .env = c.env});
        // The two statuses tell the failures apart: 1 for a module that cannot be loaded, 3 for a
        // renderer that cannot start.
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(Slurp(dump), "an earlier dump\n") << "the dump was cut before the run started";
        EXPECT_FALSE(fs::exists(out)) << "--out was made for a run that never started";
    }
}

// An output must not be a file the run reads or another output of the same run. The refusal,
// status 2, comes before anything is written, so the trace is unchanged and no folder is made.
TEST_F(HostsimRun, RefusesADumpOrVideoThatWouldOverwriteItsInputOrAPicture) {
    const std::string text = "frames 1\nsnapshot one\nframes 1\nsnapshot two\n";
    const fs::path trace = WriteFile("t.trace", text);
    const fs::path out = dir / "out";
    struct Case {
        const char* what;
        std::vector<std::string> outputs;  // flag, path, ...
        std::string message;
    };
    // Some paths are spelled with "." or "..", so the comparison has to see the same file behind
    // different text. The output folder and "same" do not exist yet, so asking the file system
    // whether two names are one file is not enough.
    const Case cases[] = {
        {"the trace",
         {"--dump", trace.string()},
         "--dump: " + trace.string() + " is the trace being played"},
        {"the trace by another spelling",
         {"--dump", (dir / "." / "t.trace").string()},
         "is the trace being played"},
        {"a snapshot",
         {"--dump", (out / "two.png").string()},
         trace.string() + ":4: --dump: " + (out / "two.png").string() +
             " is the picture this snapshot writes"},
        {"the sheet",
         {"--dump", (out / ".." / "out" / "sheet.png").string()},
         "is the contact sheet"},
        {"video: the trace",
         {"--video", trace.string()},
         "--video: " + trace.string() + " is the trace being played"},
        {"video: a snapshot",
         {"--video", (out / "one.png").string()},
         trace.string() + ":2: --video: " + (out / "one.png").string() +
             " is the picture this snapshot writes"},
        {"video: the sheet", {"--video", (out / "sheet.png").string()}, "is the contact sheet"},
        {"video: the dump",
         {"--dump", (dir / "same").string(), "--video", (dir / "." / "same").string()},
         "--video: " + (dir / "." / "same").string() + " is the dump"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"render", "--trace", trace.string(), "--out",
                                         out.string()};
        args.insert(args.end(), c.outputs.begin(), c.outputs.end());
        const Outcome run = Hostsim({.args = args});
        // Status 2 is for a command or a trace that is refused, apart from 4 for an output that
        // failed while being written.
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(Slurp(trace), text) << "the trace was overwritten";
        EXPECT_FALSE(fs::exists(out)) << "a refused run drew frames";
    }
}

// Every output (--record, --dump, --video, each snapshot) is checked before anything is opened
// against the files the run reads and against a folder in its place. Play's are refused before
// its window opens: the display named here does not exist, so a run that got past the check
// would end with status 3 instead.
TEST_F(HostsimRun, RefusesAnOutputThatIsAnInputOrAFolder) {
    // A copy, as are the pictures from CopyData: should a check fail to hold, the run overwrites
    // the copy and not the module the other tests load.
    const fs::path module = dir / "m.so";
    fs::copy_file(HOSTSIM_DEFAULT_MODULE, module);
    const fs::path linkedModule = dir / "linked.so";
    // A hard link is the same file under a second, equally real name. No comparison of paths can
    // show that, so the run has to compare the files themselves.
    fs::create_hard_link(module, linkedModule);
    const fs::path data = CopyData();
    const fs::path hitbox = data / "InputCompass" / "OctaneHitbox.png";
    const fs::path arrow = data / "InputCompass" / "red-up-arrow.png";
    const fs::path out = dir / "out";
    const fs::path trace = WriteFile("t.trace", "frames 1\nsnapshot one\n");
    const fs::path linkedTrace = dir / "linked.trace";
    fs::create_hard_link(trace, linkedTrace);
    // The trace is the picture its own snapshot writes.
    fs::create_directories(dir / "o");
    // With --out set to the folder "o", the snapshot t is written to o/t.png, which is this trace.
    const fs::path pictureTrace = WriteFile("o/t.png", "frames 1\nsnapshot t\n");
    // With --out set to the data folder's InputCompass, this snapshot's name becomes the path of
    // one of the two pictures the run loads.
    const fs::path intoData = WriteFile("into-data.trace", "frames 1\nsnapshot OctaneHitbox\n");
    // A FIFO is fine for --dump but not for --record, which wants a regular file.
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directories(dir / "folder");
    // The content of these files is taken before the first case and compared after each. The hard
    // links need no entry: they share the bytes of the module and the trace listed here.
    const std::vector<fs::path> kept = {module, hitbox, arrow, trace, pictureTrace};
    std::vector<std::string> before;
    for (const fs::path& file : kept) {
        before.push_back(Slurp(file));
    }
    const std::string m = module.string();
    const std::string d = data.string();
    const std::string t = trace.string();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {"play: --record onto the module",
         {"play", "--module", m, "--record", m},
         "--record: " + m + " is the plugin module"},
        {"play: --record onto a hard link of the module",
         {"play", "--module", m, "--record", linkedModule.string()},
         "--record: " + linkedModule.string() + " is the plugin module"},
        {"play: --dump onto the module",
         {"play", "--module", m, "--dump", (dir / "." / "m.so").string()},
         "is the plugin module"},
        {"play: --record onto a picture",
         {"play", "--module", m, "--data", d, "--record", hitbox.string()},
         "--record: " + hitbox.string() + " is the picture " + hitbox.string()},
        {"play: --dump onto a picture",
         {"play", "--module", m, "--data", d, "--dump", arrow.string()},
         "--dump: " + arrow.string() + " is the picture"},
        {"play: --record onto a FIFO",
         {"play", "--module", m, "--record", fifo.string()},
         "--record: " + fifo.string() + " is not a regular file"},
        {"play: --record onto a folder",
         {"play", "--module", m, "--record", (dir / "folder").string()},
         "--record: " + (dir / "folder").string() + " is a folder"},
        {"render: a snapshot onto the trace",
         {"render", "--module", m, "--trace", pictureTrace.string(), "--out", (dir / "o").string()},
         pictureTrace.string() + ":2: snapshot t: " + (dir / "o" / "t.png").string() +
             " is the trace being played"},
        {"render: a snapshot onto a picture",
         {"render", "--module", m, "--data", d, "--trace", intoData.string(), "--out",
          (data / "InputCompass").string()},
         intoData.string() + ":2: snapshot OctaneHitbox: " + hitbox.string() + " is the picture"},
        {"render: --dump onto the module",
         {"render", "--module", m, "--trace", t, "--out", out.string(), "--dump", m},
         "--dump: " + m + " is the plugin module"},
        {"render: --video onto a picture",
         {"render", "--module", m, "--data", d, "--trace", t, "--out", out.string(), "--video",
          hitbox.string()},
         "--video: " + hitbox.string() + " is the picture"},
        {"render: --dump onto a hard link of the trace",
         {"render", "--module", m, "--trace", t, "--out", out.string(), "--dump",
          linkedTrace.string()},
         "--dump: " + linkedTrace.string() + " is the trace being played"},
        {"render: --dump onto a folder",
         {"render", "--module", m, "--trace", t, "--out", out.string(), "--dump",
          (dir / "folder").string()},
         "--dump: " + (dir / "folder").string() + " is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run =
            Hostsim({.args = c.args,
                     .env = {"DISPLAY=:65535", "SDL_VIDEODRIVER=x11", "WAYLAND_DISPLAY="},
                     .timeoutSeconds = 60});
        EXPECT_FALSE(run.timedOut) << "the run blocked";
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // `before` was filled in the order of `kept`, so the index pairs each file with its own
        // earlier content.
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(Slurp(kept[i]), before[i]) << kept[i] << " was overwritten";
        }
        EXPECT_FALSE(fs::exists(out)) << "a refused run drew frames";
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
}

// SIGINT and SIGTERM end a render by that signal once its temporary files are gone; the pictures
// written whole before stay, named on stdout. A temporary's name says whose it is.
TEST_F(HostsimRun, AnInterruptedRenderLeavesNoTemporaryFile) {
    // The first snapshot comes after one frame, the second after a million more. The signal thus
    // finds a picture already in place, a dump under way and a picture that is not reached.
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
        // Holds once both are there: the dump's temporary, and early.png as a whole picture. With
        // one of them alone the signal could come before the first picture is in place, and the
        // checks below would have nothing to show.
        const auto started = [&](pid_t pid) {
            // Noted for the check on the temporary's name, which has to hold the id of the process
            // that made it.
            child = pid;
            for (const auto& entry : fs::directory_iterator(dir)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind(".d.jsonl.", 0) == 0) {
                    temporary = name;
                }
            }
            return !temporary.empty() && IsWholePng(out / "early.png");
        };
        const Outcome run =
            Hostsim({.args = {"render", "--trace", trace.string(), "--out", out.string(), "--size",
                              "64x64", "--dump", dump.string()},
                     .timeoutSeconds = 60,
                     .signal = signal,
                     .signalWhen = started});
        // A process that caught the signal and then left through exit would show an ordinary
        // status and signal 0. The parent, like a shell, must see that the signal itself ended it.
        EXPECT_EQ(run.signal, signal) << "status " << run.status << "\n" << run.err;
        // For process 4711 the name would begin ".d.jsonl.hostsim-4711.", with more after the last
        // dot.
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
        // This is all of stdout: the picture finished before the signal, and neither the dump nor
        // the sheet, which were not put in place.
        EXPECT_EQ(run.out, (out / "early.png").string() + "\n")
            << "the picture written whole before the signal was not named as it was put in place";
        EXPECT_FALSE(fs::exists(out / "sheet.png"));
    }
}

// These traces are refused while being read: one whose snapshot would take the contact sheet's
// file name, one that writes the same picture twice, and one that takes a picture when nothing has
// been drawn since a reload.
TEST_F(HostsimRun, TracesWhoseSnapshotsCannotBeTrueAreRefused) {
    const fs::path out = dir / "out";
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"the sheet's name", "frames 1\nsnapshot sheet\n", ":2: snapshot: name \"sheet\""},
        {"a name twice", "frames 1\nsnapshot a\nsnapshot a\n", ":3: snapshot: name \"a\""},
        {"right after a reload",
         "console togglemenu InputCompass\nstick 0 1\nframes 1\nreload\nsnapshot stale\n",
         ":5: snapshot: no frame drawn since the reload on line 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path trace = WriteFile("t.trace", c.text);
        const Outcome run =
            Hostsim({.args = {"render", "--trace", trace.string(), "--out", out.string()}});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(trace.string() + c.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(out)) << "a refused trace ran";
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Bad input
//-----------------------------------------------------------------------------

// Outside text shows as escapes in every message that echoes it: no ESC, no C1 control and no
// stray byte of the user's reaches the terminal.
TEST_F(HostsimRun, EchoedOutsideTextIsEscaped) {
    // ESC [31m, a C1 CSI as UTF-8 (U+009B) and a lone 0x9b byte (ill-formed UTF-8).
    const std::string bad = "\x1b[31m\xc2\x9b\x9b";
    const std::string shown = "\\x1b[31m\\u009b\\x9b";
    const fs::path good = WriteFile("good.trace", "console togglemenu InputCompass\nframes 1\n");
    // The out folder is made with the first picture.
    const fs::path snapshot = WriteFile("snapshot.trace", "frames 1\nsnapshot s\n");
    // An empty data folder: the pictures in it fail to load.
    fs::create_directories(dir / ("data" + bad));
    const fs::path badLine = WriteFile("t" + bad + ".trace", "frames 1\nbogus\n");
    // A regular file used as the parent of an output folder, which makes creating that folder fail
    // for any user, root included.
    const fs::path plain = WriteFile("plain.txt", "a file, not a folder");
    const fs::path module = dir / ("m" + bad + ".so");
    fs::copy_file(HOSTSIM_DEFAULT_MODULE, module);
    const std::string out = (dir / "out").string();
    const std::string g = good.string();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string piece;  // the outside text as the message shows it
    };
    // The statuses differ with the way each text gets into a message: 2 for a refused command or
    // trace, 1 for a module, 4 for an output, and 0 where a picture that fails to load is just a
    // warning.
    const Case cases[] = {
        {"--fps",
         {"render", "--trace", g, "--out", out, "--video", (dir / "v.webp").string(), "--fps", bad},
         2,
         "--fps: \"" + shown + "\""},
        {"--quality",
         {"render", "--trace", g, "--out", out, "--video", (dir / "v.webp").string(), "--quality",
          bad},
         2,
         "--quality: \"" + shown + "\""},
        {"a trace that cannot be read",
         {"render", "--trace", (dir / ("missing" + bad + ".trace")).string()},
         2,
         "missing" + shown + ".trace: cannot read"},
        {"a bad trace line", {"render", "--trace", badLine.string()}, 2, "t" + shown + ".trace:2:"},
        {"--module",
         {"render", "--trace", g, "--out", out, "--module", (dir / ("no" + bad + ".so")).string()},
         1,
         "no" + shown + ".so"},
        {"--dump",
         {"render", "--trace", g, "--out", out, "--dump",
          (dir / ("nowhere" + bad) / "d.jsonl").string()},
         4,
         "nowhere" + shown + "/d.jsonl"},
        {"--video",
         {"render", "--trace", g, "--out", out, "--video",
          (dir / ("nowhere" + bad) / "v.webp").string()},
         4,
         "nowhere" + shown + "/v.webp"},
        {"an --out folder that cannot be made",
         {"render", "--trace", snapshot.string(), "--out", (plain / ("o" + bad)).string()},
         4,
         "cannot create " + plain.string() + "/o" + shown},
        {"--data in the picture warning",
         {"render", "--trace", g, "--out", out, "--data", (dir / ("data" + bad)).string()},
         0,
         "cannot load picture " + (dir / "data").string() + shown},
        {"a --data folder that does not exist",
         {"render", "--trace", g, "--out", out, "--data", (dir / ("nodata" + bad)).string()},
         2,
         "--data: " + (dir / "nodata").string() + shown + " does not exist"},
        {"play: --record onto the module",
         {"play", "--module", module.string(), "--record", module.string()},
         2,
         "--record: " + (dir / "m").string() + shown + ".so is the plugin module"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier cases may have made the folder; the one about --out has to fail on its own path.
        fs::remove_all(dir / "out");
        const Outcome run = Hostsim({.args = c.args,
                                     .env = {"DISPLAY=:65535", "SDL_VIDEODRIVER=x11"},
                                     .timeoutSeconds = 60});
        EXPECT_EQ(run.status, c.status) << run.err;
        // Two sides are checked: the escaped form must be there, and the raw bytes must be nowhere
        // in stderr. The second catches a message that shows the text both ways.
        EXPECT_NE(run.err.find(c.piece), std::string::npos) << "not shown escaped:\n" << run.err;
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "a raw ESC reached stderr";
        // A search for the single byte 0x9b finds the lone one as well as the second byte of
        // U+009B in UTF-8.
        EXPECT_EQ(run.err.find('\x9b'), std::string::npos) << "a raw C1 byte reached stderr";
    }
}

// A picture that decodes well but is too large for a texture must end like one that cannot be
// loaded: a warning with its path, status 0, and frames equal to those drawn with the picture
// absent.
TEST_F(HostsimRun, PicturesTheGpuCannotTakeLoadAsFailedPictures) {
    // One pixel wider than llvmpipe's largest texture (16384).
    const std::vector<unsigned char> wide(16385 * 4, 200);
    const fs::path trace = WriteFile("t.trace", "console togglemenu InputCompass\nframes 1\n");
    // Both runs of a case go through here, so they differ in nothing but the state of the data
    // folder and the dump's name.
    const auto render = [&](const fs::path& data, const fs::path& dump) {
        return Hostsim(
            {.args = {"render", "--trace", trace.string(), "--out", (dir / "out").string(),
                      "--data", data.string(), "--dump", dump.string()}});
    };
    const std::vector<std::vector<std::string>> cases = {
        {"OctaneHitbox.png"},
        {"red-up-arrow.png"},
        {"OctaneHitbox.png", "red-up-arrow.png"},
    };
    for (const std::vector<std::string>& tooWide : cases) {
        SCOPED_TRACE(tooWide.size() == 2 ? "both" : tooWide[0]);
        fs::remove_all(dir / "data");
        const fs::path data = CopyData();
        for (const std::string& name : tooWide) {
            // Overwrites the good copy with a picture 16385 pixels wide and 1 high, 4 bytes a
            // pixel. It is a valid file, so the loading fails at the texture and not in the
            // decoder.
            ASSERT_TRUE(testsupport::Succeeded(
                hostsim::WritePng(data / "InputCompass" / name, wide.data(), 16385, 1)));
        }
        const Outcome run = render(data, dir / "wide.jsonl");
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string& name : tooWide) {
            EXPECT_NE(
                run.err.find("cannot load picture " + (data / "InputCompass" / name).string()),
                std::string::npos)
                << "no warning names the picture that failed\n"
                << run.err;
        }
        // The same pictures missing altogether: the frames must be the same.
        for (const std::string& name : tooWide) {
            // Removing the same pictures after the first run makes the second one the reference
            // for what a failed picture looks like.
            fs::remove(data / "InputCompass" / name);
        }
        ASSERT_EQ(render(data, dir / "missing.jsonl").status, 0);
        EXPECT_EQ(testsupport::DumpText(dir / "wide.jsonl"),
                  testsupport::DumpText(dir / "missing.jsonl"))
            << "a picture the GPU refused is drawn unlike one that failed to load";
    }
}

// What the host gives for a picture that failed to load: by default (and with "clear") a named
// 1 x 1 clear texture, with "null" no texture at all, which the dump writes as 0. Either way the
// overlay draws (the snapshot is written) and the other picture is drawn as usual.
TEST_F(NoPixelsRun, MissingTextureChoosesWhatAPictureThatFailedToLoadGives) {
    using Json = nlohmann::json;
    // The stick is held so that the overlay has both pictures to draw; the checks below count one
    // draw for each.
    const fs::path trace = WriteFile(
        "t.trace", "console togglemenu InputCompass\nstick 0 1\nframes 2\nsnapshot shot\n");
    // `missing` is the picture taken out of the data folder, `present` the one that stays. `null`
    // says whether the host is to give no texture at all for the first.
    struct Case {
        std::vector<std::string> option;
        const char* missing;
        const char* present;
        bool null;
    };
    const Case cases[] = {
        {{}, "red-up-arrow.png", "OctaneHitbox.png", false},
        {{"--missing-texture", "clear"}, "OctaneHitbox.png", "red-up-arrow.png", false},
        {{"--missing-texture", "null"}, "red-up-arrow.png", "OctaneHitbox.png", true},
        {{"--missing-texture", "null"}, "OctaneHitbox.png", "red-up-arrow.png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.null ? "null" : "clear") + ", without " + c.missing);
        fs::remove_all(dir / "data");
        fs::remove(dir / "d.jsonl");
        const fs::path data = CopyData();
        fs::remove(data / "InputCompass" / c.missing);
        std::vector<std::string> args = {
            "render", "--trace",     trace.string(), "--no-pixels",
            "--data", data.string(), "--dump",       (dir / "d.jsonl").string()};
        args.insert(args.end(), c.option.begin(), c.option.end());
        const Outcome run = Hostsim({.args = args});
        ASSERT_EQ(run.status, 0) << run.err;

        std::istringstream lines(testsupport::DumpText(dir / "d.jsonl"));
        std::string last;
        // Keeps the last line, the dump's final frame, because the checks are about one frame and
        // not about the whole run.
        for (std::string line; std::getline(lines, line);) {
            last = line;
        }
        const Json frame = Json::parse(last);
        // Points into `frame`, which must stay alive and unchanged while it is used. It stays null
        // when no window has the overlay's name.
        const Json* overlay = nullptr;
        for (const Json& window : frame["windows"]) {
            if (window["name"] == "InputCompass") {
                overlay = &window;
            }
        }
        ASSERT_NE(overlay, nullptr) << "the overlay was not drawn";
        std::size_t nullDraws = 0;
        std::size_t missingDraws = 0;
        std::size_t presentDraws = 0;
        // A texture is dumped as its name or, when there is none, as the number 0. is_number comes
        // first so that a name is not compared with a number; the names are matched as strings.
        for (const Json& draw : (*overlay)["draws"]) {
            const Json& texture = draw["texture"];
            nullDraws += texture.is_number() && texture == 0 ? 1 : 0;
            missingDraws += texture == c.missing ? 1 : 0;
            presentDraws += texture == c.present ? 1 : 0;
        }
        // With "null" the counts for null, missing and present are 1, 0, 1; with the clear texture
        // they are 0, 1, 1. The draw for the failed picture is thus there in both, under another
        // texture.
        EXPECT_EQ(nullDraws, c.null ? 1u : 0u) << "the null texture does not show as 0";
        EXPECT_EQ(missingDraws, c.null ? 0u : 1u) << "the clear texture does not show by name";
        EXPECT_EQ(presentDraws, 1u) << "the picture that loaded was not drawn";
    }
    const Outcome bad =
        Hostsim({.args = {"render", "--trace", trace.string(), "--missing-texture", "none"}});
    EXPECT_EQ(bad.status, 2) << "an unknown --missing-texture value is accepted";
    EXPECT_NE(bad.err.find("--missing-texture: \"none\""), std::string::npos) << bad.err;
}

// The help ends its last line, so that a shell prompt after it starts on a line of its own.
TEST_F(NoPixelsRun, TheHelpEndsWithOneLineEnd) {
    // The general help in its three spellings, and the help of each command, which may be a
    // different text.
    const std::vector<std::string> asks[] = {
        {"--help"}, {"-h"}, {"help"}, {"render", "--help"}, {"play", "-h"}};
    for (const std::vector<std::string>& args : asks) {
        SCOPED_TRACE(args.back());
        const Outcome run = Hostsim({.args = args});
        EXPECT_EQ(run.status, 0) << run.err;
        // Two characters at least, so that the one before the last can be read below.
        ASSERT_GE(run.out.size(), 2u);
        EXPECT_EQ(run.out.back(), '\n') << "the help's last line has no line end";
        EXPECT_NE(run.out[run.out.size() - 2], '\n') << "the help ends with an empty line";
    }
}

// A number with anything before or after it, or one that does not fit, is refused with status 2
// and echoed in quotes, instead of being read as far as it goes.
TEST_F(HostsimRun, NumbersOnTheCommandLineMustParseCompletely) {
    const fs::path trace = WriteFile("t.trace", "frames 1\n");
    struct Case {
        std::vector<std::string> option;
        int status;
    };
    // 4294967360 is 2^32 + 64 and would become a valid 64 if cut to 32 bits. Leading spaces, a
    // plus sign, hexadecimal and "inf" are things the C library's number functions take, so they
    // must be refused separately. "96X64" and "2.5e2", which is 250, are valid.
    const Case cases[] = {
        {{"--size", "4294967360x64"}, 2}, {{"--size", "64x4294967360"}, 2},
        {{"--size", " 64x64"}, 2},        {{"--size", "64x 64"}, 2},
        {{"--size", "64x64 "}, 2},        {{"--size", "+64x64"}, 2},
        {{"--size", "64x64x"}, 2},        {{"--size", "64"}, 2},
        {{"--rate", "0x10"}, 2},          {{"--rate", " 50"}, 2},
        {{"--rate", "50 "}, 2},           {{"--rate", "inf"}, 2},
        {{"--size", "96X64"}, 0},         {{"--rate", "2.5e2"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option[0] + " \"" + c.option[1] + "\"");
        // --threads, which --rate needs.
        std::vector<std::string> args = {"render",       "--threads", "--trace",
                                         trace.string(), "--out",     (dir / "out").string()};
        args.insert(args.end(), c.option.begin(), c.option.end());
        const Outcome run = Hostsim({.args = args});
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 2) {
            EXPECT_NE(run.err.find(c.option[0] + ": \"" + c.option[1] + "\""), std::string::npos)
                << run.err;
        }
    }
}

// The size of a render comes from --size if given, otherwise from the trace's `screen` line,
// otherwise it is 1280 x 720. The test reads it back from the snapshot's own pixels.
TEST_F(HostsimRun, TheTracesScreenSizesTheRenderUnlessSizeIsGiven) {
    const fs::path sized =
        WriteFile("sized.trace", "# recorded\nscreen 320x200\nframes 1\nsnapshot s\n");
    const fs::path plain = WriteFile("plain.trace", "frames 1\nsnapshot s\n");
    struct Case {
        fs::path trace;
        std::vector<std::string> option;
        int width, height;
    };
    const Case cases[] = {
        {sized, {}, 320, 200},
        {sized, {"--size", "400x300"}, 400, 300},
        {plain, {}, 1280, 720},
    };
    for (const Case& c : cases) {
        // The option's value is in the label only when there is one; option[1] does not exist in
        // the rows without --size.
        SCOPED_TRACE(c.trace.filename().string() + (c.option.empty() ? "" : " " + c.option[1]));
        const fs::path out = dir / "out";
        fs::remove_all(out);
        std::vector<std::string> args = {"render", "--trace", c.trace.string(), "--out",
                                         out.string()};
        args.insert(args.end(), c.option.begin(), c.option.end());
        const Outcome run = Hostsim({.args = args});
        ASSERT_EQ(run.status, 0) << run.err;
        int w = 0;
        int h = 0;
        int channels = 0;
        // Only the size is wanted, so the pixels are freed at once. If the snapshot cannot be
        // opened, w and h stay 0 and the two checks fail with that.
        unsigned char* pixels = stbi_load((out / "s.png").c_str(), &w, &h, &channels, 4);
        stbi_image_free(pixels);
        EXPECT_EQ(w, c.width) << "the snapshot's width is not the screen's";
        EXPECT_EQ(h, c.height) << "the snapshot's height is not the screen's";
    }
}

// --size and a trace's `screen` read a size by one rule and refuse it with one message. A run
// that takes the size draws its first frame clipped to the whole screen.
TEST_F(NoPixelsRun, SizeAndTheTracesScreenTakeTheSameSizes) {
    using Json = nlohmann::json;
    struct Case {
        std::string size;
        int width, height;  // 0 x 0: refused
    };
    // Both ends of the range are tried: 64 and 8192 are taken, 63 and 8193 refused. Leading zeros
    // and a capital X are allowed; a sign, an absent side or anything after the second number is
    // not.
    const Case cases[] = {
        {"640x480", 640, 480},
        {"640X480", 640, 480},
        {"64x8192", 64, 8192},
        {"0000000640x480", 640, 480},
        {"63x480", 0, 0},
        {"640x8193", 0, 0},
        {"+640x480", 0, 0},
        {"-640x480", 0, 0},
        {"640x", 0, 0},
        {"x480", 0, 0},
        {"640x480x", 0, 0},
        {"640xX480", 0, 0},
        {"640*480", 0, 0},
        // 2^32 + 640: a side that wraps to a good one is still too large.
        {"4294967936x480", 0, 0},
    };
    const std::string frames = "console togglemenu InputCompass\nframes 1\n";
    const fs::path plain = WriteFile("plain.trace", frames);
    const fs::path dump = dir / "d.jsonl";
    for (const Case& c : cases) {
        const fs::path screen = WriteFile("screen.trace", "screen " + c.size + "\n" + frames);
        // The common end of both messages. Only what stands before it differs: the option's name,
        // or the trace's path with line and command.
        const std::string refusal = "\"" + c.size + "\" is not WIDTHxHEIGHT between 64 and 8192\n";
        struct Entry {
            const char* what;
            std::vector<std::string> args;
            std::string refusal;
        };
        const Entry entries[] = {
            {"--size", {"--trace", plain.string(), "--size", c.size}, "--size: " + refusal},
            {"screen", {"--trace", screen.string()}, screen.string() + ":1: screen: " + refusal},
        };
        for (const Entry& e : entries) {
            SCOPED_TRACE(std::string(e.what) + " " + c.size);
            // Otherwise a run that wrote no dump could pass on the frame the entry before had
            // left.
            fs::remove(dump);
            std::vector<std::string> args = {"render", "--no-pixels", "--dump", dump.string()};
            args.insert(args.end(), e.args.begin(), e.args.end());
            const Outcome run = Hostsim({.args = args});
            if (c.width == 0) {
                EXPECT_EQ(run.status, 2) << run.err;
                EXPECT_NE(run.err.find(e.refusal), std::string::npos) << run.err;
                // A refused run has no dump, so there is nothing further to check.
                continue;
            }
            std::istringstream lines(Slurp(dump));
            std::string first;
            if (run.status != 0 || !std::getline(lines, first)) {
                // ADD_FAILURE with continue instead of an ASSERT_, so that one bad size does not
                // keep the others from being tried.
                ADD_FAILURE() << "refused, or no frame dumped (status " << run.status << ")\n"
                              << run.err;
                continue;
            }
            // A clip is left, top, right, bottom: for 640x480 it is 0, 0, 640, 480. Whole numbers
            // of this size are exact in a double, so == is enough.
            const std::vector<double> whole = {0.0, 0.0, double(c.width), double(c.height)};
            const Json frame = Json::parse(first);
            bool found = false;
            for (const Json& window : frame["windows"]) {
                for (const Json& draw : window["draws"]) {
                    // One draw in any window is enough, since most are clipped to their own window
                    // and only some reach over the whole screen.
                    found = found || draw["clip"].get<std::vector<double>>() == whole;
                }
            }
            EXPECT_TRUE(found) << "no draw clipped to the whole screen: " << first.substr(0, 200);
        }
    }
}

// A name without a slash would send the system's loader through its library folders. The test
// checks that --module means a file in the current folder instead: the plugin there is found by
// bare name, a system library is not.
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
        // The child's current folder is `here`, so just the module is given by bare name; the
        // trace and the dump are given with their folder, as they lie outside it.
        const Outcome run =
            Hostsim({.args = {"render", "--trace", trace.string(), "--no-pixels", "--dump",
                              (dir / "d.jsonl").string(), "--module", c.module},
                     .cwd = here});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        if (c.status != 0) {
            const auto first = run.err.find("cannot load plugin module");
            // Searches again from just after the first message; a second one would mean the same
            // failure was reported at two levels.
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
    // Taken from the header the tests are built with, so the expected text follows when the API
    // version changes. The newer fixture is expected to be one above it.
    const std::string api = std::to_string(BAKKESMOD_PLUGIN_API_VERSION);
    const std::string newer = std::to_string(BAKKESMOD_PLUGIN_API_VERSION + 1);
    struct Case {
        const char* fixture;
        std::string reason;
    };
    // Each fixture module is broken in one way: no descriptor, another API version, a null
    // function in the descriptor, or a symbol nobody defines. The last reason is the system
    // loader's own text.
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
        // The message must stand at the very start of stderr, with nothing before it.
        EXPECT_EQ(run.err.rfind(refused, 0), 0u) << "names the module first\n" << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        // Exactly one line end, so one message of one line. A warning or a second report of the
        // same failure would raise the count.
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
    // `at` tells the fixture where to throw and `kind` what, with null for an ordinary
    // std::exception. `onUnloadRuns` is false for the two failures that come before onLoad has
    // returned.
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
        // The label holds everything that tells the rows apart, because several share the same
        // `at`.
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
        // The fixture is steered by environment variables, since the module is loaded in the child
        // and the test cannot call it. The two optional ones are set only where the row names a
        // value.
        std::vector<std::string> env = {std::string("THROWING_MODULE_AT=") + c.at};
        if (c.kind != nullptr) {
            env.push_back(std::string("THROWING_MODULE_THROW=") + c.kind);
        }
        if (c.inside != nullptr) {
            env.push_back(std::string("THROWING_MODULE_INSIDE=") + c.inside);
        }
        const Outcome run = Hostsim({.args = args, .env = env});
        EXPECT_EQ(run.status, 1) << run.err;
        // The line end after the message makes sure that the exception's text ends it; without it
        // a longer text with the same start would pass as well.
        EXPECT_NE(run.err.find(c.message + "\n"), std::string::npos) << run.err;
        // The C++ runtime prints a line with this word when an exception goes uncaught, so it must
        // not show up even next to the right message.
        EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;
        // The fixture writes a line to stderr from each of these functions, which is how the test
        // can see from outside that they ran.
        EXPECT_NE(run.err.find("ThrowingModule: deleteMe\n"), std::string::npos)
            << "the plugin was never destroyed\n"
            << run.err;
        // Compared with the row's flag both ways: onUnload must run after an onLoad that returned,
        // and must not run otherwise.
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

// Whatever stands in a picture's place, the run must go on with a warning that gives the reason,
// and must not hang: a FIFO without a writer would block a reader, and a device like /dev/zero has
// no end.
TEST_F(NoPixelsRun, PicturesThatAreNoRegularFileLoadAsFailedPictures) {
    const fs::path trace = WriteFile("t.trace", "console togglemenu InputCompass\nframes 1\n");
    struct Case {
        const char* what;
        // Makes the picture's stand-in; false (errno set) where this user cannot.
        bool (*make)(const fs::path& at);
        // What the warning gives as the reason.
        const char* reason;
    };
    // The lambdas capture nothing, so they can be plain function pointers and take the path as an
    // argument.
    const Case cases[] = {
        {"a FIFO", [](const fs::path& at) { return ::mkfifo(at.c_str(), 0644) == 0; },
         "not a regular file"},
        {"a folder", [](const fs::path& at) { return fs::create_directory(at); },
         "not a regular file"},
        // A device node of the test's own, with /dev/zero's numbers: it never ends.
        {"a device",
         [](const fs::path& at) { return ::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0; },
         "not a regular file"},
        // Nothing there, or a link to nothing: the system's own reason.
        {"nothing", [](const fs::path&) { return true; }, "No such file or directory"},
        {"a dangling symlink",
         [](const fs::path& at) { return ::symlink("gone.png", at.c_str()) == 0; },
         "No such file or directory"},
        // A regular file that is no picture: the decoder's own reason.
        {"text",
         [](const fs::path& at) {
             // A stream turns into a bool only by an explicit conversion; it is true when the text
             // could be written.
             return static_cast<bool>(std::ofstream(at) << "not a picture\n");
         },
         "unknown image type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "data");
        const fs::path data = CopyData();
        const fs::path picture = data / "InputCompass" / "OctaneHitbox.png";
        // The name has to be free before `make`, since mkfifo, mknod and symlink all fail on one
        // that exists. For the "nothing" case this removal is the whole preparation.
        fs::remove(picture);
        if (!c.make(picture)) {
            // EPERM means this user may not make such a thing, and the case is passed over. Any
            // other error is a fault in the test's setting and fails it. Nothing may be called
            // between `make` and here that could change errno.
            ASSERT_EQ(errno, EPERM) << "cannot make " << c.what << ": " << std::strerror(errno);
            std::cout << "[ SKIPPED  ] " << c.what << ": it needs root to make\n";
            continue;
        }
        // The time limit is what makes a blocked or endless read show up as a failure instead of
        // hanging the test.
        const Outcome run =
            Hostsim({.args = {"render", "--trace", trace.string(), "--no-pixels", "--dump",
                              (dir / "d.jsonl").string(), "--data", data.string()},
                     .timeoutSeconds = 90});
        EXPECT_FALSE(run.timedOut) << "loading the picture blocked";
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("cannot load picture " + picture.string() + ": " + c.reason),
                  std::string::npos)
            << run.err;
    }
}

// The contact sheet needs all snapshots at the end of the run, but each only as a thumbnail. The
// test measures that the full pictures are let go, by comparing the memory of a short and a long
// run.
TEST_F(HostsimRun, TheSheetKeepsOnlyThumbnailsOfTheSnapshots) {
    // Renders a trace with the given number of snapshots, one frame each, and returns the peak
    // resident set of that run. Each call is a process of its own, so the peak of one does not
    // carry over into the next.
    const auto peakKiB = [&](int snapshots) {
        std::string text = "console togglemenu InputCompass\nsettings show\n";
        for (int i = 0; i < snapshots; ++i) {
            text += "frames 1\nsnapshot s" + std::to_string(i) + "\n";
        }
        const fs::path trace = WriteFile("t" + std::to_string(snapshots) + ".trace", text);
        const Outcome run = Hostsim(
            {.args = {"render", "--trace", trace.string(), "--out", (dir / "out").string()}});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.peakKiB;
    };
    // Taking the difference leaves out what any run needs. A picture of 1280 x 720 at 4 bytes a
    // pixel is 3600 KiB, so keeping the 78 extra ones whole would add 280800 KiB, far above the
    // limit of 120 * 1024 = 122880 KiB.
    const long few = peakKiB(2);
    const long many = peakKiB(80);
    std::printf("peak resident: 2 snapshots %ld KiB, 80 snapshots %ld KiB\n", few, many);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's quarantine holds freed snapshots, so the peak says nothing there.
    (void)many;
#else
    // 80 snapshots at 1280 x 720 are 295 MB at full size; their thumbnails and the sheet about
    // 70 MB.
    EXPECT_LT(many - few, 120 * 1024) << "the snapshots are kept at full size for the sheet";
#endif
}

}  // namespace
