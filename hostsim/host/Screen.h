// What every screen of hostsim shows around the plugin: the game-view backdrop and the host's
// one-line status (mode, car, flip, stick).
#pragma once

#include <functional>
#include <string>

#include "../sdk/SimGame.h"
#include "Host.h"

namespace hostsim {

// The status line for a game state, e.g.
// "freeplay | car present | flip yes | stick V -0.500 H +1.000".
std::string StatusLine(const GameState& state);

// The stick as every screen and log shows it, e.g. "stick V -0.500 H +1.000" (pitch, then yaw).
std::string StickText(const ControllerInput& input);

// Turns on the backdrop and the status line, the latter read through `state` once per frame.
void SetUpScreen(Host& host, std::function<GameState()> state);

}  // namespace hostsim
