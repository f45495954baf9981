// A picture turned about its centre: the one drawing primitive the overlay adds to Dear ImGui.

#include <imgui.h>

#include <cmath>

#include "InputCompass.h"

namespace inputcompass {

void DrawRotatedImage(void* texture, float centerX, float centerY, float width, float height,
                      float angle) {
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float halfW = width / 2.0f;
    const float halfH = height / 2.0f;
    const auto corner = [&](float x, float y) {
        return ImVec2(centerX + (x * c - y * s), centerY + (x * s + y * c));
    };

    // Corners clockwise from the picture's top-left. The colour goes into the vertices as it is,
    // so the style alpha never fades the arrow; AddImageQuad switches texture for this quad only.
    drawList->AddImageQuad(texture, corner(-halfW, -halfH), corner(halfW, -halfH),
                           corner(halfW, halfH), corner(-halfW, halfH), ImVec2(0.0f, 0.0f),
                           ImVec2(1.0f, 0.0f), ImVec2(1.0f, 1.0f), ImVec2(0.0f, 1.0f),
                           IM_COL32(255, 255, 255, 255));
}

}  // namespace inputcompass
