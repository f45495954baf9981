// The host-layout check, compiled into the module only where the build asks for it: the Dear ImGui
// the module is compiled against must be laid out as the host's, since the module builds its
// window inside the host's context. The host's copy is a release before 1.78 whose style colour
// table has 49 entries, the one more than stock standing right after the check mark; with any
// other table every field of the context after the style's colours sits elsewhere than the host
// has it. The compiler names the copy's version number, colour count and the slider grab's place
// in the instantiation it reports.

#include <imgui.h>

namespace {

template <int VersionNum, int ColourCount, int SliderGrabAfterCheckMark>
struct HostLayout {
    static_assert(VersionNum < 17800 && ColourCount == 49 && SliderGrabAfterCheckMark == 2,
                  "the Dear ImGui in " INPUTCOMPASS_IMGUI_DIR_TEXT " (version " IMGUI_VERSION
                  ") cannot be the host's: the host's copy is a release before 1.78 (version "
                  "number below 17800) with 49 style colours, the extra one right after "
                  "ImGuiCol_CheckMark; this copy's version number, colour count and the slider "
                  "grab's place after the check mark are the arguments of HostLayout above");
    static constexpr bool kMatches = true;
};

static_assert(HostLayout<IMGUI_VERSION_NUM, ImGuiCol_COUNT,
                         ImGuiCol_SliderGrab - ImGuiCol_CheckMark>::kMatches);

}  // namespace
