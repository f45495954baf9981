// The host's own windows in `hostsim play`: the key help and the console line. They draw inside
// the host's ImGui frame (Host::hostWindows) and log when they open and close.
#pragma once

#include <array>
#include <deque>
#include <string>

#include "PlayLog.h"

namespace hostsim::play {

class PlayPanels {
public:
    explicit PlayPanels(PlayLog& log) : log_(log) {}

    void ToggleHelp();
    // Returns false when it already was so.
    bool SetConsoleOpen(bool open);
    bool ConsoleOpen() const { return consoleOpen_; }
    // The console's field had the keyboard in the last frame.
    bool ConsoleActive() const { return consoleActive_; }

    // Inside the frame. `reports` is what the console reported, oldest first; `padName` the pad
    // in use, or empty.
    void Draw(const std::deque<std::string>& reports, const std::string& padName);

    // The line entered in the console during the last frame, once; empty if none.
    std::string TakeCommand();
    // What running it gave, shown above the line.
    void CommandRan(const std::string& line, bool ok);

private:
    void DrawHelp(const std::string& padName);
    void DrawConsole(const std::deque<std::string>& reports);

    PlayLog& log_;
    bool helpShown_ = true;
    bool consoleOpen_ = false;
    bool consoleFocus_ = false;
    bool consoleActive_ = false;
    std::array<char, 256> consoleLine_{};
    std::string pendingCommand_;
    std::string lastCommandResult_;
};

}  // namespace hostsim::play
