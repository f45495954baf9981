// The host's era, as hostsim's own context has it: the style colour table's extra entry, right
// after the check mark, reached by its place alone (a copy in the host's layout may name it as it
// likes).

#include <gtest/gtest.h>
#include <imgui.h>

#include "host/Host.h"
#include "host/ImGuiContextScope.h"
#include "support/TestSupport.h"

namespace {

TEST(HostEra, TheEntryAfterTheCheckMarkHasAColourOfItsOwn) {
    hostsim::Host host(testsupport::Parts());
    const hostsim::ImGuiContextScope current(host.Context());
    const ImGuiStyle& style = ImGui::GetStyle();
    const int extra = ImGuiCol_CheckMark + 1;
    ASSERT_EQ(ImGuiCol_SliderGrab, extra + 1) << "not a copy in the host's layout";
    const ImVec4 colour = style.Colors[extra];
    for (int i = 0; i < ImGuiCol_COUNT; ++i) {
        if (i == extra) {
            continue;
        }
        const ImVec4 other = style.Colors[i];
        EXPECT_FALSE(other.x == colour.x && other.y == colour.y && other.z == colour.z &&
                     other.w == colour.w)
            << "style colour " << i << " (" << ImGui::GetStyleColorName(i)
            << ") has the extra entry's colour";
    }
    EXPECT_EQ(colour.w, 1.0f) << "the extra entry's colour is not opaque, so a dump may hide it";
}

}  // namespace
