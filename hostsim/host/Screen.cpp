#include "Screen.h"

#include <cstdio>
#include <utility>

namespace hostsim {

std::string StatusLine(const GameState& state) {
    char stick[64];
    std::snprintf(stick, sizeof(stick), "stick V %+.3f H %+.3f",
                  static_cast<double>(state.input.Pitch), static_cast<double>(state.input.Yaw));
    return std::string(ToString(state.mode)) + " | car " + ToString(state.car) + " | flip " +
           (state.hasFlip ? "yes" : "no") + " | " + stick;
}

GameState CurrentGameState() {
    const SimGame& game = SimGame::Get();
    return GameState{game.mode, game.car, game.hasFlip, game.input, 0};
}

void SetUpScreen(Host& host, std::function<GameState()> state) {
    host.SetSceneShown(true);
    host.SetStatusShown(true);
    host.statusText = [state = std::move(state)] { return StatusLine(state()); };
}

}  // namespace hostsim
