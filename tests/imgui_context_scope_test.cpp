// host/ImGuiContextScope.h: what each way of leaving makes current at the end of the scope.

#include <gtest/gtest.h>
#include <imgui.h>

#include "host/ImGuiContextScope.h"

namespace {

using hostsim::ImGuiContextScope;

// Runs a table of cases, each opening one scope on mine with a different context current
// beforehand. The current context is read inside the scope and again after its closing brace,
// where the destructor has run. The two leave modes part ways only when no context was current:
// Previous goes back to null, ThisIfNoneWas keeps mine.
TEST(ImGuiContextScope, MakesItsContextCurrentAndLeavesWhatItSays) {
    // Read before CreateContext, which makes the new context current when there is none.
    ImGuiContext* const before = ImGui::GetCurrentContext();
    ImGuiContext* const other = ImGui::CreateContext();
    ImGuiContext* const mine = ImGui::CreateContext();
    struct Case {
        const char* what;
        ImGuiContext* current;  // before the scope
        ImGuiContextScope::Leave leave;
        ImGuiContext* after;
    };
    const Case cases[] = {
        {"none current, back to none", nullptr, ImGuiContextScope::Leave::Previous, nullptr},
        {"none current, this one kept", nullptr, ImGuiContextScope::Leave::ThisIfNoneWas, mine},
        {"another current, back to it", other, ImGuiContextScope::Leave::Previous, other},
        {"another current, back to it all the same", other, ImGuiContextScope::Leave::ThisIfNoneWas,
         other},
        {"this one current, still current", mine, ImGuiContextScope::Leave::Previous, mine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImGui::SetCurrentContext(c.current);
        {
            const ImGuiContextScope scope(mine, c.leave);
            EXPECT_EQ(ImGui::GetCurrentContext(), mine) << "not current inside the scope";
        }
        EXPECT_EQ(ImGui::GetCurrentContext(), c.after);
    }
    ImGui::DestroyContext(mine);
    ImGui::DestroyContext(other);
    // Comes last because the final case leaves mine current and destroying it clears the current
    // context.
    ImGui::SetCurrentContext(before);
}

}  // namespace
