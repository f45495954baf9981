// The session recorder on its own: what each frame's changes become in the trace, that the file
// parses after every frame (as a killed session leaves it) with every frame drawn so far, and that
// its floats read back to the same bits.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "host/Keys.h"
#include "support/Succeeded.h"
#include "support/TestSupport.h"
#include "trace/Trace.h"
#include "trace/TraceRecorder.h"
#include "trace/TraceRunner.h"

namespace {

namespace fs = std::filesystem;
using hostsim::GameChange;
using hostsim::InputState;
using hostsim::TraceRecorder;
using testsupport::Slurp;

// One frame of a session: what changed before it, and the console lines run after it was sealed
// (which show on the next frame).
struct Step {
    std::vector<GameChange> game;
    std::vector<std::string> console;
    InputState input;
    bool settingsShown = false;
    std::vector<std::string> afterSeal;
};

Step Quiet() {
    return Step{};
}
Step Posting(std::vector<GameChange> changes) {
    Step step;
    step.game = std::move(changes);
    return step;
}
Step Running(std::vector<std::string> lines) {
    Step step;
    step.console = std::move(lines);
    return step;
}
Step RunningAfterTheSeal(std::vector<std::string> lines) {
    Step step;
    step.afterSeal = std::move(lines);
    return step;
}
Step Showing(InputState input) {
    Step step;
    step.input = std::move(input);
    return step;
}
Step SettingsShown() {
    Step step;
    step.settingsShown = true;
    return step;
}
InputState Pointer(float x, float y, bool down, bool ctrl) {
    InputState input;
    input.mouseX = x;
    input.mouseY = y;
    input.mouseDown = down;
    input.ctrl = ctrl;
    return input;
}
InputState Holding(std::vector<int> keys) {
    InputState input;
    input.keysDown = std::move(keys);
    return input;
}
InputState Typing(std::u32string text) {
    InputState input;
    input.text = std::move(text);
    return input;
}

struct RecordCase {
    const char* what;
    std::vector<Step> steps;
    const char* body;  // the recording after its header
};

const int kEnter = hostsim::KeyIndexOfName("enter");
const int kA = hostsim::KeyIndexOfName("a");

const RecordCase kCases[] = {
    {"quiet frames make one frames line", {Quiet(), Quiet(), Quiet()}, "frames 3\n"},
    {"a change goes before the frame it shows on",
     {Quiet(), Posting({hostsim::SetStick{-1.0f, 0.5f}}), Quiet()},
     "frames 1\nstick -1 0.5\nframes 2\n"},
    {"game changes in the order posted",
     {Posting({hostsim::SetMode{hostsim::GameMode::Match},
               hostsim::SetCar{hostsim::CarPresence::Null}, hostsim::SetFlip{false},
               hostsim::SetFlip{true}})},
     "mode match\ncar null\nflip no\nflip yes\nframes 1\n"},
    {"the whole input record",
     {Posting({hostsim::SetInput{
         hostsim::InputRecord{0.5f, -1.0f, 0.0f, 0.25f, 1.0f, -0.5f, 2.0f, 0xA5u}}})},
     "input 0.5 -1 0 0.25 1 -0.5 2 000000a5\nframes 1\n"},
    {"Ctrl held across a release comes back as keydown ctrl",
     {Showing(Pointer(3.5f, 7.0f, true, true)), Showing(Pointer(3.5f, 7.0f, false, true)),
      Showing(Pointer(3.5f, 7.0f, false, false))},
     "mouse 3.5 7\npress ctrl\nframes 1\nrelease\nkeydown ctrl\nframes 1\nkeyup ctrl\n"
     "frames 1\n"},
    {"the pointer moved across, then only up or down, then only sideways",
     {Showing(Pointer(3.0f, 7.0f, false, false)), Showing(Pointer(3.0f, 9.5f, false, false)),
      Showing(Pointer(4.0f, 9.5f, false, false))},
     "mouse 3 7\nframes 1\nmouse 3 9.5\nframes 1\nmouse 4 9.5\nframes 1\n"},
    {"Ctrl pressed after the button goes as keydown ctrl",
     {Showing(Pointer(0.0f, 0.0f, true, false)), Showing(Pointer(0.0f, 0.0f, true, true))},
     "press\nframes 1\nkeydown ctrl\nframes 1\n"},
    {"keys held over frames",
     {Showing(Holding({kEnter, kA})), Showing(Holding({kA})), Quiet()},
     "keydown enter\nkeydown a\nframes 1\nkeyup enter\nframes 1\nkeyup a\nframes 1\n"},
    {"typed text escaped, line ends dropped",
     {Showing(Typing(U"a\"b\\c\nd\u00e9")), Showing(Typing(U"\n"))},
     "text \"a\\\"b\\\\cd\u00e9\"\nframes 2\n"},
    {"a carriage return typed is a line end too, alone or before a newline",
     {Showing(Typing(U"a\rb")), Showing(Typing(U"c\r\n")), Showing(Typing(U"\r"))},
     "text \"ab\"\nframes 1\ntext \"c\"\nframes 2\n"},
    {"the settings page shown and hidden",
     {SettingsShown(), Quiet()},
     "settings show\nframes 1\nsettings hide\nframes 1\n"},
    {"console lines trimmed; blank ones skipped; one a trace cannot hold kept as a note",
     {Running({"  togglemenu InputCompass\t", "   ", "togglemenu a#b"})},
     "console togglemenu InputCompass\n# console line not replayable: togglemenu a#b\n"
     "frames 1\n"},
    {"a line run after the frame was sealed shows on the next",
     {RunningAfterTheSeal({"togglemenu InputCompass"}), Quiet()},
     "frames 1\nconsole togglemenu InputCompass\nframes 1\n"},
};

class TraceRecorderTest : public ::testing::Test {
protected:
    testsupport::TestDir dir_{"trace-recorder"};
    fs::path path_ = dir_ / "session.trace";
};

TEST_F(TraceRecorderTest, EachFrameIsWrittenAsItsChangesAndParsesAfterEveryWrite) {
    const std::string header = "screen 640x480\n# made by a test\n";
    for (const RecordCase& test : kCases) {
        SCOPED_TRACE(test.what);
        TraceRecorder recorder;
        ASSERT_TRUE(testsupport::Succeeded(recorder.Open(path_, 640, 480, {"made by a test"})));
        long frames = 0;
        for (const Step& step : test.steps) {
            for (const GameChange& change : step.game) {
                recorder.Game(change);
            }
            for (const std::string& line : step.console) {
                recorder.Console(line);
            }
            recorder.BeforeFrame(step.input, step.settingsShown);
            for (const std::string& line : step.afterSeal) {
                recorder.Console(line);
            }
            recorder.AfterFrame();
            ++frames;
            // As a session killed now would leave it: whole, every frame so far in it.
            std::istringstream now(Slurp(path_));
            const auto parsed = hostsim::ParseTrace(now, "recording");
            ASSERT_TRUE(parsed) << "the recording does not parse after frame " << frames << ": "
                                << parsed.Why().Format();
            EXPECT_EQ(hostsim::CountFrames(parsed.Value()), frames)
                << "the recording does not hold every frame drawn";
            EXPECT_EQ(parsed.Value().width, 640) << "the screen is not the first command";
        }
        ASSERT_TRUE(testsupport::Succeeded(recorder.Close()));
        EXPECT_EQ(Slurp(path_), header + test.body) << "the recording differs";
    }
}

// A session of 60 frames: a stick change every 13th frame, quiet frames between, so that runs of
// 12 rewrite "frames 9" as "frames 10", one byte longer.
class CutBackTest : public TraceRecorderTest {
protected:
    void SetUp() override {
        for (int i = 0; i < 60; ++i) {
            steps_.push_back(
                i % 13 == 0 ? Posting({hostsim::SetStick{0.125f * static_cast<float>(i), -0.5f}})
                            : Quiet());
        }
        // The file after each frame (whole_[0]: the header alone), from a recording with no
        // limit.
        TraceRecorder recorder;
        ASSERT_TRUE(testsupport::Succeeded(recorder.Open(path_, 640, 480, {"made by a test"})));
        whole_.push_back(Slurp(path_));
        Record(recorder, [&](int) { whole_.push_back(Slurp(path_)); });
        ASSERT_TRUE(testsupport::Succeeded(recorder.Close()));
    }

