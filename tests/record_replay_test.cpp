// A session of `hostsim play --sync` under Xvfb, driven by xdotool and recorded with --record,
// then replayed by `hostsim render`: the two dumps must agree frame for frame on the overlay, the
// settings page and the console commands; what is typed into play's own console is not the
// plugin's input. Also: a recording cut short by SIGKILL still parses and replays, and --record
// may not be the --dump file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Dumps.h"
#include "support/PlayProgram.h"
#include "trace/Trace.h"
#include "trace/TraceRunner.h"

namespace {

// The play harness's names (support/PlayProgram.h): its fixture, Child, kPatience, ReadLines...
using namespace testsupport;
namespace fs = std::filesystem;

// The windows a replay must draw as the session did; play's own (key help, console, its status
// line) are the window's matter.
const char* const kComparedWindows[] = {"InputCompass", "Plugins"};

// A recording's commands, each with the frame it first shows on (1-based): the changes before
// `frames N` show on the first of those N frames.
struct RecordedLine {
    std::string text;
    long frame = 0;
};

std::vector<RecordedLine> FramedLines(const fs::path& recording, long* frames) {
    std::vector<RecordedLine> lines;
    long drawn = 0;
    for (const std::string& line : ReadLines(recording)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line.rfind("frames ", 0) == 0) {
            drawn += std::stol(line.substr(7));
            continue;
        }
        lines.push_back({line, drawn + 1});
    }
    *frames = drawn;
    return lines;
}

long FrameOf(const std::vector<RecordedLine>& lines, const std::string& text, long after = 0) {
    for (const RecordedLine& line : lines) {
        if (line.text == text && line.frame > after) {
            return line.frame;
        }
    }
    return -1;
}

class RecordReplay : public PlayProgram {
protected:
    fs::path Recording() const { return dir_ / "session.trace"; }

    // Frames the recording holds so far (it is written as the session goes).
    long FramesRecorded() const {
        long frames = 0;
        FramedLines(Recording(), &frames);
        return frames;
    }
    // Lets the session draw `count` more frames, so that what xdotool sent has been seen.
    bool LetFramesPass(Child& play, long count = 3) {
        const long wanted = FramesRecorded() + count;
        return WaitForLog(play, [&](const auto&) { return FramesRecorded() >= wanted; });
    }
    bool Do(Child& play, const std::vector<std::string>& args) {
        return XdoTool(args) && LetFramesPass(play);
    }
    bool DoUntil(Child& play, const std::vector<std::string>& args, const std::string& line,
                 long count = 1) {
        return XdoTool(args) && WaitForLine(play, line, count);
    }
    // A synced session recording to Recording() and dumping to `live`, started and ready, the
    // pointer moved off every ImGui window (keys go to the window under it). Call through
    // ASSERT_NO_FATAL_FAILURE.
    void StartRecordedSession(const fs::path& live, std::unique_ptr<Child>* play) {
        *play = StartPlay({"--module", HOSTSIM_DEFAULT_MODULE, "--sync", "--record",
                           Recording().string(), "--dump", live.string()});
        ASSERT_TRUE((*play)->Started());
        ASSERT_TRUE(WaitForLine(**play, "ready")) << Output() << LogText();
        ASSERT_TRUE(Do(**play, {"mousemove", "1100", "200"}));
    }

