// Output files in process: every way an output ends leaves no descriptor and no temporary file, a
// close the system refuses is a failed output, a name as long as the system allows still gets a
// temporary beside it, the signal clean-up holds after many outputs, and hostsim started with
// its stderr closed keeps its messages out of the files it writes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "outputs/DumpFile.h"
#include "outputs/OutputFile.h"
#include "platform/Platform.h"
#include "support/Child.h"
#include "support/Succeeded.h"
#include "support/TestSupport.h"
#include "trace/TraceRecorder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Entries;
using testsupport::Slurp;

// The descriptors this process holds, with what each names (the listing's own left out).
std::map<int, std::string> OpenDescriptors() {
    std::map<int, std::string> found;
    const fs::path self = "/proc/self/fd";
    std::vector<int> numbers;
    for (const auto& entry : fs::directory_iterator(self)) {
        numbers.push_back(std::stoi(entry.path().filename().string()));
    }
    for (const int fd : numbers) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(self / std::to_string(fd), ec);
        if (!ec) {
            found[fd] = target.string();
        }
    }
    return found;
}

// The temporary file that stands for `target` while it is written, or an empty path.
fs::path TemporaryOf(const fs::path& target) {
    const std::string prefix = "." + target.filename().string().substr(0, 200) + ".hostsim-";
    for (const auto& entry : fs::directory_iterator(target.parent_path())) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            return entry.path();
        }
    }
    return {};
}

class OutputFileTest : public ::testing::Test {
protected:
    testsupport::TestDir dir_{"output-file"};
};

// Committed, discarded, destroyed, opened again, failed: each way out closes what the output held
// and leaves no temporary file, only the targets committed.
TEST_F(OutputFileTest, EveryWayAnOutputEndsLeavesNoDescriptorAndNoTemporary) {
    const fs::path target = dir_ / "out.jsonl";
    const fs::path other = dir_ / "other.jsonl";
    const fs::path fifo = dir_ / "read.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const fs::path full = dir_ / "full";
    const bool device = ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    struct Case {
        const char* what;
        std::function<void()> run;
        std::vector<std::string> left;  // the folder's entries beside the FIFO and the device
    };
    std::vector<Case> cases = {
        {"committed",
         [&] {
             hostsim::OutputFile file;
             ASSERT_TRUE(testsupport::Succeeded(file.Open(target)));
             file.Write("frame\n");
             ASSERT_TRUE(testsupport::Succeeded(file.Commit()));
         },
         {"out.jsonl"}},
        {"discarded",
         [&] {
             hostsim::OutputFile file;
             ASSERT_TRUE(testsupport::Succeeded(file.Open(target)));
             file.Write("frame\n");
             file.Discard();
             EXPECT_FALSE(file.IsOpen());
         },
         {}},
        {"destroyed uncommitted",
         [&] {
             hostsim::OutputFile file;
             ASSERT_TRUE(testsupport::Succeeded(file.Open(target)));
             file.Write("frame\n");
         },
         {}},
        {"opened again on another name",
         [&] {
             hostsim::OutputFile file;
             ASSERT_TRUE(testsupport::Succeeded(file.Open(target)));
             ASSERT_TRUE(testsupport::Succeeded(file.Open(other)));
             ASSERT_TRUE(testsupport::Succeeded(file.Commit()));
         },
         {"other.jsonl"}},
        {"written through to a FIFO, discarded",
         [&] {
             hostsim::OutputFile file;
             ASSERT_TRUE(testsupport::Succeeded(file.Open(fifo)));
             EXPECT_TRUE(file.WritesThrough());
             file.Discard();
         },
         {}},
        {"written through to a FIFO, committed",
         [&] {
             hostsim::OutputFile file;
             ASSERT_TRUE(testsupport::Succeeded(file.Open(fifo)));
             file.Write("frame\n");
             ASSERT_TRUE(testsupport::Succeeded(file.Commit()));
         },
         {}},
        {"a gzip dump discarded",
         [&] {
             hostsim::DumpFile dump;
             ASSERT_TRUE(testsupport::Succeeded(dump.Open(dir_ / "d.gz")));
             dump.WriteFrame("{\"frame\":1}\n");
             dump.Discard();
         },
         {}},
        {"a plain dump destroyed uncommitted",
         [&] {
             hostsim::DumpFile dump;
             ASSERT_TRUE(testsupport::Succeeded(dump.Open(dir_ / "d.jsonl")));
             dump.WriteFrame("{\"frame\":1}\n");
         },
         {}},
    };
    if (device) {
        cases.push_back({"a write that failed on a full device",
                         [&] {
                             hostsim::OutputFile file;
                             ASSERT_TRUE(testsupport::Succeeded(file.Open(full)));
                             EXPECT_FALSE(file.Write("frame\n"));
                             EXPECT_FALSE(file.Commit());
                         },
                         {}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(target);
        fs::remove(other);
        const std::map<int, std::string> before = OpenDescriptors();
        c.run();
        EXPECT_EQ(OpenDescriptors(), before) << "a descriptor was left open";
        std::vector<std::string> expected = c.left;
        expected.push_back("read.fifo");
        if (device) {
            expected.push_back("full");
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Entries(dir_.Path()), expected);
    }
    ::close(reader);
}

// A close that fails (here a descriptor closed under the output, as a file system that reports a
// failed write only at the close would fail it) is a failed output: the target is left as it was,
// the temporary file goes and the error names the file and the system's reason.
TEST_F(OutputFileTest, ACloseTheSystemRefusesIsAFailedOutput) {
    const fs::path target = dir_ / "kept.png";
    std::ofstream(target) << "the older file\n";
    hostsim::OutputFile file;
    ASSERT_TRUE(testsupport::Succeeded(file.Open(target)));
    ASSERT_TRUE(file.Write("a newer file\n"));
    const fs::path temporary = TemporaryOf(target);
    ASSERT_FALSE(temporary.empty());
    const int fd = testsupport::DescriptorOf(temporary);
    ASSERT_GE(fd, 0) << "no descriptor holds " << temporary;
    ASSERT_EQ(::close(fd), 0);
    const auto committed = file.Commit();
    EXPECT_FALSE(committed) << "a file whose close failed was reported as written";
    EXPECT_EQ(committed.Why(), "cannot write " + target.string() + ": " + std::strerror(EBADF));
    EXPECT_EQ(Slurp(target), "the older file\n") << "the target was replaced";
    EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"kept.png"});
}

