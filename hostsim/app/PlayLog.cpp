// The play log, the game-state diff and the watch over windows and game between frames.
#include "PlayLog.h"

#include <cstdio>

#include "host/Host.h"
#include "host/StatusLine.h"

namespace hostsim::play {

// Appends lines to an optional log file and works out, by comparison with remembered values, which
// lines a frame calls for. An empty path succeeds but leaves the stream closed, and Line then
// drops its text. Start sets the baseline of game state and windows; each AfterFrame writes the
// differences, using GameChanges and the window map, then makes the current state the next
// baseline.
bool PlayLog::Open(const std::filesystem::path& path) {
    if (path.empty()) {
        return true;
    }
    out_.open(path, std::ios::app);
    return out_.is_open();
}

void PlayLog::Line(const std::string& text) {
    if (out_.is_open()) {
        out_ << text << '\n';
        // Flushed per line so that a script following the file sees each change as it happens.
        out_.flush();
    }
}

std::vector<std::string> GameChanges(const GameState& before, const GameState& after) {
    std::vector<std::string> lines;
    if (before.mode != after.mode) {
        lines.push_back(std::string("mode ") + ToString(after.mode));
    }
    if (before.car != after.car) {
        lines.push_back(std::string("car ") + ToString(after.car));
    }
    if (before.hasFlip != after.hasFlip) {
        lines.push_back(after.hasFlip ? "flip yes" : "flip no");
    }
    if (before.input.Pitch != after.input.Pitch || before.input.Yaw != after.input.Yaw) {
        lines.push_back(StickText(after.input));
    }
    return lines;
}

void PlayWatch::Start(const Host& host, const GameState& state) {
    loggedState_ = state;
    windowsOpen_.clear();
    for (const auto& each : host.Modules()) {
        if (each->Window() != nullptr) {
            windowsOpen_[each->MenuName()] = false;
        }
    }
}

void PlayWatch::AfterFrame(const Host& host, const GameState& state) {
    for (const auto& each : host.Modules()) {
        if (each->Window() == nullptr) {
            continue;
        }
        const std::string name = each->MenuName();
        // A window missing from the map, such as one that appeared after Start, is logged at first
        // sight even if closed; a known one only when its flag differs.
        auto [seen, added] = windowsOpen_.try_emplace(name, false);
        if (added || seen->second != each->windowOpen) {
            seen->second = each->windowOpen;
            log_.Line("window " + name + (each->windowOpen ? " open" : " closed"));
        }
    }
    for (const std::string& line : GameChanges(loggedState_, state)) {
        log_.Line(line);
    }
    loggedState_ = state;
}

}  // namespace hostsim::play
