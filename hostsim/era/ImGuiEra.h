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

// The release's record of the stacks as a Begin of the host's own left them, which that window's
// End checks against. A module may begin the same window again while it is open (the host's
// settings page from RenderSettings); a release that keeps one record per window (before 1.78)
// then loses the host's record to the module's, so the host notes it after its Begin, before any
// module draws, and the recovery puts it back. The release's own layout, in room for any era's.
struct BegunStacks {
    short sizes[16] = {};
};

// The record of the current window's Begin, as it stands.
BegunStacks NoteBegunStacks();

// Ends what is pushed inside the current window since its Begin (groups, IDs, tree nodes, style
// colours and variables, fonts, ...), so that End closes it as if what was pushed had been
// popped, and never pops what was there before that Begin: a window begun again while open keeps
// what its earlier Begin found. The current window itself stays open.
void EndCurrentWindowPushes();

// The same for the host's own window, back to `begun` (noted after the host's Begin): the record
// is put back first, then what is pushed since is ended.
void EndPushesSince(const BegunStacks& begun);

// Sets what hostsim's style has beyond the release's own defaults.
void ApplyHostStyle(ImGuiStyle& style);

}  // namespace hostsim::era
