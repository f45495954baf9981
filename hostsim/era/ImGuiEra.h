// What differs between the Dear ImGui releases hostsim is built with, one source file per era,
// chosen by the build (hostsim/CMakeLists.txt) from the copy's IMGUI_VERSION_NUM:
//
//   EraBefore178.cpp  the host's own era: a release before 1.78 in the host's layout (49 style
//                     colours, the extra one right after the check mark), e.g. the host-layout
//                     1.75 of the host-imgui preset and the Windows test build;
//   Era186.cpp        Debian's 1.86, the ci, asan and tsan builds.
//
// The host's core calls these and never tests a version itself.
#pragma once

struct ImGuiStyle;

namespace hostsim::era {

// Ends what is pushed inside the current window since its Begin (groups, IDs, tree nodes, style
// colours and variables, fonts, ...), so that End closes it as if what was pushed had been
// popped. The current window itself stays open.
void EndCurrentWindowPushes();

// Sets what hostsim's style has beyond the release's own defaults.
void ApplyHostStyle(ImGuiStyle& style);

}  // namespace hostsim::era
