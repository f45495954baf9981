// What hostsim render holds its outputs to, in process (support/RenderInProcess.h): every output
// checked against the files the run reads, against the other outputs and against a folder in
// its place, before anything is loaded or drawn (status 2, the message, nothing made); names
// that may be outputs after all; a trace whose snapshots cannot be true. The check alone is
// output_check_test.cpp's; what needs a process of its own (the program's own files, a library
// loaded later, play's outputs, a run that stops) is output_check_run_test.cpp's.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/HostsimRun.h"
#include "support/RenderInProcess.h"

// [SECTION] Outputs against inputs
// [SECTION] Names as the file system resolves them

namespace {

namespace fs = std::filesystem;
using testsupport::RenderInProcess;
using testsupport::RenderRun;
using testsupport::Slurp;

// In process, without a child: the fixture's folder and files only.
class RenderOutputCheck : public testsupport::HostsimRun {
protected:
    // Runs `args` with the test's folder as the working folder, for names given relative to it.
    RenderRun RenderHere(const std::vector<std::string>& args) {
        const fs::path before = fs::current_path();
        fs::current_path(dir);
        RenderRun run = RenderInProcess(args);
        fs::current_path(before);
        return run;
    }
};

//-----------------------------------------------------------------------------
// [SECTION] Outputs against inputs
//-----------------------------------------------------------------------------

TEST_F(RenderOutputCheck, RefusesADumpOrVideoThatWouldOverwriteItsInputOrAPicture) {
    const std::string text = "frames 1\nsnapshot one\nframes 1\nsnapshot two\n";
    const fs::path trace = WriteFile("t.trace", text);
    const fs::path out = dir / "out";
    struct Case {
        const char* what;
        std::vector<std::string> outputs;  // flag, path, ...
        std::string message;
    };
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
        const RenderRun run = RenderInProcess(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(Slurp(trace), text) << "the trace was overwritten";
        EXPECT_FALSE(fs::exists(out)) << "a refused run drew frames";
    }
}

// Every output (--dump, --video, each snapshot) is checked before anything is opened against the
// files the run reads and against a folder in its place (play's, --record among them, in
// output_check_run_test.cpp).
TEST_F(RenderOutputCheck, RefusesAnOutputThatIsAnInputOrAFolder) {
    const fs::path module = dir / "m.so";
    fs::copy_file(HOSTSIM_DEFAULT_MODULE, module);
    const fs::path data = CopyData();
    const fs::path hitbox = data / "InputCompass" / "OctaneHitbox.png";
    const fs::path arrow = data / "InputCompass" / "red-up-arrow.png";
    const fs::path out = dir / "out";
    const fs::path trace = WriteFile("t.trace", "frames 1\nsnapshot one\n");
    const fs::path linkedTrace = dir / "linked.trace";
    fs::create_hard_link(trace, linkedTrace);
    // The trace is the picture its own snapshot writes.
    fs::create_directories(dir / "o");
    const fs::path pictureTrace = WriteFile("o/t.png", "frames 1\nsnapshot t\n");
    const fs::path intoData = WriteFile("into-data.trace", "frames 1\nsnapshot OctaneHitbox\n");
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directories(dir / "folder");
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
        const RenderRun run = RenderInProcess(c.args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(Slurp(kept[i]), before[i]) << kept[i] << " was overwritten";
        }
        EXPECT_FALSE(fs::exists(out)) << "a refused run drew frames";
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
}

TEST_F(RenderOutputCheck, TracesWhoseSnapshotsCannotBeTrueAreRefused) {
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
        const RenderRun run =
            RenderInProcess({"render", "--trace", trace.string(), "--out", out.string()});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(trace.string() + c.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(out)) << "a refused trace ran";
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Names as the file system resolves them
//-----------------------------------------------------------------------------

// What is refused before the run, with status 2 and nothing made: a name that ends as a folder's
// (whether or not the folder is there), an out folder that is a file. What stays allowed: with
// --no-pixels a snapshot writes no picture, so the dump may take its picture's name; a file named
// like a flag, given as --dump=NAME.
TEST_F(RenderOutputCheck, NamesThatCannotBeTheOutputAreRefusedBeforeTheRun) {
    WriteFile("t.trace", "console togglemenu InputCompass\nframes 2\n");
    WriteFile("s.trace", "frames 2\nsnapshot one\n");
    WriteFile("f.txt", "a file, not a folder\n");
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    } refused[] = {
        {"a dump in a missing folder's name",
         {"render", "--no-pixels", "--trace", "t.trace", "--dump", "new/"},
         "--dump: new/ names a folder"},
        {"a dump ending in /.",
         {"render", "--no-pixels", "--trace", "t.trace", "--dump", "new/."},
         "--dump: new/. names a folder"},
        {"a video ending in /..",
         {"render", "--trace", "t.trace", "--video", "new/.."},
         "--video: new/.. names a folder"},
        {"an out folder that is a file",
         {"render", "--trace", "s.trace", "--out", "f.txt"},
         "--out: f.txt is not a folder"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.what);
        const RenderRun run = RenderHere(row.args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err, std::string("hostsim: ") + row.message + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(dir / "new")) << "a refused run wrote new";
        EXPECT_EQ(Slurp(dir / "f.txt"), "a file, not a folder\n");
    }
    fs::create_directories(dir / "out" / "preview");
    const struct {
        const char* what;
        std::vector<std::string> args;
        fs::path dump;
    } allowed[] = {
        {"a dump where the picture would be without --no-pixels",
         {"render", "--no-pixels", "--trace", "s.trace", "--dump", "out/preview/one.png"},
         dir / "out" / "preview" / "one.png"},
        {"a dump named like a flag",
         {"render", "--no-pixels", "--trace", "t.trace", "--dump=--no-pixels"},
         dir / "--no-pixels"},
    };
    for (const auto& row : allowed) {
        SCOPED_TRACE(row.what);
        const RenderRun run = RenderHere(row.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, row.dump.lexically_relative(dir).string() + "\n");
        EXPECT_EQ(Slurp(row.dump).find("{\"frame\":"), 0u);
    }
}

// A dangling link joins two outputs at the name it points at: refused before anything opens, so
// that the dump is not replaced by the video (play's dump and recording in
// output_check_run_test.cpp).
TEST_F(RenderOutputCheck, TwoOutputsThatADanglingLinkJoinsAreRefused) {
    WriteFile("t.trace", "console togglemenu InputCompass\nframes 2\n");
    fs::create_symlink("T", dir / "L");
    const RenderRun run =
        RenderHere({"render", "--trace", "t.trace", "--dump", "L", "--video", "T"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("--video: T is the dump"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "T")) << "a refused run wrote T";
    EXPECT_TRUE(fs::is_symlink(dir / "L"));
}

// A dump through six links, relative and absolute, lands at the end of the chain; every link
// stays a link.
TEST_F(RenderOutputCheck, AnOutputFollowsAChainOfLinksToItsEnd) {
    WriteFile("t.trace", "console togglemenu InputCompass\nframes 2\n");
    fs::create_directories(dir / "end");
    for (int i = 1; i <= 6; ++i) {
        const fs::path next =
            i == 6 ? dir / "end" / "d.jsonl" : fs::path("c" + std::to_string(i + 1));
        fs::create_symlink(next, dir / ("c" + std::to_string(i)));
    }
    const RenderRun run =
        RenderHere({"render", "--no-pixels", "--trace", "t.trace", "--dump", "c1"});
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
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_NE(entry.path().filename().string()[0], '.')
            << "a temporary file was left: " << entry.path();
    }
}

}  // namespace
