// The Windows build's play: its session is left out with the recorder it writes through
// (hostsim/CMakeLists.txt), and it has no window backend either, so play says so, as the none
// backend's OpenPlayWindow words it, and stops.

#include "PlaySession.h"
#include "backends/PlayLog.h"
#include "backends/PlayWindow.h"
#include "host/ExitCodes.h"

namespace hostsim::app {

int RunPlay(const PlayOptions& options, const WindowOpener& open) {
    play::PlayLog log;
    // The none backend opens no window: it says why.
    open(options.width, options.height, log);
    return kExitRenderer;
}

}  // namespace hostsim::app
