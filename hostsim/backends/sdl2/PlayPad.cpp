// Game-controller hot-plug, the left stick and the A and B buttons.
#include "PlayPad.h"

#include <string>

#include "text/Message.h"

#include <cstdio>

namespace hostsim::play {

// Keeps at most one controller open and reads it in two ways: A and B arrive as events and become
// intents, while CurrentStick polls the axes when asked. A null pad_ means none is in use, and id_
// tells the open pad's events from those of others. Open and Close change both together with the
// name.
Intent PlayPad::HandleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED:
            // `which` is a device index here.
            if (pad_ == nullptr) {
                Open(event.cdevice.which);
            }
            return Intent::None;
        case SDL_CONTROLLERDEVICEREMOVED:
            // ... and an instance id here.
            if (pad_ != nullptr && event.cdevice.which == id_) {
                Close();
                log_("pad disconnected");
                // Close has set pad_ to null, which lets this loop run. A controller that fails to
                // open leaves it null, so the next one is tried.
                for (int i = 0; i < SDL_NumJoysticks() && pad_ == nullptr; ++i) {
                    if (SDL_IsGameController(i)) {
                        Open(i);
                    }
                }
            }
            return Intent::None;
        case SDL_CONTROLLERBUTTONDOWN:
            if (pad_ != nullptr && event.cbutton.which == id_) {
                if (event.cbutton.button == SDL_CONTROLLER_BUTTON_A) {
                    return Intent::Jump;
                }
                if (event.cbutton.button == SDL_CONTROLLER_BUTTON_B) {
                    return Intent::Land;
                }
            }
            return Intent::None;
        default:
            return Intent::None;
    }
}

Stick PlayPad::CurrentStick() const {
    Stick stick;
    if (pad_ != nullptr) {
        stick.vertical = AxisValue(SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_LEFTY));
        stick.horizontal = AxisValue(SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_LEFTX));
    }
    return stick;
}

void PlayPad::Open(int deviceIndex) {
    pad_ = SDL_GameControllerOpen(deviceIndex);
    if (pad_ == nullptr) {
        SayAs("hostsim play",
              "cannot open game controller " + std::to_string(deviceIndex) + ": " + SDL_GetError());
        return;
    }
    // A device index can shift as devices come and go, so the instance id is kept to match later
    // events.
    id_ = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad_));
    const char* name = SDL_GameControllerName(pad_);
    name_ = name != nullptr ? name : "game controller";
    log_("pad connected: " + name_);
}

void PlayPad::Close() {
    if (pad_ != nullptr) {
        SDL_GameControllerClose(pad_);
    }
    pad_ = nullptr;
    // Instance ids start at 0, so this matches no device.
    id_ = -1;
    name_.clear();
}

}  // namespace hostsim::play
