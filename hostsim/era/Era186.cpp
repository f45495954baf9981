// Debian's Dear ImGui 1.86: the release's own recovery, and its stock style.

#include <imgui.h>
#include <imgui_internal.h>

#include "ImGuiEra.h"

namespace hostsim::era {

void EndCurrentWindowPushes() {
    ImGui::ErrorCheckEndWindowRecover(nullptr);
}

void ApplyHostStyle(ImGuiStyle& /*style*/) {}

}  // namespace hostsim::era
