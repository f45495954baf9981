// A Dear ImGui context made current for a scope: the one current before is current again when the
// scope ends, whatever way it ends.
#pragma once

#include <imgui.h>

namespace hostsim {

class ImGuiContextScope {
public:
    // What the end of the scope leaves current.
    enum class Leave {
        Previous,       // the context current before the scope
        ThisIfNoneWas,  // the same, but this scope's context when none was current before
    };

    explicit ImGuiContextScope(ImGuiContext* context, Leave leave = Leave::Previous)
        : previous_(ImGui::GetCurrentContext()), leave_(leave) {
        ImGui::SetCurrentContext(context);
    }
    ~ImGuiContextScope() {
        if (previous_ != nullptr || leave_ == Leave::Previous) {
            ImGui::SetCurrentContext(previous_);
        }
    }
    ImGuiContextScope(const ImGuiContextScope&) = delete;
    ImGuiContextScope& operator=(const ImGuiContextScope&) = delete;

private:
    ImGuiContext* previous_;
    Leave leave_;
};

}  // namespace hostsim
