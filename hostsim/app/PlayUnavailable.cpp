// The Windows build's play: it has no window backend, so its session is left out
// (hostsim/CMakeLists.txt) and play says so, as the none backend's OpenPlayWindow words it, and
// stops.

#include "PlaySession.h"
#include "backends/PlayLog.h"
#include "backends/PlayWindow.h"
#include "host/ExitCodes.h"

namespace hostsim::app {

int RunPlay(GameParts /*game*/, const PlayOptions& options, const WindowOpener& openWindow) {
    play::PlayLog log;
    // The none backend opens no window: it says why.
    openWindow(options.width, options.height, log);
    return kExitRenderer;
}

}  // namespace hostsim::app
