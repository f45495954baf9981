// The play session (hostsim/app/PlaySession.h) over a scripted window of the test's own: what the
// window's events ask is what the session does, with no SDL, no GL and no display.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/PlaySession.h"
#include "backends/PlayWindow.h"
#include "host/InputState.h"
#include "pluginsdk/SimGame.h"
#include "support/TestSupport.h"

namespace {

using hostsim::EventIntents;
using hostsim::play::Intent;

// The pointer of one frame, as the window gives it to the host.
struct Pointer {
    float x = 0.0f;
    float y = 0.0f;
    bool down = false;
};

// Hands the session, frame after frame, the events of its script, then nothing; draws nothing.
// Optionally, the pointer of each frame, and frames paced by the clock (Wait sleeps) for a
// session whose game thread ticks on its own. Notes the key context each frame's events came
// with.
class ScriptedWindow final : public hostsim::PlayWindow {
public:
    explicit ScriptedWindow(std::vector<std::vector<EventIntents>> frames,
                            std::vector<Pointer> pointers = {},
                            std::vector<hostsim::play::KeyContext>* keys = nullptr,
                            bool paced = false)
        : frames_(std::move(frames)), pointers_(std::move(pointers)), keys_(keys), paced_(paced) {}

    bool StartRenderer() override { return true; }
    void InstallTextures(const hostsim::Host& /*host*/) override {}
    void StopRenderer(ImGuiContext*) override {}
    void StartInput() override {}
    double Now() const override {
        if (paced_) {
            return std::chrono::duration<double>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        }
        return static_cast<double>(frame_) / 60.0;
    }
    void Wait(double seconds) override {
        if (paced_) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        }
    }
    bool NextEvent(const hostsim::play::KeyContext& keys, EventIntents& intents) override {
        if (keys_ != nullptr && next_ == 0 && keys_->size() == frame_) {
            keys_->push_back(keys);
        }
        if (frame_ >= frames_.size() || next_ >= frames_[frame_].size()) {
            return false;
        }
        intents = frames_[frame_][next_++];
        return true;
    }
    const char* QuitReason() const override { return "the script ended"; }
    void DropConsoleText() override {}
    hostsim::play::Stick CurrentStick(const hostsim::play::KeyContext&) const override {
        return {};
    }
    const std::string& PadName() const override { return padName_; }
    void UpdateDisplay() override {}
    void Apply(hostsim::InputState& input, const hostsim::play::KeyContext&) override {
        if (frame_ < pointers_.size()) {
            input.mouseX = pointers_[frame_].x;
            input.mouseY = pointers_[frame_].y;
            input.mouseDown = pointers_[frame_].down;
        }
    }
    void PluginShare(const hostsim::InputState& input, hostsim::InputState& plugin) const override {
        plugin = input;
    }
    void BeginFrame() override {}
    void EndFrame() override {
        ++frame_;
        next_ = 0;
    }
    void Present(ImDrawData*) override {}

private:
    std::vector<std::vector<EventIntents>> frames_;
    std::vector<Pointer> pointers_;
    std::vector<hostsim::play::KeyContext>* keys_;
    bool paced_;
    std::size_t frame_ = 0;
    std::size_t next_ = 0;
    std::string padName_;
};

// The plugin module with the repository's data, ticked once per drawn frame.
hostsim::app::PlayOptions SyncOptions() {
    hostsim::app::PlayOptions options;
    options.module = HOSTSIM_DEFAULT_MODULE;
    options.dataFolder = TEST_DATA_DIR;
    options.sync = true;
    return options;
}

// The pad's intents and the keyboard's reach the session alike: the pad's A takes the car off,
// its B lands it, and the keyboard's quit ends the session.
TEST(PlaySession, ThePadsAndTheKeyboardsIntentsAreActedOn) {
    const testsupport::TestDir dir("play-session");
    const std::string log = (dir / "play.log").string();
    ASSERT_EQ(::setenv("HOSTSIM_PLAY_LOG", log.c_str(), 1), 0);
    const hostsim::app::PlayOptions options = SyncOptions();
    const EventIntents none;
    const std::vector<std::vector<EventIntents>> script = {
        {none}, {{Intent::None, Intent::Jump}}, {}, {{Intent::None, Intent::Land}},
        {},     {{Intent::Quit, Intent::None}},
    };
    const int status = hostsim::app::RunPlay(hostsim::SimGame::Get().Parts(), options,
                                             [&](int, int, const hostsim::play::LogLine&) {
                                                 return std::make_unique<ScriptedWindow>(script);
                                             });
    ::unsetenv("HOSTSIM_PLAY_LOG");
    EXPECT_EQ(status, 0);
    std::vector<std::string> lines;
    std::istringstream text(testsupport::Slurp(log));
    for (std::string line; std::getline(text, line);) {
        if (line == "ready" || line == "took off" || line == "landed" ||
            line.rfind("quit", 0) == 0) {
            lines.push_back(line);
        }
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"ready", "took off", "landed", "quit (the script ended)"}))
        << testsupport::Slurp(log);
}

