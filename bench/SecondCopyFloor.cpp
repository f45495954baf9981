// The second-copy floor module (see SecondCopyFloor.h): the same inline calls as the benchmark's
// host-copy overlay, run through the module's own Dear ImGui.

#include "SecondCopyFloor.h"

#include <imgui.h>

#include <cmath>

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

extern "C" __attribute__((visibility("default"))) void SecondCopyFloorDraw(
    ImGuiContext* context, SecondCopyFloorPicture* picture) {
    ImGui::SetCurrentContext(context);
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

        const float cx = origin.x + kArrowX;
        const float cy = origin.y + kArrowY;
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        const float hw = kArrowWidth / 2.0f;
        const float hh = kArrowHeight / 2.0f;
        const auto corner = [&](float x, float y) {
            return ImVec2(cx + (x * c - y * s), cy + (x * s + y * c));
        };
        ImGui::GetWindowDrawList()->AddImageQuad(
            picture->arrowTexture, corner(-hw, -hh), corner(hw, -hh), corner(hw, hh),
            corner(-hw, hh), ImVec2(0.0f, 0.0f), ImVec2(1.0f, 0.0f), ImVec2(1.0f, 1.0f),
            ImVec2(0.0f, 1.0f), IM_COL32(255, 255, 255, 255));
    }
    ImGui::End();
}