// A temporary that cannot be made (its folder is missing) fails with the system's reason.
TEST_F(OutputFileTest, ATemporaryThatCannotBeMadeIsRefusedWithTheReason) {
    const fs::path target = dir_ / "missing" / "d.jsonl";
    hostsim::OutputFile file;
    const auto opened = file.Open(target);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.Why(), "cannot write " + target.string() + ": " + std::strerror(ENOENT));
    EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{});
}

// The temporary file's name is cut so that it fits a folder entry whatever the target's length,
// up to the longest name the system takes, in bytes of ASCII or of two-byte characters.
TEST_F(OutputFileTest, ANameAsLongAsTheSystemAllowsIsWrittenWhole) {
    const long longest = ::pathconf(dir_.Path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(longest, 200);
    std::vector<std::string> names;
    for (const long length : {200L, 220L, 233L, 234L, 240L, longest - 1, longest}) {
        names.push_back(std::string(static_cast<std::size_t>(length) - 4, 'n') + ".png");
    }
    std::string accented;
    while (static_cast<long>(accented.size()) + 2 <= longest) {
        accented += "\xC3\xA9";
    }
    names.push_back(accented);
    for (const std::string& name : names) {
        SCOPED_TRACE("a name of " + std::to_string(name.size()) + " bytes");
        const fs::path target = dir_ / name;
        const std::string bytes = "picture bytes " + std::to_string(name.size());
        hostsim::OutputFile file;
        ASSERT_TRUE(testsupport::Succeeded(file.Open(target)));
        const fs::path temporary = TemporaryOf(target);
        ASSERT_FALSE(temporary.empty()) << "no temporary beside the target";
        EXPECT_LE(static_cast<long>(temporary.filename().string().size()), longest);
        file.Write(bytes);
        ASSERT_TRUE(testsupport::Succeeded(file.Commit()));
        EXPECT_EQ(Slurp(target), bytes);
        EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{name});
        fs::remove(target);
    }
}

