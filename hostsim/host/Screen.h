// What every screen of hostsim shows around the plugin: the game-view backdrop and the host's
// one-line status (mode, car, flip, stick).
#pragma once

#include <functional>
#include <string>

#include "GameThread.h"
#include "Host.h"

namespace hostsim {

// The status line for a game state, e.g.
// "freeplay | car present | flip yes | stick V -0.500 H +1.000".
std::string StatusLine(const GameState& state);

// The game state as SimGame holds it now; only for the thread that owns the game state.
GameState CurrentGameState();

// Turns on the backdrop and the status line, the latter read through `state` once per frame.
void SetUpScreen(Host& host, std::function<GameState()> state);

}  // namespace hostsim
