// The settings panel on the host's plugin-settings page. The widgets edit the fields in place;
// the overlay picks the values up on its next frame.

#include <imgui.h>

#include <atomic>

#include "InputCompass.h"
#include "bakkesmod/wrappers/GameWrapper.h"

namespace {
// The legacy slider overload: a linear response.
constexpr float kLinear = 1.0f;
constexpr const char* kFormat = "%.3f";
}  // namespace

void InputCompass::RenderSettings() {
    // The command goes out when the host runs the callback, not from inside this frame. The
    // callback keeps a plain pointer: the host drops a module's queued callbacks before it
    // drops the plugin.
    if (ImGui::Button("Open Plugin Window", ImVec2(0.0f, 0.0f)) && gameWrapper) {
        InputCompass* plugin = this;
        gameWrapper->Execute([plugin](GameWrapper* /*game*/) { plugin->ToggleWindow(); });
    }

    // The tick reads this flag on the game thread, so the checkbox edits it through a copy.
    std::atomic_ref<bool> freeze(freezeWithoutFlip);
    bool checked = freeze.load(std::memory_order_relaxed);
    if (ImGui::Checkbox("Freeze Arrow When Car Don't Have Flip", &checked)) {
        freeze.store(checked, std::memory_order_relaxed);
    }
    ImGui::NewLine();

    ImGui::SliderFloat("Overlay Location X", &overlayX, 0.0f, 3840.0f, kFormat, kLinear);
    ImGui::SliderFloat("Overlay Location Y", &overlayY, 0.0f, 2160.0f, kFormat, kLinear);
    ImGui::NewLine();

    ImGui::SliderFloat("Arrow Location X", &arrowX, 0.0f, 500.0f, kFormat, kLinear);
    ImGui::SliderFloat("Arrow Location Y", &arrowY, 0.0f, 500.0f, kFormat, kLinear);
    ImGui::NewLine();

    ImGui::SliderFloat("Arrow Width", &arrowWidth, 0.0f, 500.0f, kFormat, kLinear);
    ImGui::SliderFloat("Arrow Height", &arrowHeight, 0.0f, 500.0f, kFormat, kLinear);
}