    // Records the session; `afterFrame` gets the frames done. Returns the frames recorded whole
    // before the first failed one.
    int Record(TraceRecorder& recorder, const std::function<void(int)>& afterFrame) {
        int whole = 0;
        bool failed = false;
        for (const Step& step : steps_) {
            for (const GameChange& change : step.game) {
                recorder.Game(change);
            }
            recorder.BeforeFrame(step.input, step.settingsShown);
            failed = !recorder.AfterFrame() || failed;
            whole += failed ? 0 : 1;
            afterFrame(whole);
        }
        return whole;
    }

    struct Outcome {
        int whole = 0;      // the frames recorded whole, as AfterFrame said
        std::string error;  // what Close reported
    };

    // Records the session in a child with SIGXFSZ ignored and the file-size limit `first` from
    // the start; after frame `at` (when not 0), the limit becomes `then`.
    Outcome RecordLimited(rlim_t first, int at, rlim_t then) {
        Outcome outcome;
        fs::remove(path_);
        int message[2];
        if (::pipe(message) != 0) {
            ADD_FAILURE() << "no pipe";
            return outcome;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(message[0]);
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit fileLimit{first, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &fileLimit);
            TraceRecorder recorder;
            std::string error;
            int whole = -1;
            if (const auto opened = recorder.Open(path_, 640, 480, {"made by a test"}); !opened) {
                error = opened.Why();
            } else {
                whole = Record(recorder, [&](int done) {
                    if (done == at) {
                        const rlimit lower{then, RLIM_INFINITY};
                        ::setrlimit(RLIMIT_FSIZE, &lower);
                    }
                });
                error = recorder.Close().Why();
            }
            const std::string text = std::to_string(whole) + "\n" + error;
            const bool sent =
                ::write(message[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ::_exit(sent ? 0 : 1);
        }
        ::close(message[1]);
        std::string text;
        char buffer[512];
        for (ssize_t n = 0; (n = ::read(message[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(message[0]);
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::size_t end = text.find('\n');
        if (end == std::string::npos) {
            ADD_FAILURE() << "the child said nothing";
            return outcome;
        }
        outcome.whole = std::stoi(text.substr(0, end));
        outcome.error = text.substr(end + 1);
        return outcome;
    }

    std::vector<Step> steps_;
    std::vector<std::string> whole_;
};

// A write that fails or falls short (the file-size limit here) cuts the recording back to the end
// of the last frame written whole: what is left is the file exactly as that frame left it,
// whatever the limit cut (a change line, the frames line after it, or the frames line rewritten
// in place, where "frames 12" cut short reads as "frames 1"), and not as an earlier frame did.
TEST_F(CutBackTest, AFailedWriteCutsTheFileBackToItsLastWholeFrame) {
    const std::size_t header = whole_.front().size();
    const std::size_t full = whole_.back().size();
    int cutInsideAFrame = 0;
    int cutInsideARun = 0;
    for (std::size_t limit = header; limit < full; limit += 2) {
        SCOPED_TRACE("a limit of " + std::to_string(limit) + " bytes");
        const Outcome outcome = RecordLimited(limit, 0, 0);
        EXPECT_NE(outcome.error.find("cannot write the recording " + path_.string() +
                                     ": File too large (it ends with the last frame written "
                                     "whole)"),
                  std::string::npos)
            << "the failure is not reported by name: " << outcome.error;
        ASSERT_GE(outcome.whole, 0);
        ASSERT_LT(outcome.whole, static_cast<int>(steps_.size()));
        const std::string left = Slurp(path_);
        EXPECT_EQ(left, whole_[static_cast<std::size_t>(outcome.whole)])
            << "the file is not as the last whole frame, frame " << outcome.whole << ", left it";
        if (outcome.whole > 0) {
            std::istringstream in(left);
            const auto parsed = hostsim::ParseTrace(in, "recording");
            ASSERT_TRUE(parsed) << parsed.Why().Format();
            EXPECT_EQ(hostsim::CountFrames(parsed.Value()), outcome.whole);
        }
        cutInsideAFrame += left.size() < limit ? 1 : 0;
        // The failed frame was a quiet one after another quiet one: its run's line was rewritten.
        const auto failed = static_cast<std::size_t>(outcome.whole);
        cutInsideARun +=
            failed >= 2 && steps_[failed].game.empty() && steps_[failed - 1].game.empty() ? 1 : 0;
    }
    EXPECT_GT(cutInsideAFrame, 0) << "no limit fell inside a frame's write";
    EXPECT_GT(cutInsideARun, 0) << "no limit fell inside a run of quiet frames";
}

// When even the closing frames line cannot be written back (the limit lowered under it after a
// frame), the file ends before that line, at the end of the changes of its run's first frame:
// nothing cut is left in it. Tried with the limit at the line's start and inside it.
TEST_F(CutBackTest, WhenTheClosingLineCannotBeWrittenBackTheFileEndsBeforeIt) {
    for (int at = 1; at < static_cast<int>(steps_.size()); ++at) {
        const std::string& before = whole_[static_cast<std::size_t>(at)];
        const std::size_t lineStart = before.rfind('\n', before.size() - 2) + 1;
        ASSERT_EQ(before.compare(lineStart, 7, "frames "), 0) << before;
        for (std::size_t into : {std::size_t{0}, std::size_t{3}}) {
            SCOPED_TRACE("after frame " + std::to_string(at) + ", a limit " + std::to_string(into) +
                         " bytes into its closing line");
            const Outcome outcome = RecordLimited(RLIM_INFINITY, at, lineStart + into);
            EXPECT_EQ(outcome.whole, at);
            EXPECT_NE(outcome.error.find(": File too large (it ends with the last frame written "
                                         "whole)"),
                      std::string::npos)
                << outcome.error;
            EXPECT_EQ(Slurp(path_), before.substr(0, lineStart))
                << "the file does not end where the closing line began";
        }
    }
}

// A close that fails (its descriptor closed under the recorder here) is reported with the
// system's reason; the frames written stay, as they were written in place.
TEST_F(TraceRecorderTest, AFailedCloseIsReportedWithTheSystemsReason) {
    TraceRecorder recorder;
    ASSERT_TRUE(testsupport::Succeeded(recorder.Open(path_, 640, 480, {})));
    recorder.BeforeFrame(InputState{}, false);
    ASSERT_TRUE(recorder.AfterFrame());
    const int fd = testsupport::DescriptorOf(path_);
    ASSERT_GE(fd, 0) << "no descriptor holds " << path_;
    ASSERT_EQ(::close(fd), 0);
    const auto closed = recorder.Close();
    EXPECT_FALSE(closed) << "a recording whose close failed was reported whole";
    EXPECT_EQ(closed.Why(),
              "cannot write the recording " + path_.string() + ": " + std::strerror(EBADF));
    EXPECT_EQ(Slurp(path_), "screen 640x480\nframes 1\n");
}

TEST_F(TraceRecorderTest, FloatsReadBackToTheSameBits) {
    const float values[] = {0.0f,
                            -0.0f,
                            0.1f,
                            1.0f / 3.0f,
                            -0.70710678f,
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::min(),
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::infinity(),
                            std::nextafter(1.0f, 2.0f)};
    // The stick line as the recorder writes it.
    const auto write = [](float value) {
        return hostsim::FormatTraceLine(hostsim::SetStick{value, 0});
    };
    const auto vertical = [](const hostsim::Trace& trace) {
        return std::get<hostsim::SetStick>(trace.commands[0].op).vertical;
    };
    for (float value : values) {
        std::istringstream line(write(value));
        const auto parsed = hostsim::ParseTrace(line, "float");
        ASSERT_TRUE(parsed) << write(value) << ": " << parsed.Why().Format();
        EXPECT_EQ(std::bit_cast<std::uint32_t>(vertical(parsed.Value())),
                  std::bit_cast<std::uint32_t>(value))
            << write(value) << " does not read back to the float written";
    }
    // A NaN keeps its sign.
    std::istringstream nan(write(-std::nanf("")));
    const auto parsed = hostsim::ParseTrace(nan, "float");
    ASSERT_TRUE(parsed) << parsed.Why().Format();
    EXPECT_TRUE(std::isnan(vertical(parsed.Value())));
    EXPECT_TRUE(std::signbit(vertical(parsed.Value()))) << "a NaN lost its sign";
}

// A recording is rewritten in place as it grows, so only a regular file (or a new name) takes
// one. Anything else is refused by name without blocking: a FIFO no process reads would hold the
// open for ever, one that a process reads cannot be rewritten. The nodes are the test's own.
TEST_F(TraceRecorderTest, AFileThatCannotBeWrittenIsRefusedByName) {
    const fs::path unread = dir_ / "unread.fifo";
    const fs::path read = dir_ / "read.fifo";
    const fs::path full = dir_ / "full";
    ASSERT_EQ(::mkfifo(unread.c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(read.c_str(), 0644), 0);
    const int reader = ::open(read.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::vector<fs::path> cases = {path_ / "no-such-folder" / "session.trace", unread, read,
                                   dir_.Path()};
    // A device with /dev/full's numbers, where the test may make one.
    if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
        cases.push_back(full);
    }
    for (const fs::path& path : cases) {
        SCOPED_TRACE(path.filename().string());
        TraceRecorder recorder;
        const auto opened = recorder.Open(path, 640, 480, {});
        EXPECT_FALSE(opened) << path << ": a recording that cannot be written was accepted";
        EXPECT_NE(opened.Why().find(path.string()), std::string::npos) << opened.Why();
        EXPECT_FALSE(recorder.IsOpen());
    }
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(unread) && fs::is_fifo(read)) << "a FIFO was replaced";
}

}  // namespace
