// The host console as a plugin sees it: one command at a time.
#pragma once

#include <cstdint>
#include <string>

#include "../plugin/bakkesmodsdk.h"

class BAKKESMOD_PLUGIN_IMPORT CVarManagerWrapper {
public:
    explicit CVarManagerWrapper(std::uintptr_t owner);
    // Plugins hold it by shared reference; it goes when the last share does.
    ~CVarManagerWrapper();

    // Runs a console command as if the user had typed it. `log` asks the host to echo it.
    void executeCommand(std::string command, bool log = true);

private:
    std::uintptr_t owner_;
};