// Waits for `child`, which must end by SIGTERM, then holds `dir` to exactly the files in
// `committed`: every temporary was removed by the signal's clean-up.
void ExpectOnlyCommittedAfterSigterm(pid_t child, const fs::path& dir,
                                     std::vector<std::string> committed) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << "the child did not end by SIGTERM: status " << status;
    std::sort(committed.begin(), committed.end());
    EXPECT_EQ(Entries(dir), committed) << "temporary files were left by the signal";
}

// SIGTERM, after more outputs than the clean-up's table has slots, committed, discarded and failed
// one after another, still removes every temporary file of the outputs open then (as many as
// the table holds), and ends the process by the signal. In a child, whose handler it is.
TEST_F(OutputFileTest, TheSignalCleanUpOutlastsManyOutputs) {
    constexpr int kEarlier = 40;
    constexpr int kOpen = 16;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        hostsim::RemoveTemporariesOnSignals();
        for (int i = 0; i < kEarlier; ++i) {
            hostsim::OutputFile file;
            if (!file.Open(dir_ / ("earlier-" + std::to_string(i)))) {
                ::_exit(2);
            }
            file.Write("earlier\n");
            if (i % 3 == 0 && !file.Commit()) {
                ::_exit(3);
            }
            if (i % 3 == 1) {
                file.Discard();
            }
            if (i % 5 == 0) {
                // An output never opened: its commit fails, holding nothing.
                hostsim::OutputFile never;
                never.Commit();
            }
        }
        std::vector<std::unique_ptr<hostsim::OutputFile>> open;
        for (int i = 0; i < kOpen; ++i) {
            open.push_back(std::make_unique<hostsim::OutputFile>());
            if (!open.back()->Open(dir_ / ("open-" + std::to_string(i)))) {
                ::_exit(4);
            }
            open.back()->Write("open\n");
        }
        ::raise(SIGTERM);
        ::_exit(5);
    }
    std::vector<std::string> committed;
    for (int i = 0; i < kEarlier; i += 3) {
        committed.push_back("earlier-" + std::to_string(i));
    }
    ExpectOnlyCommittedAfterSigterm(child, dir_.Path(), committed);
}

// SIGTERM while more committed outputs than the clean-up's table has slots are still alive (their
// objects kept), and a few more open: the committed files stay, every temporary goes. A committed
// output holds no slot of the table.
TEST_F(OutputFileTest, CommittedOutputsStillAliveHoldNoSlotOfTheCleanUp) {
    constexpr int kCommitted = 20;
    constexpr int kOpen = 3;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        hostsim::RemoveTemporariesOnSignals();
        std::vector<std::unique_ptr<hostsim::OutputFile>> alive;
        for (int i = 0; i < kCommitted + kOpen; ++i) {
            alive.push_back(std::make_unique<hostsim::OutputFile>());
            if (!alive.back()->Open(dir_ / ("out-" + std::to_string(i)))) {
                ::_exit(2);
            }
            alive.back()->Write("out\n");
            if (i < kCommitted && !alive.back()->Commit()) {
                ::_exit(3);
            }
        }
        ::raise(SIGTERM);
        ::_exit(5);
    }
    std::vector<std::string> committed;
    for (int i = 0; i < kCommitted; ++i) {
        committed.push_back("out-" + std::to_string(i));
    }
    ExpectOnlyCommittedAfterSigterm(child, dir_.Path(), committed);
}