// The session's play log, the lines `keep` takes.
std::vector<std::string> LogLines(const std::string& log, bool (*keep)(const std::string&)) {
    std::vector<std::string> lines;
    std::istringstream text(testsupport::Slurp(log));
    for (std::string line; std::getline(text, line);) {
        if (keep(line)) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The console's own key opens play's console line, and pressed again closes it; Escape closes it
// and never opens it (first, before the console was ever open).
TEST(PlaySession, TheConsolesKeyOpensAndClosesIt) {
    const testsupport::TestDir dir("play-session-console");
    const std::string log = (dir / "play.log").string();
    ASSERT_EQ(::setenv("HOSTSIM_PLAY_LOG", log.c_str(), 1), 0);
    const hostsim::app::PlayOptions options = SyncOptions();
    const EventIntents toggle{Intent::ToggleConsole, Intent::None};
    const EventIntents close{Intent::CloseConsole, Intent::None};
    const std::vector<std::vector<EventIntents>> script = {
        {}, {close}, {toggle}, {}, {toggle}, {}, {toggle}, {close}, {}, {{Intent::Quit}},
    };
    const int status = hostsim::app::RunPlay(hostsim::SimGame::Get().Parts(), options,
                                             [&](int, int, const hostsim::play::LogLine&) {
                                                 return std::make_unique<ScriptedWindow>(script);
                                             });
    ::unsetenv("HOSTSIM_PLAY_LOG");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(LogLines(log, [](const std::string& line) { return line.rfind("console", 0) == 0; }),
              (std::vector<std::string>{"console open", "console closed", "console open",
                                        "console closed"}))
        << testsupport::Slurp(log);
}

// While a widget holds the keyboard without a text field (the settings page's title bar held, as
// a slider being dragged is), the window's next events come with keys that are the widget's: no
// key is then a shortcut. Before the press and after the release they are the game's again.
TEST(PlaySession, AWidgetHeldTakesTheKeysFromTheShortcuts) {
    const hostsim::app::PlayOptions options = SyncOptions();
    const EventIntents settings{Intent::ToggleSettings, Intent::None};
    // The settings page's title bar: the page stands at (420, 50).
    const Pointer over{440.0f, 58.0f, false};
    const Pointer held{440.0f, 58.0f, true};
    const std::vector<std::vector<EventIntents>> script = {
        {settings}, {}, {}, {}, {}, {}, {}, {}, {{Intent::Quit}},
    };
    const std::vector<Pointer> pointers = {over, over, held, held, held, over, over, over};
    std::vector<hostsim::play::KeyContext> keys;
    const int status = hostsim::app::RunPlay(
        hostsim::SimGame::Get().Parts(), options, [&](int, int, const hostsim::play::LogLine&) {
            return std::make_unique<ScriptedWindow>(script, pointers, &keys);
        });
    EXPECT_EQ(status, 0);
    ASSERT_GE(keys.size(), 8u);
    // Dear ImGui says it holds the keyboard from the frame after the press (2) to the frame after
    // the release (5); each frame's events come with what the frame before left.
    const bool expected[] = {false, false, false, false, true, true, true, false};
    for (std::size_t frame = 0; frame < 8; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(keys[frame].imguiWantsKeys, expected[frame]);
        EXPECT_EQ(keys[frame].Typing(), expected[frame]) << "a key pressed is a shortcut or not";
        EXPECT_FALSE(keys[frame].consoleOpen);
    }
}

// Without --sync the game thread ticks at the rate asked for: at 5 ticks a second, a session of
// about half a second ticks a few times, never the default rate's sixty.
TEST(PlaySession, TheGameThreadTicksAtTheRateAskedFor) {
    hostsim::app::PlayOptions options;
    options.module = HOSTSIM_DEFAULT_MODULE;
    options.dataFolder = TEST_DATA_DIR;
    options.sync = false;
    options.ticksPerSecond = 5;
    std::vector<std::vector<EventIntents>> script(30);
    script.push_back({{Intent::Quit}});
    testsupport::Sdk().ResetCounters();
    const auto start = std::chrono::steady_clock::now();
    const int status = hostsim::app::RunPlay(
        hostsim::SimGame::Get().Parts(), options, [&](int, int, const hostsim::play::LogLine&) {
            return std::make_unique<ScriptedWindow>(script, std::vector<Pointer>{}, nullptr, true);
        });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(status, 0);
    // The plugin asks for the car once a tick.
    const long ticks = testsupport::Sdk().counters.getLocalCar.load();
    EXPECT_GE(ticks, 1) << "the game thread never ticked";
    EXPECT_LE(static_cast<double>(ticks), 5.0 * seconds + 3.0)
        << ticks << " ticks in " << seconds << " s: faster than the 5 a second asked for";
}

}  // namespace
