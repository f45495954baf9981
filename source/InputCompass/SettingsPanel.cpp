// The settings panel on the host's plugin-settings page. The widgets edit the fields in place;
// the overlay picks the values up on its next frame.

#include <imgui.h>

#include <atomic>
#include <cmath>
#include <memory>

#include "InputCompass.h"
#include "bakkesmod/wrappers/GameWrapper.h"

namespace {
// The legacy slider overload: a linear response.
constexpr float kLinear = 1.0f;
constexpr const char* kFormat = "%.3f";

// A float slider bound to `field`. Values are stored unclamped, even typed ones outside the range;
// only a typed value that is not a number at all as a float (1e39 overflows to infinity) keeps
// the field's previous value, since an infinite width or position cannot be drawn.
void FloatSlider(const char* label, float& field, float min, float max) {
    const float previous = field;
    ImGui::SliderFloat(label, &field, min, max, kFormat, kLinear);
    if (!std::isfinite(field)) {
        field = previous;
    }
}
}  // namespace

void InputCompass::RenderSettings() {
    // The command goes out when the host runs the callback, not from inside this frame; the
    // callback enters the liveness token before it touches the object (see LivenessToken.h).
    // Only a press allocates (the token, once per object, and the callback).
    if (ImGui::Button("Open Plugin Window", ImVec2(0.0f, 0.0f)) && gameWrapper) {
        if (!liveness) {
            liveness = std::make_shared<inputcompass::LivenessToken>();
        }
        gameWrapper->Execute([plugin = this, token = liveness](GameWrapper* /*game*/) {
            const inputcompass::LivenessToken::Entry alive(*token);
            if (alive) {
                plugin->ToggleWindow();
            }
        });
    }

    // The tick reads this flag on the game thread, so the checkbox edits it through a copy.
    std::atomic_ref<bool> freeze(freezeWithoutFlip);
    bool checked = freeze.load(std::memory_order_relaxed);
    if (ImGui::Checkbox("Freeze Arrow When Car Don't Have Flip", &checked)) {
        freeze.store(checked, std::memory_order_relaxed);
    }
    ImGui::NewLine();

    FloatSlider("Overlay Location X", overlayX, 0.0f, 3840.0f);
    FloatSlider("Overlay Location Y", overlayY, 0.0f, 2160.0f);
    ImGui::NewLine();

    FloatSlider("Arrow Location X", arrowX, 0.0f, 500.0f);
    FloatSlider("Arrow Location Y", arrowY, 0.0f, 500.0f);
    ImGui::NewLine();

    FloatSlider("Arrow Width", arrowWidth, 0.0f, 500.0f);
    FloatSlider("Arrow Height", arrowHeight, 0.0f, 500.0f);
}
