// The game as a plugin sees it: event hooks, deferred callbacks, the game mode, the local car and
// the data folder.
#pragma once

// First, so that __cpp_lib_filesystem is defined below.
#include <filesystem>

#include <cstdint>
#include <functional>
#include <string>

#include "../plugin/bakkesmodsdk.h"
#include "GameObject/CarWrapper.h"

class BAKKESMOD_PLUGIN_IMPORT GameWrapper {
public:
    explicit GameWrapper(std::uintptr_t owner);
    // Plugins hold it by shared reference; it goes when the last share does.
    ~GameWrapper();

    // Calls `callback` with the event's name on every occurrence of the game event `eventName`,
    // until the host drops the plugin.
    void HookEvent(std::string eventName, std::function<void(std::string eventName)> callback);
    // Runs `theLambda` once, later, at a time of the host's choosing.
    void Execute(std::function<void(GameWrapper*)> theLambda);

    bool IsInFreeplay();
    bool IsInCustomTraining();
    // The local player's car. Test it for truth before use; it may refer to no car.
    CarWrapper GetLocalCar();
#ifdef __cpp_lib_filesystem
    // The host's data folder, where plugins keep their files (one sub-folder each).
    std::filesystem::path GetDataFolder();
#endif

private:
    std::uintptr_t owner_;
};
