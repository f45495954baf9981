// What every view of hostsim shows around the plugin: the game-view backdrop and the host's
// one-line status (mode, car, flip, stick).
#pragma once

#include <functional>
#include <string>

#include "Host.h"
#include "pluginsdk/GameStateStore.h"

namespace hostsim {

// The status line for a game state, e.g.
// "freeplay | car present | flip yes | stick V -0.500 H +1.000".
std::string StatusLine(const GameState& state);

// A stick value as the screens show it: a sign, then three decimals ("+1.000", "-0.500"), or
// "+inf", "-inf", "+nan", "-nan", the same text on every system.
std::string SignedValue(float value);

// The stick as every screen and log shows it, e.g. "stick V -0.500 H +1.000" (pitch, then yaw).
std::string StickText(const InputRecord& input);

// Turns on the backdrop and the status line, the latter read through `state` once per frame.
void ShowStatusLine(Host& host, std::function<GameState()> state);

}  // namespace hostsim
