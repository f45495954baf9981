// The host's era: a Dear ImGui release before 1.78 in the host's layout.
//
// Such a release has no ErrorCheckEndWindowRecover: the recovery below pops, by hand, what the
// release's own End checks against the sizes it noted at Begin (its StackSizesBackup: the ID
// stack, tree nodes' IDs among it, the group stack, the popup stack, then the style colour, style
// variable and font stacks, in that order). A tree node's depth needs no popping: Begin resets it.
//
// The style colour table has one entry more than stock releases, right after the check mark;
// its name is the copy's own, so it is reached by its place alone.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

#include "ImGuiEra.h"

namespace hostsim::era {

namespace {
// The places in ImGuiWindowTempData::StackSizesBackup.
enum StackSize {
    kIdStack = 0,
    kGroupStack = 1,
    kColourStack = 3,
    kStyleVarStack = 4,
    kFontStack = 5,
};
// The extra entry's colour in hostsim's style: one no other entry of the style has, so that a
// module reading the wrong entry of the table shows it in a dump.
const ImVec4 kHostExtraColour(1.0f, 0.0f, 1.0f, 1.0f);
constexpr std::size_t kRecordBytes = sizeof(ImGuiWindowTempData::StackSizesBackup);
static_assert(kRecordBytes <= sizeof(BegunStacks::sizes));
}  // namespace

BegunStacks NoteBegunStacks() {
    const short* record = ImGui::GetCurrentContext()->CurrentWindow->DC.StackSizesBackup;
    BegunStacks begun;
    std::memcpy(begun.sizes, record, kRecordBytes);
    return begun;
}

void EndCurrentWindowPushes() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = g.CurrentWindow;
    const short* begun = window->DC.StackSizesBackup;
    while (window->DC.GroupStack.Size > begun[kGroupStack]) {
        ImGui::EndGroup();
    }
    while (window->IDStack.Size > begun[kIdStack]) {
        ImGui::PopID();
    }
    while (g.ColorModifiers.Size > begun[kColourStack]) {
        ImGui::PopStyleColor();
    }
    while (g.StyleModifiers.Size > begun[kStyleVarStack]) {
        ImGui::PopStyleVar();
    }
    while (g.FontStack.Size > begun[kFontStack]) {
        ImGui::PopFont();
    }
}

void EndPushesSince(const BegunStacks& begun) {
    short* record = ImGui::GetCurrentContext()->CurrentWindow->DC.StackSizesBackup;
    std::memcpy(record, begun.sizes, kRecordBytes);
    EndCurrentWindowPushes();
}

void ApplyHostStyle(ImGuiStyle& style) {
    style.Colors[ImGuiCol_CheckMark + 1] = kHostExtraColour;
}

}  // namespace hostsim::era
