// The play log of `hostsim play` and what goes into it without being asked: one line per change of
// what the user sees, found by comparing each frame with the one before.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/GameLoop.h"

namespace hostsim {
class Host;
}

namespace hostsim::play {

// The play log: one line per change of what the user sees (mode, car, flip, stick, settings page,
// windows, console commands), for scripts and tests driving the window. Does nothing when no file
// was given.
class PlayLog {
public:
    // Appends to `path`; an empty path turns the log off. Returns false if the file cannot be
    // opened.
    bool Open(const std::filesystem::path& path);
    bool IsOpen() const { return out_.is_open(); }
    void Line(const std::string& text);

private:
    std::ofstream out_;
};

// The log lines for what changed in the game from `before` to `after` (mode, car, flip, stick),
// e.g. "mode match", "car absent", "flip no", "stick V -1.000 H +0.000"; empty when nothing did.
std::vector<std::string> GameChanges(const GameState& before, const GameState& after);

// Watches what the session does not log itself: the plugin windows opening and closing, and the
// game's mode, car, flip and stick. Each change gives one line.
class PlayWatch {
public:
    explicit PlayWatch(PlayLog& log) : log_(log) {}

    // The starting point: every plugin window counts as closed, the game as it is.
    void Start(const Host& host, const GameState& state);
    // After each frame: logs what changed since the last call.
    void AfterFrame(const Host& host, const GameState& state);

private:
    PlayLog& log_;
    std::map<std::string, bool> windowsOpen_;
    GameState loggedState_;
};

}  // namespace hostsim::play