// Every output is created as `cp` and shells create files: 0666 less the umask, never narrower;
// the written-through temporary and the recording written in place alike.
TEST_F(OutputFileTest, OutputsAreCreatedReadableAndWritableLessTheUmask) {
    for (const mode_t umask : {mode_t{0}, mode_t{022}, mode_t{027}}) {
        SCOPED_TRACE("umask " + std::to_string(umask));
        const mode_t before = ::umask(umask);
        const fs::path output = dir_ / "output.jsonl";
        ASSERT_TRUE(testsupport::Succeeded(hostsim::WriteFileAtomically(output, "x\n", 2)));
        const fs::path recording = dir_ / "session.trace";
        {
            hostsim::TraceRecorder recorder;
            ASSERT_TRUE(testsupport::Succeeded(recorder.Open(recording, 640, 480, {})));
        }
        ::umask(before);
        for (const fs::path& file : {output, recording}) {
            struct stat info {};
            ASSERT_EQ(::stat(file.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0666 & ~umask) << file;
            fs::remove(file);
        }
    }
}

// A FIFO is written blocking, however slowly its reader reads: more than the pipe holds goes
// through whole, each write waiting for room, never failing as "Resource temporarily unavailable".
TEST_F(OutputFileTest, AFifoWithASlowReaderIsWrittenWhole) {
    const fs::path fifo = dir_ / "slow.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string bytes(1 << 20, 'b');
    hostsim::OutputFile file;
    ASSERT_TRUE(testsupport::Succeeded(file.Open(fifo)));
    ASSERT_TRUE(file.WritesThrough());
    // Once the writer is there: before, the FIFO reads as ended.
    std::size_t read = 0;
    std::thread slow([&] {
        char buffer[4096];
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n == 0) {
                return;
            }
            read += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    });
    EXPECT_TRUE(file.Write(bytes)) << "the write did not wait for the reader";
    EXPECT_TRUE(testsupport::Succeeded(file.Commit()));
    slow.join();
    ::close(reader);
    EXPECT_EQ(read, bytes.size());
}

// A library loaded after the output check (as the renderer loads its GL driver) is held against
// when an output is opened: a copy of a module, loaded, is never replaced, written through or cut
// back, and the failure names it.
TEST_F(OutputFileTest, AFileLoadedSinceTheCheckIsNeverWritten) {
    const fs::path library = dir_ / "Loaded.so";
    fs::copy_file(testsupport::ModulePath(), library);
    const std::string bytes = Slurp(library);
    auto opened = hostsim::platform::OpenModule(library);
    ASSERT_TRUE(testsupport::Succeeded(opened));
    const std::string loaded = "it is a file the program has loaded (" + library.string() + ")";
    hostsim::OutputFile file;
    const auto output = file.Open(library);
    EXPECT_FALSE(output);
    EXPECT_EQ(output.Why(), "cannot write " + library.string() + ": " + loaded);
    EXPECT_FALSE(file.IsOpen());
    hostsim::TraceRecorder recorder;
    const auto recording = recorder.Open(library, 640, 480, {});
    EXPECT_FALSE(recording);
    EXPECT_EQ(recording.Why(), "cannot write the recording " + library.string() + ": " + loaded);
    hostsim::platform::CloseModule(opened.Value());
    EXPECT_TRUE(Slurp(library) == bytes) << "the loaded library was written";
    EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"Loaded.so"});
}

// Started with stderr closed, hostsim holds descriptor 2 with a stand-in of its own, so the first
// file it opens for writing (the dump's temporary here) does not take it: its messages (two
// pictures missing, an unknown console command) do not go into the dump.
TEST_F(OutputFileTest, HostsimWithItsStderrClosedKeepsItsMessagesOutOfItsFiles) {
    const fs::path trace = dir_ / "t.trace";
    std::ofstream(trace) << "console nosuchcommand\nframes 2\n";
    fs::create_directory(dir_ / "no-pictures");
    const auto render = [&](const fs::path& dump, testsupport::Stream stderrTo) {
        return testsupport::RunChild(
            {.args = {HOSTSIM_EXE, "render", "--no-pixels", "--trace", trace.string(), "--data",
                      (dir_ / "no-pictures").string(), "--dump", dump.string()},
             .stderrTo = stderrTo},
            dir_.Path());
    };
    const testsupport::ChildRun open = render(dir_ / "open.jsonl", testsupport::Stream::File);
    ASSERT_EQ(open.status, 0) << open.err;
    ASSERT_NE(open.err.find("unknown command"), std::string::npos) << open.err;
    const testsupport::ChildRun closed = render(dir_ / "closed.jsonl", testsupport::Stream::Closed);
    EXPECT_NE(closed.out.find((dir_ / "closed.jsonl").string()), std::string::npos) << closed.out;
    EXPECT_EQ(Slurp(dir_ / "closed.jsonl"), Slurp(dir_ / "open.jsonl"))
        << "the dump differs from the one written with stderr open";
}

}  // namespace
