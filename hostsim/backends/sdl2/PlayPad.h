// The game controller of `hostsim play`: hot-plug, the left stick and the A and B buttons, through
// SDL's game-controller layer. Needs SDL's game-controller subsystem but no window, so tests drive
// it with SDL's virtual joysticks.
//
// One pad drives the car at a time: the first one found. A pad plugged in while one is in use is
// left alone; when the pad in use goes, the next one connected takes over, and with none the stick
// comes back to the keyboard and mouse (and to centre). Each change is logged: "pad connected:
// NAME", "pad disconnected".
#pragma once

#include <SDL.h>

#include <string>
#include <utility>

#include "../WindowInput.h"

namespace hostsim::play {

class PlayPad {
public:
    explicit PlayPad(LogLine log) : log_(std::move(log)) {}
    ~PlayPad() { Close(); }
    PlayPad(const PlayPad&) = delete;
    PlayPad& operator=(const PlayPad&) = delete;

    // A controller event (SDL_CONTROLLERDEVICEADDED, ..._REMOVED, ...BUTTONDOWN); others are
    // ignored. Returns Jump for A and Land for B on the pad in use.
    Intent HandleEvent(const SDL_Event& event);

    bool Connected() const { return pad_ != nullptr; }
    // The pad's name, empty when none is in use.
    const std::string& Name() const { return name_; }
    // The pad's left stick as the game takes it (up negative, right positive); centre when none.
    Stick CurrentStick() const;

    // Lets go of the pad in use, without a log line (the session ends).
    void Close();

private:
    void Open(int deviceIndex);

    LogLine log_;
    SDL_GameController* pad_ = nullptr;
    SDL_JoystickID id_ = -1;
    std::string name_;
};

}  // namespace hostsim::play
