// The status line, the stick text and the screen set-up every hostsim screen shares.

#include "Screen.h"

#include <cstdio>
#include <utility>

namespace hostsim {

std::string StickText(const ControllerInput& input) {
    char stick[64];
    std::snprintf(stick, sizeof(stick), "stick V %+.3f H %+.3f", static_cast<double>(input.Pitch),
                  static_cast<double>(input.Yaw));
    return stick;
}

std::string StatusLine(const GameState& state) {
    return std::string(ToString(state.mode)) + " | car " + ToString(state.car) + " | flip " +
           (state.hasFlip ? "yes" : "no") + " | " + StickText(state.input);
}

void SetUpScreen(Host& host, std::function<GameState()> state) {
    host.SetSceneShown(true);
    host.SetStatusShown(true);
    host.statusText = [state = std::move(state)] { return StatusLine(state()); };
}

}  // namespace hostsim
