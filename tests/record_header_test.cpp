// The header of a recording made by `hostsim play --record`: its replay line is a command that
// replays the recording as it stands, its own name and the session's flags included. Play runs
// under Xvfb (support/PlayProgram.h) and is ended by SIGTERM once it is ready: the header is on
// disk from the start.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/Child.h"
#include "support/PlayProgram.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::kPatience;
using testsupport::ReadLines;

class RecordHeader : public testsupport::PlayProgram {};

TEST_F(RecordHeader, TheReplayLineNamesTheRecordingAndTheSessionsMissingTexture) {
    if (!HaveXvfb()) {
        GTEST_SKIP() << "Xvfb not found (scripts/install-deps installs it)";
    }
    struct Case {
        const char* name;
        std::vector<std::string> flags;  // given to play, and to be given again to the replay
        std::string replayFlags;
    };
    const Case cases[] = {
        {"plain.trace", {}, ""},
        {"null.trace", {"--missing-texture", "null"}, " --missing-texture null"},
        {"clear.trace", {"--missing-texture", "clear"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Log());
        const fs::path recording = dir_ / c.name;
        std::vector<std::string> args = {"--sync", "--record", recording.string()};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto play = StartPlay(args);
        ASSERT_TRUE(play->Started());
        ASSERT_TRUE(WaitForLine(*play, "ready")) << Output() << LogText();
        play->Signal(SIGTERM);
        play->Wait(kPatience);
        std::string replay;
        for (const std::string& line : ReadLines(recording)) {
            if (line.rfind("# replay: ", 0) == 0) {
                replay = line.substr(2);
            }
        }
        EXPECT_EQ(replay, "replay: hostsim render --trace " + recording.string() + c.replayFlags);
        // The line, run as it stands (without pixels, for its dump), replays the recording.
        std::istringstream words(replay.substr(std::string("replay: hostsim").size()));
        testsupport::Launch command{.args = {HOSTSIM_EXE}};
        for (std::string word; words >> word;) {
            command.args.push_back(word);
        }
        const fs::path dump = dir_ / "replay.jsonl";
        command.args.insert(command.args.end(), {"--no-pixels", "--dump", dump.string()});
        const testsupport::ChildRun run = testsupport::RunChild(command, dir_);
        EXPECT_EQ(run.status, 0) << replay << "\n" << run.err;
        fs::remove(dump);
    }
}

}  // namespace