    // `hostsim render ARGS...`; its exit status.
    int Render(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {exe_, "render", "--out", (dir_ / "out").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        Child render(argv, {{"ASAN_OPTIONS", "detect_leaks=0"}}, dir_ / "render.txt");
        return render.Started() ? render.Wait(kPatience) : -1;
    }
    std::string RenderOutput() const { return Slurp(dir_ / "render.txt"); }

    // The recording replayed by render to a dump; its frames, one JSON line each (none, with
    // the failure recorded, if the replay failed).
    std::vector<std::string> Replay() {
        const fs::path replay = dir_ / "replay.json";
        EXPECT_EQ(Render({"--trace", Recording().string(), "--dump", replay.string()}), 0)
            << RenderOutput();
        return testsupport::DumpLines(replay);
    }
};

nlohmann::json Compared(const nlohmann::json& frame) {
    nlohmann::json windows = nlohmann::json::array();
    for (const auto& window : frame["windows"]) {
        for (const char* name : kComparedWindows) {
            if (window["name"] == name) {
                windows.push_back(window);
            }
        }
    }
    return {{"windows", windows}, {"commands", frame["commands"]}};
}

// Whether a dumped frame drew the window `name`.
bool Draws(const nlohmann::json& frame, const std::string& name) {
    for (const auto& window : frame["windows"]) {
        if (window["name"] == name) {
            return true;
        }
    }
    return false;
}

// Where the window `name` sits in a dumped frame, or {-1, -1} when it is not drawn.
std::pair<double, double> PositionOf(const nlohmann::json& frame, const std::string& name) {
    for (const auto& window : frame["windows"]) {
        if (window["name"] == name) {
            return {window["pos"][0].get<double>(), window["pos"][1].get<double>()};
        }
    }
    return {-1.0, -1.0};
}

// The horizontal extent of the overlay's arrow picture in a dumped frame.
struct ArrowBox {
    double left = 1e9;
    double right = -1e9;
};

ArrowBox ArrowOf(const nlohmann::json& frame) {
    ArrowBox box;
    for (const auto& window : frame["windows"]) {
        if (window["name"] != "InputCompass") {
            continue;
        }
        for (const auto& draw : window["draws"]) {
            if (draw["texture"] != "red-up-arrow.png") {
                continue;
            }
            for (const auto& vertex : draw["vertices"]) {
                box.left = std::min(box.left, vertex[0].get<double>());
                box.right = std::max(box.right, vertex[0].get<double>());
            }
        }
    }
    return box;
}

TEST_F(RecordReplay, ASyncSessionReplaysToTheSameFrames) {
    if (const std::string missing = FindScriptTools(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const fs::path live = dir_ / "live.json";
    std::unique_ptr<Child> play;
    ASSERT_NO_FATAL_FAILURE(StartRecordedSession(live, &play));

    // The stick held in several directions, diagonals included.
    ASSERT_TRUE(DoUntil(*play, {"keydown", "Up"}, "stick V -1.000 H +0.000")) << LogText();
    ASSERT_TRUE(DoUntil(*play, {"keydown", "Right"}, "stick V -1.000 H +1.000")) << LogText();
    ASSERT_TRUE(DoUntil(*play, {"keyup", "Up"}, "stick V +0.000 H +1.000")) << LogText();
    ASSERT_TRUE(DoUntil(*play, {"keydown", "Down"}, "stick V +1.000 H +1.000")) << LogText();
    ASSERT_TRUE(DoUntil(*play, {"keyup", "Right"}, "stick V +1.000 H +0.000")) << LogText();
    ASSERT_TRUE(DoUntil(*play, {"keydown", "Left"}, "stick V +1.000 H -1.000")) << LogText();
    ASSERT_TRUE(DoUntil(*play, {"keyup", "Down", "keyup", "Left"}, "stick V +0.000 H +0.000"))
        << LogText();

    // The settings page; a slider dragged (Arrow Location X), one typed into with Ctrl+click
    // (Arrow Width), the freeze ticked.
    ASSERT_TRUE(DoUntil(*play, {"key", "F2"}, "settings shown")) << LogText();
    ASSERT_TRUE(Do(*play, {"mousemove", "539", "213"}));
    ASSERT_TRUE(Do(*play, {"mousedown", "1"}));
    for (const char* x : {"560", "590", "620"}) {
        ASSERT_TRUE(Do(*play, {"mousemove", x, "213"}));
    }
    ASSERT_TRUE(Do(*play, {"mouseup", "1"}));
    ASSERT_TRUE(Do(*play, {"mousemove", "610", "276"}));
    ASSERT_TRUE(Do(*play, {"keydown", "ctrl"}));
    ASSERT_TRUE(Do(*play, {"click", "1"}));
    ASSERT_TRUE(Do(*play, {"keyup", "ctrl"}));
    ASSERT_TRUE(Do(*play, {"type", "42.5"}));
    ASSERT_TRUE(Do(*play, {"key", "Return"}));
    ASSERT_TRUE(Do(*play, {"mousemove", "436", "110"}));
    ASSERT_TRUE(Do(*play, {"click", "1"}));
    ASSERT_TRUE(Do(*play, {"mousemove", "1100", "200"}));

    // A jump and the flip spent; the car lands by itself a second later. Then once more,
    // landed by hand.
    ASSERT_TRUE(DoUntil(*play, {"key", "space"}, "took off")) << LogText();
    ASSERT_TRUE(DoUntil(*play, {"key", "space"}, "flip spent")) << LogText();
    ASSERT_TRUE(WaitForLine(*play, "landed")) << LogText();
    ASSERT_TRUE(DoUntil(*play, {"key", "space"}, "took off", 2)) << LogText();
    ASSERT_TRUE(DoUntil(*play, {"key", "l"}, "landed", 2)) << LogText();

    // Training, then a match, then quit.
    ASSERT_TRUE(DoUntil(*play, {"key", "2"}, "mode training")) << LogText();
    ASSERT_TRUE(DoUntil(*play, {"key", "3"}, "mode match")) << LogText();
    ASSERT_TRUE(XdoTool({"key", "q"}));
    ASSERT_EQ(play->Wait(kPatience), 0) << Output();

    // The recording: the screen first, how it was made, the overlay opened before frame 1, and
    // the session's changes on the frames they happened.
    const std::vector<std::string> text = ReadLines(Recording());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], "screen 1280x720") << "the screen is not the recording's first line";
    EXPECT_GE(CountLine(text,
                        "# --sync: one tick per drawn frame, as a replay ticks: the replay "
                        "draws the same frames"),
              1)
        << "the header does not say the session ran in sync";
    long frames = 0;
    const std::vector<RecordedLine> lines = FramedLines(Recording(), &frames);
    EXPECT_EQ(FrameOf(lines, "console togglemenu InputCompass"), 1)
        << "the opening toggle is not before the first frame";
    for (const char* wanted : {"stick -1 0", "stick 0 1", "stick 1 -1", "settings show",
                               "press ctrl", "flip no", "mode training", "mode match"}) {
        EXPECT_GT(FrameOf(lines, wanted), 0) << "the recording misses \"" << wanted << "\"";
    }
    std::string typed;
    for (const RecordedLine& line : lines) {
        if (line.text.rfind("text \"", 0) == 0) {
            typed += line.text.substr(6, line.text.size() - 7);
        }
    }
    EXPECT_NE(typed.find("42.5"), std::string::npos) << "the typed value is not recorded";
    // The landing a second after the take-off: 60 frames after the frame that took the jump,
    // the last space before the one that spent the flip (on the frame of `flip no`).
    const long flipSpent = FrameOf(lines, "flip no");
    long tookOff = -1;
    for (const RecordedLine& line : lines) {
        if (line.text == "keydown space" && line.frame < flipSpent) {
            tookOff = std::max(tookOff, line.frame);
        }
    }
    ASSERT_GT(tookOff, 0) << "no take-off recorded";
    EXPECT_EQ(FrameOf(lines, "flip yes", tookOff) - tookOff, 60)
        << "the landing by itself is not recorded as `flip yes` one second (60 frames) after "
           "the take-off";

    // The replay, with no flag but the dump.
    const std::vector<std::string> liveFrames = testsupport::DumpLines(live);
    const std::vector<std::string> replayFrames = Replay();
    ASSERT_EQ(static_cast<long>(liveFrames.size()), frames)
        << "the recording does not hold every frame the session drew";
    ASSERT_EQ(replayFrames.size(), liveFrames.size()) << "the replay drew another number of frames";
    long settingsFrames = 0;
    for (std::size_t i = 0; i < liveFrames.size(); ++i) {
        const nlohmann::json a = Compared(nlohmann::json::parse(liveFrames[i]));
        const nlohmann::json b = Compared(nlohmann::json::parse(replayFrames[i]));
        // Compared whole, named on failure without printing the megabytes of both frames.
        ASSERT_TRUE(a == b) << "frame " << i + 1 << " of the replay differs from the session's";
        for (const auto& window : a["windows"]) {
            settingsFrames += window["name"] == "Plugins" ? 1 : 0;
        }
    }
    EXPECT_GT(settingsFrames, 0) << "no frame showed the settings page";

    // The session did change the settings: the arrow, drawn the same way up on the first and
    // the last frame (stick centred), is 17.5 wider at the end (25 typed over as 42.5 with
    // Ctrl+click) and further right (the dragged slider).
    const ArrowBox first = ArrowOf(nlohmann::json::parse(liveFrames.front()));
    const ArrowBox last = ArrowOf(nlohmann::json::parse(liveFrames.back()));
    EXPECT_NEAR((last.right - last.left) - (first.right - first.left), 42.5 - 25.0, 0.01)
        << "the value typed with Ctrl+click did not reach the arrow width";
    EXPECT_GT(last.left + last.right, first.left + first.right + 2.0)
        << "the dragged slider did not move the arrow right";
}

// Play's own console used while a settings field has the keyboard: what is typed there is play's,
// not the plugin's. The recording holds the line it ran, not its keys and text, and the replay
// leaves the field (and so the overlay) as the session did. The settings page is not compared
// from the console's first frame to the click that ends the field: the console's line took the
// keyboard focus from the field in the session, and a replay, which has no console, keeps it
// active until that click (see "What a replay reproduces").
TEST_F(RecordReplay, TypingIntoPlaysConsoleIsNotTheSettingsFieldsInput) {
    if (const std::string missing = FindScriptTools(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const fs::path live = dir_ / "live.json";
    std::unique_ptr<Child> play;
    ASSERT_NO_FATAL_FAILURE(StartRecordedSession(live, &play));
    // Overlay Location X typed into with Ctrl+click, then the console: "123", Return, Escape.
    ASSERT_TRUE(DoUntil(*play, {"key", "F2"}, "settings shown")) << LogText();
    ASSERT_TRUE(Do(*play, {"mousemove", "610", "150"}));
    ASSERT_TRUE(Do(*play, {"keydown", "ctrl"}));
    ASSERT_TRUE(Do(*play, {"click", "1"}));
    ASSERT_TRUE(Do(*play, {"keyup", "ctrl"}));
    ASSERT_TRUE(DoUntil(*play, {"key", "F6"}, "console open")) << LogText();
    ASSERT_TRUE(Do(*play, {"type", "123"}));
    ASSERT_TRUE(DoUntil(*play, {"key", "Return"}, "command 123 failed")) << LogText();
    ASSERT_TRUE(DoUntil(*play, {"key", "Escape"}, "console closed")) << LogText();
    // The backdrop clicked: the field, if still active, lets go.
    ASSERT_TRUE(Do(*play, {"mousemove", "1100", "450"}));
    ASSERT_TRUE(Do(*play, {"click", "1"}));
    ASSERT_TRUE(XdoTool({"key", "q"}));
    ASSERT_EQ(play->Wait(kPatience), 0) << Output();

    long frames = 0;
    const std::vector<RecordedLine> lines = FramedLines(Recording(), &frames);
    EXPECT_GT(FrameOf(lines, "console 123"), 0) << "the console line is not recorded as such";
    for (const RecordedLine& line : lines) {
        EXPECT_NE(line.text.rfind("text ", 0), 0u)
            << "typed into the console, recorded as the plugin's text: " << line.text;
        for (const char* key :
             {"keydown 1", "keydown 2", "keydown 3", "keydown enter", "keydown escape"}) {
            EXPECT_NE(line.text, key) << "a key of the console's recorded as the plugin's";
        }
    }

    const std::vector<std::string> liveFrames = testsupport::DumpLines(live);
    const std::vector<std::string> replayFrames = Replay();
    ASSERT_EQ(static_cast<long>(liveFrames.size()), frames)
        << "the recording does not hold every frame the session drew";
    ASSERT_EQ(replayFrames.size(), liveFrames.size()) << "the replay drew another number of frames";
    long consoleFrom = -1;
    for (std::size_t i = 0; i < liveFrames.size() && consoleFrom < 0; ++i) {
        if (Draws(nlohmann::json::parse(liveFrames[i]), "Console")) {
            consoleFrom = static_cast<long>(i) + 1;
        }
    }
    ASSERT_GT(consoleFrom, 0) << "the session never drew its console";
    const long clicked = FrameOf(lines, "press", consoleFrom);
    ASSERT_GT(clicked, consoleFrom) << "no click recorded after the console";
    for (std::size_t i = 0; i < liveFrames.size(); ++i) {
        const long frame = static_cast<long>(i) + 1;
        nlohmann::json a = Compared(nlohmann::json::parse(liveFrames[i]));
        nlohmann::json b = Compared(nlohmann::json::parse(replayFrames[i]));
        if (frame >= consoleFrom && frame <= clicked) {
            for (nlohmann::json* each : {&a, &b}) {
                auto& windows = (*each)["windows"];
                windows.erase(std::remove_if(windows.begin(), windows.end(),
                                             [](const nlohmann::json& window) {
                                                 return window["name"] == "Plugins";
                                             }),
                              windows.end());
            }
        }
        ASSERT_TRUE(a == b) << "frame " << frame << " of the replay differs from the session's";
    }
    // The overlay stayed where it was, in the session and in the replay.
    const auto at = std::make_pair(50.0, 50.0);
    EXPECT_EQ(PositionOf(nlohmann::json::parse(liveFrames.back()), "InputCompass"), at);
    EXPECT_EQ(PositionOf(nlohmann::json::parse(replayFrames.back()), "InputCompass"), at)
        << "the replay moved the overlay";
}

// A session killed outright: the recording is whole up to its last frame, parses, and replays.
TEST_F(RecordReplay, ASessionKilledLeavesARecordingThatReplays) {
    if (const std::string missing = FindScriptTools(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    auto play =
        StartPlay({"--module", HOSTSIM_DEFAULT_MODULE, "--sync", "--record", Recording().string()});
    ASSERT_TRUE(play->Started());
    ASSERT_TRUE(WaitForLine(*play, "ready")) << Output() << LogText();
    ASSERT_TRUE(Do(*play, {"mousemove", "1100", "200"}));
    ASSERT_TRUE(DoUntil(*play, {"keydown", "Up"}, "stick V -1.000 H +0.000")) << LogText();
    ASSERT_TRUE(LetFramesPass(*play, 10));
    const long before = FramesRecorded();
    play->Signal(SIGKILL);
    play->Wait(kPatience);

    const auto trace = hostsim::LoadTraceFile(Recording());
    ASSERT_TRUE(trace) << "a killed session's recording does not parse: " << trace.Why().Format();
    EXPECT_GE(hostsim::CountFrames(trace.Value()), before)
        << "frames recorded before the kill were lost";
    EXPECT_EQ(Render({"--trace", Recording().string()}), 0) << RenderOutput();
}

TEST_F(RecordReplay, ARecordingThatIsTheDumpIsRefused) {
    const fs::path both = dir_ / "same.out";
    Child play(
        {exe_, "play", "--record", both.string(), "--dump", (dir_ / "." / "same.out").string()}, {},
        dir_ / "output.txt");
    ASSERT_TRUE(play.Started());
    EXPECT_EQ(play.Wait(kPatience), 2) << Output();
    EXPECT_NE(Output().find("--record"), std::string::npos) << Output();
    EXPECT_FALSE(fs::exists(both)) << "the refused run wrote the file";
}

}  // namespace
