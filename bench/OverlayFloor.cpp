// The overlay frame's floor (see OverlayFloor.h), built once with the plugin's compile flags and
// linked into the benchmark and into the second-copy floor module alike.

#include "OverlayFloor.h"

#include <imgui.h>

#include <cmath>

#include "InputCompass/InputCompass.h"

namespace {
// The overlay's layout with the plugin's default settings.
constexpr float kWindowX = 50.0f;
constexpr float kWindowY = 50.0f;
constexpr float kWindowWidth = 345.0f;
constexpr float kWindowHeight = 520.0f;
constexpr float kPictureInset = 20.0f;
constexpr int kWindowFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground;
constexpr float kArrowX = 149.0f;
constexpr float kArrowY = 253.0f;
constexpr float kArrowWidth = 25.0f;
constexpr float kArrowHeight = 100.0f;
}  // namespace

void DrawOverlayFloor(OverlayFloorPicture* picture) {
    ImGui::SetNextWindowPos(ImVec2(kWindowX, kWindowY), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(kWindowWidth, kWindowHeight), ImGuiCond_Always);
    if (ImGui::Begin("InputCompass", &picture->open, kWindowFlags)) {
        const float angle = std::atan2(picture->stickHorizontal, picture->stickVertical);

        const ImVec2 cursor = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(cursor.x + kPictureInset, cursor.y + kPictureInset));
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        ImGui::Image(picture->hitboxTexture, ImVec2(picture->hitboxWidth, picture->hitboxHeight),
                     ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f), ImVec4(1.0f, 1.0f, 1.0f, 1.0f),
                     ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
        inputcompass::DrawRotatedImage(picture->arrowTexture, origin.x + kArrowX,
                                       origin.y + kArrowY, kArrowWidth, kArrowHeight, angle);
    }
    ImGui::End();
}
