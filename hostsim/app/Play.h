// `hostsim play`: every file the session reads and writes checked, then the session
// (PlaySession.h), with the header of its recording.
#pragma once

#include <string>
#include <vector>

#include "Options.h"
#include "pluginsdk/GameParts.h"

namespace hostsim::app {

// The whole session, on the game `game`; returns the process exit status (app/ExitCodes.h).
int Play(const Options& options, GameParts game);

// The comment lines atop a recording: when and how it was made, and the render command that
// replays it (with the flags, if any, that the session used beyond the defaults).
std::vector<std::string> RecordHeader(const Options& options);

}  // namespace hostsim::app
