// The one simulated game of the process.

#include "SimGame.h"

namespace hostsim {

SimGame& SimGame::Get() {
    static SimGame game;
    return game;
}

void SimGame::ResetGame() {
    Parts().Reset();
    if (SdkObserver* observer = Observer()) {
        observer->GameReset();
    }
}

}  // namespace hostsim
