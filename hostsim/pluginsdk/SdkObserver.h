// What a test may watch of the SDK: the wrapper calls a plugin makes, the actor handles alive,
// the pictures it loads and the host objects it releases. Only tests install an observer
// (SimGame::SetObserver); without one the SDK counts and keeps nothing, so a host that cycles a
// module all day keeps nothing per cycle.
//
// Threads: called on whichever thread the plugin calls the SDK from (the game thread, the render
// thread, a thread of its own), so an observer guards what it keeps.
#pragma once

#include <string>

namespace hostsim {

// The SDK calls an observer counts.
enum class SdkCall {
    GetLocalCar,
    GetInput,
    HasFlip,
    IsInFreeplay,
    IsInCustomTraining,
    DataFolder,
    // An actor handle made or copied, and one destroyed.
    ActorMade,
    ActorGone,
};

// What a plugin asked of a picture it loaded: its base file name and the two flags it passed to
// ImageWrapper. `imguiLoad` is what makes a Dear ImGui texture: without it GetImGuiTex gives none
// (null), and the picture is drawable only by the host's other renderer (`canvasLoad`).
struct PictureLoad {
    std::string name;
    bool canvasLoad = false;
    bool imguiLoad = false;
};

class SdkObserver {
public:
    virtual ~SdkObserver() = default;
    // One call of the SDK.
    virtual void Called(SdkCall call) = 0;
    // An ImageWrapper made for a picture, with the flags it was asked for.
    virtual void PictureLoaded(const PictureLoad& load) = 0;
    // A host object or picture the SDK made, destroyed: "CVarManagerWrapper OWNER" and
    // "GameWrapper OWNER" (OWNER the owner tag in decimal), and "ImageWrapper FILE" (the
    // picture's base file name).
    virtual void Released(const std::string& what) = 0;
    // SimGame::ResetGame: the game is back at its start.
    virtual void GameReset() = 0;
};

}  // namespace hostsim
