// InputCompass: an overlay that shows where the player's stick points, as an arrow over a
// top-down car picture, in free play and custom training.
//
// [SECTION] The plugin class
// [SECTION] Drawing helpers
// [SECTION] Module entry points
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CapturedInput.h"
#include "LivenessToken.h"
#include "bakkesmod/plugin/PluginSettingsWindow.h"
#include "bakkesmod/plugin/bakkesmodplugin.h"
#include "bakkesmod/plugin/pluginwindow.h"
#include "bakkesmod/wrappers/wrapperstructs.h"

class ImageWrapper;

//-----------------------------------------------------------------------------
// [SECTION] The plugin class
//-----------------------------------------------------------------------------

// The one object the host drives. Settings live only here, as plain fields with built-in
// defaults: nothing is saved, so every new object starts from the defaults.
//
// Threads: OnTick may run on the game thread while Render and RenderSettings run on the
// render thread. capturedInput is guarded for that (see CapturedInput.h); freezeWithoutFlip is
// the only setting the tick reads, and both sides access it atomically. The settings button's
// callback may run on the game thread too (a host's deferred execution runs there): it touches
// only its share of `liveness` and ToggleWindow, which reads cvarManager (filled before onLoad,
// unchanged until the object goes) and sends the command. OnOpen and OnClose, with windowOpen,
// belong to the render thread like everything else: the host calls them where it
// draws the window, after taking the command in.
class InputCompass final : public BakkesMod::Plugin::BakkesModPlugin,
                           public BakkesMod::Plugin::PluginSettingsWindow,
                           public BakkesMod::Plugin::PluginWindow {
public:
    static constexpr const char* kPluginName = "InputCompass";
    static constexpr const char* kTickEvent = "Function Engine.GameViewportClient.Tick";
    static constexpr const char* kHitboxFile = "OctaneHitbox.png";
    static constexpr const char* kArrowFile = "red-up-arrow.png";

    // Overlay window placement, screen pixels.
    float overlayX = 50.0f;
    float overlayY = 50.0f;
    // Arrow centre relative to the car picture's top-left corner, and the arrow's drawn size.
    float arrowX = 149.0f;
    float arrowY = 253.0f;
    float arrowWidth = 25.0f;
    float arrowHeight = 100.0f;
    // Hold the arrow still while the car has spent its flip.
    bool freezeWithoutFlip = false;
    // The last input taken from the car. Its Pitch is the stick's vertical axis, its Yaw the
    // horizontal one.
    inputcompass::CapturedInput capturedInput;
    // Both empty until onLoad.
    std::shared_ptr<ImageWrapper> hitboxImage;
    std::shared_ptr<ImageWrapper> arrowImage;
    bool windowOpen = false;
    std::string menuTitle = kPluginName;
    // Shared by the settings button's callbacks, never the object (why: LivenessToken.h). Empty
    // until the button is first pressed.
    std::shared_ptr<inputcompass::LivenessToken> liveness;

    InputCompass() = default;
    // Revokes `liveness` first (see LivenessToken.h); the fields then go in reverse order of
    // declaration, as before.
    ~InputCompass() override;

    // BakkesModPlugin. onLoad loads both pictures and hooks the viewport tick; calling it again
    // replaces the pictures and adds a second hook. onUnload does nothing.
    void onLoad() override;
    void onUnload() override;

    // PluginSettingsWindow. The settings button hands its toggle callback to gameWrapper, so it
    // does nothing while gameWrapper is empty, as ToggleWindow does without cvarManager. The
    // callback holds a plain pointer to the object and a share of `liveness` (see
    // LivenessToken.h).
    void RenderSettings() override;
    std::string GetPluginName() override;
    void SetImGuiContext(std::uintptr_t ctx) override;

    // PluginWindow. The overlay neither holds the game's input back nor counts as an overlay the
    // player does not interact with: both queries answer no.
    void Render() override;
    std::string GetMenuName() override;
    std::string GetMenuTitle() override;
    bool ShouldBlockInput() override;
    bool IsActiveOverlay() override;
    void OnOpen() override;
    void OnClose() override;

    // Takes the local car's input, unless the mode is wrong or the freeze holds. The event name
    // is ignored. Defined here so that the tick hook's call, which moves the name in, inlines.
    void OnTick(std::string eventName) {
        static_cast<void>(eventName);
        SampleTick();
    }
    // Asks the host to open or close the overlay window ("togglemenu InputCompass"). Does nothing
    // while cvarManager is empty (a frame drawn before the host filled it in).
    void ToggleWindow();

private:
    // OnTick's work, in TickSampler.cpp.
    void SampleTick();
};

//-----------------------------------------------------------------------------
// [SECTION] Drawing helpers
//-----------------------------------------------------------------------------

namespace inputcompass {

// The arrow's angle in radians (clockwise on screen) for a stick position. A nearly straight
// input is snapped onto its axis first, and the snapped components are written back through the
// references. A centred stick gives -6.28, drawing the arrow upright. A NaN component counts as
// centred on that axis and is written back as 0, so a bad sample cannot leave the arrow undefined
// for later frames.
float ComputeArrowHeading(float& inputVertical, float& inputHorizontal);

// Draws `texture` at `size`, turned by `angle` radians clockwise about `center`, into the current
// window's draw list: one quad, opaque white, whatever the style alpha. Places no widget. Only
// call between ImGui::Begin and ImGui::End.
void DrawRotatedImage(void* texture, float centerX, float centerY, float width, float height,
                      float angle);

}  // namespace inputcompass

//-----------------------------------------------------------------------------
// [SECTION] Module entry points
//-----------------------------------------------------------------------------

// The entry points and the module's share of the plugin object are BAKKESMOD_PLUGIN's, in
// InputCompass.cpp. This keeps the host's console referenced until the module is unloaded.
extern std::shared_ptr<CVarManagerWrapper> moduleCvarManager;
