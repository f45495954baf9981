// The exit status of the hostsim program, one meaning per number, for every subcommand.
#pragma once

namespace hostsim {

enum Exit : int {
    kExitOk = 0,        // done
    kExitModule = 1,    // the plugin module failed to load
    kExitUsage = 2,     // a bad command line or trace line, or an output that may not be written
    kExitRenderer = 3,  // the renderer or window could not start
    kExitOutput = 4,    // an output file could not be written
};

}  // namespace hostsim
