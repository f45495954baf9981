// The simulated game behind libpluginsdk.so: the one root that the SDK wrappers a plugin calls
// reach (Wrappers.cpp). It owns the game's parts and hands them out; the stand-in host is handed
// them (GameParts.h) and the tests reach them here. Plugins only ever see the game through
// hostsdk/.
//
//   GameStateStore  the game state and the one function that changes it (the game thread's)
//   PluginRuntime   hooks, queued callbacks, faults, console and warning sinks, data folder
//   TextureSlot     the texture registry in force (a renderer's, else memory) and the
//                   missing-picture choice; each registry is its installer's
//   SdkObserver     what a test watches (calls counted, pictures loaded, objects released);
//                   none outside tests
//
// Threads: each part says who may call it from which thread.
#pragma once

#include <atomic>

#include "GameParts.h"
#include "GameStateStore.h"
#include "PluginRuntime.h"
#include "SdkObserver.h"
#include "TextureSlot.h"

namespace hostsim {

class SimGame {
public:
    // The one simulated game of the process.
    static SimGame& Get();

    GameStateStore& State() { return state_; }
    PluginRuntime& Runtime() { return runtime_; }
    TextureSlot& Textures() { return textures_; }
    GameParts Parts() { return GameParts{state_, runtime_, textures_}; }

    // Back to the starting state (GameParts::Reset), and the observer told so.
    void ResetGame();

    // Makes `observer` (null: none) the one the SDK tells. For tests: install it before a module
    // loads and remove it once every module is gone and no game thread runs; it must outlive
    // its time installed.
    void SetObserver(SdkObserver* observer) {
        observer_.store(observer, std::memory_order_release);
    }
    // Null outside tests; the wrappers' hot paths read nothing else of it.
    SdkObserver* Observer() const { return observer_.load(std::memory_order_acquire); }

private:
    SimGame() = default;

    GameStateStore state_;
    PluginRuntime runtime_;
    TextureSlot textures_;
    std::atomic<SdkObserver*> observer_{nullptr};
};

}  // namespace hostsim
