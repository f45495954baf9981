// `hostsim play`, the program itself under Xvfb, driven by xdotool key and pointer events and
// watched through its play log. The controls on their own are in play_input_test.cpp, the pad in
// play_pad_test.cpp.

// [SECTION] Helpers
// [SECTION] PlayProgram

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "backends/sdl2/Play.h"

extern char** environ;

namespace {

//------------------------------------------------------------------------------
// [SECTION] Helpers
//------------------------------------------------------------------------------

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// The program under Xvfb
// ---------------------------------------------------------------------------------------------

// Generous: only a safety net against a hung program, never a measure of speed.
constexpr auto kPatience = std::chrono::seconds(90);

std::optional<fs::path> FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> ReadLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

long CountLine(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::count(lines.begin(), lines.end(), wanted);
}

// A child process in a process group of its own (so xvfb-run, Xvfb and the program can be stopped
// together if a test fails half-way).
class Child {
public:
    // `environment` entries replace (or, with an empty value, remove) those of this process.
    Child(const std::vector<std::string>& argv,
          const std::map<std::string, std::string>& environment, const fs::path& output) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (environment.count(name) == 0) {
                env.push_back(entry);
            }
        }
        for (const auto& [name, value] : environment) {
            if (!value.empty()) {
                env.push_back(name + "=" + value);
            }
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            ::kill(-pid_, SIGKILL);
            int ignored = 0;
            ::waitpid(pid_, &ignored, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return pid_ > 0; }
    // The wait status once the child has ended.
    std::optional<int> Poll() {
        if (!status_ && pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
            }
        }
        return status_;
    }
    // Waits for the end, up to `patience`; returns the exit code, or -1 if it did not exit.
    int Wait(std::chrono::seconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!Poll() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!status_ || !WIFEXITED(*status_)) {
            return -1;
        }
        return WEXITSTATUS(*status_);
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

//------------------------------------------------------------------------------
// [SECTION] PlayProgram
//------------------------------------------------------------------------------

class PlayProgram : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef HOSTSIM_EXE
        GTEST_SKIP() << "the hostsim program is not part of this build";
#else
        exe_ = HOSTSIM_EXE;
#endif
        if (const auto xvfbRun = FindProgram("xvfb-run")) {
            xvfbRun_ = *xvfbRun;
        }
        dir_ = fs::temp_directory_path() /
               ("play_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure() && !dir_.empty()) {
            fs::remove_all(dir_);
        }
    }

    // `hostsim play ARGS...` on a fresh Xvfb screen; the screen's DISPLAY and XAUTHORITY are
    // written to display.env once it is up.
    std::unique_ptr<Child> StartPlay(const std::vector<std::string>& args) {
        std::string script = "printf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > '" +
                             (dir_ / "display.env").string() + "'; exec \"$@\"";
        std::vector<std::string> argv = {xvfbRun_.string(),
                                         "-a",
                                         "-s",
                                         "-screen 0 1280x720x24",
                                         "sh",
                                         "-c",
                                         script,
                                         "sh",
                                         exe_,
                                         "play"};
        argv.insert(argv.end(), args.begin(), args.end());
        // Under AddressSanitizer: Mesa and libdbus (through SDL) keep a few allocations until
        // exit, in libraries unloaded by then, which LeakSanitizer can neither name nor suppress.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanOptions =
            (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : std::string()) +
            "detect_leaks=0";
        return std::make_unique<Child>(argv,
                                       std::map<std::string, std::string>{
                                           {"HOSTSIM_PLAY_LOG", Log().string()},
                                           {"ASAN_OPTIONS", asanOptions},
                                       },
                                       dir_ / "output.txt");
    }

    fs::path Log() const {
        return dir_ / "play.log";
    }
    std::string Output() const {
        return ReadFile(dir_ / "output.txt");
    }

    // Waits until `done` holds for the log's lines (or the program ends, or patience runs out).
    template <typename Done>
    bool WaitForLog(Child& play, Done done) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (done(ReadLines(Log()))) {
                return true;
            }
            if (play.Poll()) {
                return done(ReadLines(Log()));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool WaitForLine(Child& play, const std::string& line, long count = 1) {
        return WaitForLog(play, [&](const std::vector<std::string>& lines) {
            return CountLine(lines, line) >= count;
        });
    }

    // Runs xdotool against the program's screen; true when xdotool succeeded.
    bool XdoTool(const std::vector<std::string>& args) {
        const std::vector<std::string> env = ReadLines(dir_ / "display.env");
        if (env.size() < 2) {
            return false;
        }
        std::vector<std::string> argv = {xdotool_.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        Child tool(argv, {{"DISPLAY", env[0]}, {"XAUTHORITY", env[1]}},
                   dir_ / ("xdotool" + std::to_string(++toolRuns_) + ".txt"));
        return tool.Started() && tool.Wait(kPatience) == 0;
    }

    std::string LogText() const {
        return ReadFile(Log());
    }
    bool HaveXvfb() const {
        return !xvfbRun_.empty();
    }

    std::string exe_;
    fs::path xvfbRun_;
    fs::path xdotool_;
    fs::path dir_;
    int toolRuns_ = 0;
};

TEST_F(PlayProgram, AnswersKeysAndThePointerThenQuitsCleanly) {
    if (!HaveXvfb()) {
        GTEST_SKIP() << "xvfb-run not found (scripts/install-deps installs it)";
    }
    const auto xdotool = FindProgram("xdotool");
    if (!xdotool) {
        GTEST_SKIP() << "xdotool not found (scripts/install-deps installs it)";
    }
    xdotool_ = *xdotool;

    auto play = StartPlay({"--module", HOSTSIM_DEFAULT_MODULE});
    ASSERT_TRUE(play->Started());
    ASSERT_TRUE(WaitForLine(*play, "ready")) << Output() << LogText();
    // The overlay is opened at start.
    EXPECT_EQ(CountLine(ReadLines(Log()), "window InputCompass open"), 1) << LogText();
    // Keys go to the window under the pointer; keep it off every ImGui window.
    ASSERT_TRUE(XdoTool({"mousemove", "1100", "200"}));

    // A game key: the mode change goes through the game thread and comes back in its state.
    ASSERT_TRUE(XdoTool({"key", "3"}));
    ASSERT_TRUE(WaitForLine(*play, "mode match")) << LogText();

    // The host's menu key, then the plugin's button on the settings page, clicked with the
    // pointer: it closes the overlay opened at start.
    ASSERT_TRUE(XdoTool({"key", "F2"}));
    ASSERT_TRUE(WaitForLine(*play, "settings shown")) << LogText();
    ASSERT_TRUE(XdoTool({"mousemove", "494", "80", "click", "1", "mousemove", "1100", "200"}));
    ASSERT_TRUE(WaitForLine(*play, "window InputCompass closed")) << LogText();

    // The console line: letters typed there must not reach the game keys ("C" would change the
    // car, "a" and "s" the stick, "l" land the car).
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    ASSERT_TRUE(WaitForLine(*play, "console open")) << LogText();
    ASSERT_TRUE(XdoTool({"type", "togglemenu InputCompass"}));
    ASSERT_TRUE(XdoTool({"key", "Return"}));
    ASSERT_TRUE(WaitForLine(*play, "command togglemenu InputCompass ok")) << LogText();
    ASSERT_TRUE(WaitForLine(*play, "window InputCompass open", 2)) << LogText();
    ASSERT_TRUE(XdoTool({"key", "Escape"}));
    ASSERT_TRUE(WaitForLine(*play, "console closed")) << LogText();
    {
        const std::vector<std::string> lines = ReadLines(Log());
        for (const std::string& line : lines) {
            EXPECT_NE(line.rfind("car ", 0), 0u) << line;
            EXPECT_NE(line.rfind("stick ", 0), 0u) << line;
            EXPECT_NE(line.rfind("quit", 0), 0u) << line;
        }
        const auto modeChanges = std::count_if(lines.begin(), lines.end(), [](const auto& line) {
            return line.rfind("mode ", 0) == 0;
        });
        EXPECT_EQ(modeChanges, 1) << LogText();
    }

    // A held arrow key pushes the stick all the way, with the game's sign: up is negative.
    auto stickLines = [this] {
        std::vector<std::string> found;
        for (const std::string& line : ReadLines(Log())) {
            if (line.rfind("stick ", 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    };
    ASSERT_TRUE(XdoTool({"keydown", "Up"}));
    ASSERT_TRUE(WaitForLog(*play, [&](const auto&) { return !stickLines().empty(); })) << LogText();
    EXPECT_EQ(stickLines(), std::vector<std::string>{"stick V -1.000 H +0.000"}) << LogText();
    ASSERT_TRUE(XdoTool({"keyup", "Up"}));
    ASSERT_TRUE(WaitForLog(*play, [&](const auto&) { return stickLines().size() >= 2; }))
        << LogText();
    EXPECT_EQ(stickLines().back(), "stick V +0.000 H +0.000") << LogText();

    // The car key, now that no text field holds the keyboard.
    ASSERT_TRUE(XdoTool({"key", "c"}));
    ASSERT_TRUE(WaitForLine(*play, "car absent")) << LogText();

    ASSERT_TRUE(XdoTool({"key", "q"}));
    EXPECT_EQ(play->Wait(kPatience), 0) << Output();
    const std::vector<std::string> lines = ReadLines(Log());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "quit (q)") << LogText();
}

TEST_F(PlayProgram, InSyncTheCarLandsSixtyFramesAfterTakeOffAndEveryFrameIsDumped) {
    if (!HaveXvfb()) {
        GTEST_SKIP() << "xvfb-run not found (scripts/install-deps installs it)";
    }
    const auto xdotool = FindProgram("xdotool");
    if (!xdotool) {
        GTEST_SKIP() << "xdotool not found (scripts/install-deps installs it)";
    }
    xdotool_ = *xdotool;
    const fs::path dump = dir_ / "frames.json";

    auto play = StartPlay({"--module", HOSTSIM_DEFAULT_MODULE, "--sync", "--dump", dump.string()});
    ASSERT_TRUE(play->Started());
    ASSERT_TRUE(WaitForLine(*play, "ready")) << Output() << LogText();
    ASSERT_TRUE(XdoTool({"mousemove", "1100", "200"}));
    ASSERT_TRUE(XdoTool({"key", "space"}));
    ASSERT_TRUE(WaitForLine(*play, "took off")) << LogText();
    ASSERT_TRUE(WaitForLine(*play, "landed")) << LogText();
    // The dump is written whole at quit, not before.
    EXPECT_FALSE(fs::exists(dump)) << "the dump appeared before the session ended";
    ASSERT_TRUE(XdoTool({"key", "q"}));
    ASSERT_EQ(play->Wait(kPatience), 0) << Output();

    // One line per drawn frame, counted from 1. The status line says "in the air" (fewer
    // glyphs, so fewer vertices, than "on the ground") from the frame of the take-off to the frame
    // before the landing; the text changes on the very frame the car does.
    const std::vector<std::string> lines = ReadLines(dump);
    ASSERT_GT(lines.size(), 60u) << "fewer frames dumped than the car spent in the air";
    std::vector<long> statusVertices;  // -1: no status window that frame
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto frame = nlohmann::json::parse(lines[i], nullptr, false);
        ASSERT_FALSE(frame.is_discarded()) << "dump line " << i + 1 << " is not JSON";
        ASSERT_EQ(frame["frame"], static_cast<long>(i + 1))
            << "the dump skipped or repeated a frame";
        long vertices = -1;
        for (const auto& window : frame["windows"]) {
            if (window["name"] == "Host status") {
                vertices = 0;
                for (const auto& draw : window["draws"]) {
                    vertices += static_cast<long>(draw["vertices"].size());
                }
            }
        }
        statusVertices.push_back(vertices);
    }
    // The take-off: the first frame with fewer vertices than the one before. The landing: the
    // first frame after it with more (the window widens a frame later, so the text can still be
    // clipped on that frame; only when the change starts counts).
    const auto present = [&](std::size_t i) {
        return statusVertices[i - 1] > 0 && statusVertices[i] > 0;
    };
    std::size_t tookOff = 0;
    for (std::size_t i = 1; i < statusVertices.size() && tookOff == 0; ++i) {
        if (present(i) && statusVertices[i] < statusVertices[i - 1]) {
            tookOff = i;
        }
    }
    ASSERT_NE(tookOff, 0u) << "no frame shows the take-off";
    std::size_t landed = 0;
    for (std::size_t i = tookOff + 1; i < statusVertices.size() && landed == 0; ++i) {
        if (present(i) && statusVertices[i] > statusVertices[i - 1]) {
            landed = i;
        }
    }
    ASSERT_NE(landed, 0u) << "no frame shows the landing";
    EXPECT_EQ(landed - tookOff, 60u)
        << "in sync the car is timed in frames: one second in the air is 60 frames (took off on "
        << "frame " << tookOff + 1 << ", landed on frame " << landed + 1 << ")";
}

TEST_F(PlayProgram, ADumpThatCannotBeWrittenExitsFourNamingIt) {
    if (!HaveXvfb()) {
        GTEST_SKIP() << "xvfb-run not found (scripts/install-deps installs it)";
    }
    const std::string dump = (dir_ / "no-such-folder" / "frames.json").string();
    auto play = StartPlay({"--module", HOSTSIM_DEFAULT_MODULE, "--sync", "--dump", dump});
    ASSERT_TRUE(play->Started());
    EXPECT_EQ(play->Wait(kPatience), 4) << Output();
    EXPECT_NE(Output().find(dump), std::string::npos) << Output();
    EXPECT_EQ(CountLine(ReadLines(Log()), "ready"), 0) << "no frame may run without its dump";
}

// A data folder without the arrow, and a host that gives no texture for it: the window draws the
// overlay (opened at start) with the null texture until it is told to quit.
TEST_F(PlayProgram, DrawsThroughAPictureThatHasNoTexture) {
    if (!HaveXvfb()) {
        GTEST_SKIP() << "xvfb-run not found (scripts/install-deps installs it)";
    }
    const auto xdotool = FindProgram("xdotool");
    if (!xdotool) {
        GTEST_SKIP() << "xdotool not found (scripts/install-deps installs it)";
    }
    xdotool_ = *xdotool;
    const fs::path data = dir_ / "data";
    fs::create_directories(data / "InputCompass");
    fs::copy_file(fs::path(TEST_DATA_DIR) / "InputCompass" / "OctaneHitbox.png",
                  data / "InputCompass" / "OctaneHitbox.png");

    auto play = StartPlay(
        {"--module", HOSTSIM_DEFAULT_MODULE, "--data", data.string(), "--missing-texture", "null"});
    ASSERT_TRUE(play->Started());
    ASSERT_TRUE(WaitForLine(*play, "ready")) << Output() << LogText();
    EXPECT_EQ(CountLine(ReadLines(Log()), "window InputCompass open"), 1) << LogText();
    // Some frames with the stick turned, then quit.
    ASSERT_TRUE(XdoTool({"mousemove", "1100", "200", "keydown", "Right"}));
    ASSERT_TRUE(WaitForLine(*play, "stick V +0.000 H +1.000")) << LogText();
    ASSERT_TRUE(XdoTool({"keyup", "Right", "key", "q"}));
    EXPECT_EQ(play->Wait(kPatience), 0) << "play did not draw through the null texture\n"
                                        << Output();
    EXPECT_NE(Output().find("cannot load picture " +
                            (data / "InputCompass" / "red-up-arrow.png").string()),
              std::string::npos)
        << Output();
}

TEST_F(PlayProgram, MissingModuleExitsOneNamingTheFile) {
    if (!HaveXvfb()) {
        GTEST_SKIP() << "xvfb-run not found (scripts/install-deps installs it)";
    }
    const std::string missing = (dir_ / "nowhere" / "NoSuchPlugin.so").string();
    auto play = StartPlay({"--module", missing});
    ASSERT_TRUE(play->Started());
    EXPECT_EQ(play->Wait(kPatience), 1) << Output();
    EXPECT_NE(Output().find(missing), std::string::npos) << Output();
    EXPECT_EQ(CountLine(ReadLines(Log()), "ready"), 0) << LogText();
}

TEST_F(PlayProgram, NoDisplayExitsThreeSayingWhy) {
    // X11 asked for by name, with no display to reach: SDL cannot start video.
    Child play({exe_, "play"},
               {{"HOSTSIM_PLAY_LOG", Log().string()},
                {"SDL_VIDEODRIVER", "x11"},
                {"DISPLAY", ""},
                {"WAYLAND_DISPLAY", ""}},
               dir_ / "output.txt");
    ASSERT_TRUE(play.Started());
    EXPECT_EQ(play.Wait(kPatience), 3) << Output();
    EXPECT_NE(Output().find("cannot start SDL video"), std::string::npos) << Output();
    EXPECT_NE(Output().find("xvfb-run"), std::string::npos) << Output();
}

}  // namespace
