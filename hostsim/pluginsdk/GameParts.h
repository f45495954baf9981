// The parts of the simulated game a host is handed (see SimGame.h): the game state, the plugin
// runtime and the texture slot. The host and what it drives (its game loop, trace runner, frame
// dump, renderers) use these and never reach the process-wide game themselves.
#pragma once

#include "GameStateStore.h"
#include "PluginRuntime.h"
#include "TextureSlot.h"

namespace hostsim {

struct GameParts {
    GameStateStore& state;
    PluginRuntime& runtime;
    TextureSlot& textures;

    // Back to the starting state: the game state's, and no hooks, queued callbacks or faults.
    // Keeps the sinks, the data folder, the texture registry and the missing-texture choice.
    void Reset() const {
        state.Reset();
        runtime.Reset();
    }
};

}  // namespace hostsim
