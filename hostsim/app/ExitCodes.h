// The exit status of the hostsim program, one meaning per number, for every subcommand; status 2
// has a name for each of its two cases.
#pragma once

namespace hostsim {

enum Exit : int {
    kExitOk = 0,      // done
    kExitModule = 1,  // the plugin module failed to load
    // Status 2, refused before anything runs: what was asked is wrong, or may not be done.
    kExitBadRequest = 2,     // a bad command line or trace line
    kExitOutputRefused = 2,  // an output that may not be written (outputs/OutputCheck.h)
    kExitRenderer = 3,       // the renderer or window could not start
    kExitOutput = 4,         // an output file could not be written
};

}  // namespace hostsim
