// Debian's Dear ImGui 1.86: the release's own recovery, with the fonts it leaves, and its stock
// style.

#include <imgui.h>
#include <imgui_internal.h>

#include "ImGuiEra.h"

namespace hostsim::era {

void EndCurrentWindowPushes() {
    ImGui::ErrorCheckEndWindowRecover(nullptr);
    // The release's recovery leaves the font stack as it is, which its End then finds unbalanced
    // (an assertion in builds that keep them): pop the fonts pushed since Begin too.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    while (g.FontStack.Size > g.CurrentWindowStack.back().StackSizesOnBegin.SizeOfFontStack) {
        ImGui::PopFont();
    }
}

void ApplyHostStyle(ImGuiStyle& /*style*/) {}

}  // namespace hostsim::era
