// A build without the sdl2 backend (Windows, the host-imgui preset): `play` says so and stops.

#include "backends/PlayWindow.h"
#include "text/Message.h"

namespace hostsim {

std::unique_ptr<PlayWindow> OpenPlayWindow(int /*width*/, int /*height*/, play::LogLine /*log*/) {
    Say("play is not available in this build: it has no window backend (SDL2); render --dump "
        "draws the same frames");
    return nullptr;
}

const char* PlayKeyHelp() {
    return "    (none: play is not available in this build)";
}

}  // namespace hostsim
