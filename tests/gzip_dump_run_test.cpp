// A dump named .gz as hostsim render writes it, run as a child process: the plain dump's bytes
// compressed wherever the name leads, streamed through a FIFO, nothing left when it cannot be
// written whole or a signal ends the run, and tools/compare-dumps reading either form. Which
// names are gzip, and the stream frame by frame, are dump_file_test.cpp's, in process.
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
using testsupport::Lines;
using testsupport::NoPixelsRun;
using testsupport::Outcome;
using testsupport::Slurp;
using testsupport::StartFifoCopier;

// A dump whose file name ends in exactly ".gz" is the plain dump's bytes as gzip, wherever the
// name leads: a new file, an earlier file, a symlink's target (judged by the target's name, where
// the bytes land, not the link's). Any other name is plain, "dump.GZ" and "x.gz.json" included.
TEST_F(NoPixelsRun, ADumpNamedGzIsThePlainDumpCompressed) {
    const fs::path plain = dir / "plain.jsonl";
    const Outcome reference =
        Hostsim({.args = {"render", "--no-pixels", "--dump", plain.string()}});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string frames = Slurp(plain);
    ASSERT_EQ(Lines(frames).size(), 482u) << "the default trace's frames";
    struct Case {
        const char* what;
        std::string name;     // what --dump is given, in dir
        std::string written;  // the file that gets the bytes
        bool gzip;
        std::function<void()> make;
    };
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
        EXPECT_EQ(run.out, (dir / c.name).string() + "\n") << "the dump is listed by its name";
        const std::string bytes = Slurp(dir / c.written);
        EXPECT_EQ(testsupport::IsGzip(bytes), c.gzip) << "the dump's first bytes";
        // Compared whole, without printing the megabytes of both.
        EXPECT_TRUE(testsupport::DumpText(dir / c.written) == frames)
            << "the dump is not the plain dump's bytes";
        if (c.gzip) {
            EXPECT_LT(bytes.size(), frames.size() / 4) << "compressed to " << bytes.size();
        }
        for (const auto& entry : fs::directory_iterator(dir)) {
            EXPECT_NE(entry.path().filename().string()[0], '.')
                << "a temporary file was left: " << entry.path();
        }
        fs::remove(dir / c.name);
        fs::remove(dir / c.written);
    }
}

// A .gz dump onto a FIFO streams gzip as it is written: the reader gets one whole stream, the
// frames of the same trace written to a file.
TEST_F(NoPixelsRun, AGzipDumpStreamsThroughAFifo) {
    const fs::path fifo = dir / "fifo.gz";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
    const fs::path trace = WriteFile("t.trace", "console togglemenu InputCompass\nframes 3\n");
    const fs::path plain = dir / "plain.jsonl";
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
    const std::string bytes = Slurp(copied);
    EXPECT_TRUE(testsupport::IsGzip(bytes)) << "not gzip through the FIFO";
    std::string text;
    EXPECT_TRUE(testsupport::InflateGzip(bytes, &text)) << "the stream is not whole";
    EXPECT_EQ(Lines(text).size(), 3u);
    EXPECT_TRUE(text == Slurp(plain)) << "the frames through the FIFO are not the file's";
}

// A .gz dump that cannot be written whole is exit status 4 naming the file, leaves nothing under
// its name and no temporary file; a signal ends the run the same way. A dump that fits the size
// limit only compressed is written.
TEST_F(NoPixelsRun, AGzipDumpThatCannotBeWrittenLeavesNothing) {
    const fs::path full = dir / "full.gz";
    const bool haveDevice = ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    const fs::path dump = dir / "d.gz";
    const fs::path many =
        WriteFile("many.trace", "console togglemenu InputCompass\nsettings show\nframes 40\n");
    const fs::path endless =
        WriteFile("endless.trace", "console togglemenu InputCompass\nframes 1000000\n");
    const fs::path plain = dir / "plain.jsonl";
    ASSERT_EQ(Hostsim({.args = {"render", "--no-pixels", "--trace", many.string(), "--dump",
                                plain.string()}})
                  .status,
              0);
    const std::string frames = Slurp(plain);
    fs::remove(plain);
    // Between the two sizes: the plain dump does not fit, the compressed one does.
    const long between = static_cast<long>(frames.size() / 2);
    // The temporary file seen while the run goes, and whether it was gzip by then.
    std::string temporary;
    bool temporaryIsGzip = false;
    const auto started = [&](pid_t) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".d.gz.hostsim-", 0) == 0) {
                temporary = name;
                temporaryIsGzip = testsupport::IsGzip(Slurp(entry.path()));
            }
        }
        return temporaryIsGzip;
    };
    struct Case {
        const char* what;
        testsupport::HostsimLaunch launch;
        int status;
        int signal;
        std::string message;
        bool written;
    };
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
            EXPECT_TRUE(temporaryIsGzip) << "the temporary " << temporary << " was not gzip";
        }
        struct stat info {};
        if (haveDevice) {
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
    const fs::path trace = WriteFile(
        "t.trace", "console togglemenu InputCompass\nframes 2\nsettings show\nframes 2\n");
    const fs::path plain = dir / "plain.jsonl";
    const fs::path gzip = dir / "frames.gz";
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
        const Outcome run = testsupport::RunChild(
            {.args = {"python3", std::string(TEST_TOOLS_DIR) + "/compare-dumps",
                      row.expected.string(), row.actual.string()}},
            dir);
        EXPECT_EQ(run.status, row.status) << run.out << run.err;
        if (row.status == 0) {
            EXPECT_NE(run.out.find("compare-dumps: equal: 4 frames"), std::string::npos) << run.out;
        } else {
            EXPECT_NE(run.err.find("texture \"font\" in the first, \"fonts\" in the second"),
                      std::string::npos)
                << run.err;
        }
    }
}

}  // namespace
