// The play session (hostsim/app/PlaySession.h) over a scripted window of the test's own: what the
// window's events ask is what the session does, with no SDL, no GL and no display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/PlaySession.h"
#include "backends/PlayWindow.h"
#include "host/InputState.h"
#include "sdk/SimGame.h"
#include "support/TestSupport.h"

namespace {

using hostsim::EventIntents;
using hostsim::play::Intent;

// Hands the session, frame after frame, the events of its script, then nothing; draws nothing.
class ScriptedWindow final : public hostsim::PlayWindow {
public:
    explicit ScriptedWindow(std::vector<std::vector<EventIntents>> frames)
        : frames_(std::move(frames)) {}

    bool StartRenderer() override { return true; }
    void InstallTextures(hostsim::TextureSlot& /*slot*/) override {}
    void StopRenderer(ImGuiContext*) override {}
    void StartInput() override {}
    double Now() const override { return static_cast<double>(frame_) / 60.0; }
    void Wait(double) override {}
    bool NextEvent(const hostsim::play::KeyContext&, EventIntents& intents) override {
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
    void Apply(hostsim::InputState&, const hostsim::play::KeyContext&) override {}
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
    std::size_t frame_ = 0;
    std::size_t next_ = 0;
    std::string padName_;
};

// The pad's intents and the keyboard's reach the session alike: the pad's A takes the car off,
// its B lands it, and the keyboard's quit ends the session.
TEST(PlaySession, ThePadsAndTheKeyboardsIntentsAreActedOn) {
    const testsupport::TestDir dir("play-session");
    const std::string log = (dir / "play.log").string();
    ASSERT_EQ(::setenv("HOSTSIM_PLAY_LOG", log.c_str(), 1), 0);
    hostsim::app::PlayOptions options;
    options.module = HOSTSIM_DEFAULT_MODULE;
    options.dataFolder = TEST_DATA_DIR;
    options.sync = true;
    const EventIntents none;
    const std::vector<std::vector<EventIntents>> script = {
        {none}, {{Intent::None, Intent::Jump}}, {}, {{Intent::None, Intent::Land}},
        {},     {{Intent::Quit, Intent::None}},
    };
    const int status = hostsim::app::RunPlay(hostsim::SimGame::Get().Parts(), options,
                                             [&](int, int, hostsim::play::PlayLog&) {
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

}  // namespace
