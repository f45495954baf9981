// A build without the sdl2 backend (Windows): `play` says so and stops.

#include <cstdio>

#include "backends/sdl2/Play.h"
#include "host/ExitCodes.h"
#include "host/Message.h"

namespace hostsim {

int RunPlay(const PlayOptions& /*options*/) {
    Say("play is not available in this build: it has no window backend (SDL2); render --dump "
        "draws the same frames");
    return kExitRenderer;
}

const char* PlayKeyHelp() {
    return "    (none: play is not available in this build)";
}

}  // namespace hostsim
