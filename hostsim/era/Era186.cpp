// Debian's Dear ImGui 1.86: the release's own recovery, with the fonts it leaves, and its stock
// style.

#include <imgui.h>
#include <imgui_internal.h>

#include "ImGuiEra.h"

namespace hostsim::era {

BegunStacks NoteBegunStacks() {
    // 1.86 keeps a record for each Begin in the window stack, which no later Begin touches.
    return BegunStacks{};
}

void EndCurrentWindowPushes() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = g.CurrentWindow;
    const ImGuiStackSizes& begun = g.CurrentWindowStack.back().StackSizesOnBegin;
    // The release's recovery pops the window's IDs down to its own base ID, those an earlier Begin
    // of the same window found among them (a window begun again while open), below what this
    // Begin recorded: keep the IDs this Begin found, and put them back after.
    ImVector<ImGuiID> found = window->IDStack;
    found.resize(ImMin(found.Size, static_cast<int>(begun.SizeOfIDStack)));
    ImGui::ErrorCheckEndWindowRecover(nullptr);
    window->IDStack.swap(found);
    // The release's recovery leaves the font stack as it is, which its End then finds unbalanced
    // (an assertion in builds that keep them): pop the fonts pushed since Begin too.
    while (g.FontStack.Size > begun.SizeOfFontStack) {
        ImGui::PopFont();
    }
}

void EndPushesSince(const BegunStacks& /*begun*/) {
    EndCurrentWindowPushes();
}

void ApplyHostStyle(ImGuiStyle& /*style*/) {}

}  // namespace hostsim::era
