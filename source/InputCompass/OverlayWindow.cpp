// The overlay window: the car picture with the arrow over it, turned to the captured stick.

#include <imgui.h>

#include <bit>
#include <cstdint>

#include "InputCompass.h"
#include "bakkesmod/wrappers/ImageWrapper.h"

namespace {
constexpr float kWindowWidth = 345.0f;
constexpr float kWindowHeight = 520.0f;
constexpr float kPictureInset = 20.0f;
// ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground.
constexpr ImGuiWindowFlags kWindowFlags = 129;
static_assert(kWindowFlags == (ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground));

bool SameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
}  // namespace

void InputCompass::Render() {
    // Imposed every frame: dragging or resizing lasts only while the pointer holds on.
    ImGui::SetNextWindowPos(ImVec2(overlayX, overlayY), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(kWindowWidth, kWindowHeight), ImGuiCond_Always);
    if (!ImGui::Begin(menuTitle.c_str(), &windowOpen, kWindowFlags)) {
        ImGui::End();
        return;
    }

    const inputcompass::CapturedInput::Reading seen = capturedInput.Read();
    float vertical = seen.input.Pitch;
    float horizontal = seen.input.Yaw;
    const float angle = inputcompass::ComputeArrowHeading(vertical, horizontal);
    // Keep the snapped stick, unless a newer tick has stored input since the read.
    if (!SameBits(vertical, seen.input.Pitch) || !SameBits(horizontal, seen.input.Yaw)) {
        capturedInput.WriteBackStick(seen.version, vertical, horizontal);
    }

    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(cursor.x + kPictureInset, cursor.y + kPictureInset));
    const ImVec2 origin = ImGui::GetCursorScreenPos();

    // Before onLoad there are no pictures yet: the window is drawn empty.
    if (hitboxImage) {
        const Vector2F size = hitboxImage->GetSizeF();
        ImGui::Image(hitboxImage->GetImGuiTex(), ImVec2(size.X, size.Y), ImVec2(0.0f, 0.0f),
                     ImVec2(1.0f, 1.0f), ImVec4(1.0f, 1.0f, 1.0f, 1.0f),
                     ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    }
    if (arrowImage) {
        inputcompass::DrawRotatedImage(arrowImage->GetImGuiTex(), origin.x + arrowX,
                                       origin.y + arrowY, arrowWidth, arrowHeight, angle);
    }

    ImGui::End();

    // The host has closed the window but still draws it: ask it once more to close.
    if (!windowOpen) {
        ToggleWindow();
    }
}
