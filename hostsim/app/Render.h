// `hostsim render`: plays a trace headless and writes what the command line asks of it, the
// pictures (backends/PixelOutputs.h), the dump and the video, naming each file once it is in place.
#pragma once

#include "Options.h"
#include "pluginsdk/GameParts.h"

namespace hostsim::app {

// The whole run, on the game `game`; returns the process exit status (app/ExitCodes.h).
int Render(Options options, GameParts game);

}  // namespace hostsim::app
