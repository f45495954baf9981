// The host-layout check, compiled into the module only where the build asks for it: the Dear ImGui
// the module is compiled against must be laid out as the host's, since the module builds its
// window inside the host's context. The host's copy is a release before 1.78 whose style colour
// table has 49 entries: the 48 of the stock 1.75 in their order, and one of the host's own right
// after the check mark; with any other table every field of the context after the style's colours
// sits elsewhere than the host has it. The compiler names the copy's version number, colour count
// and how many stock entries stand elsewhere than in the host's table in the instantiation it
// reports. (That the place after the check mark holds an entry of its own, and not only a gap,
// is the configure step's check: cmake/ImGuiFromSources.cmake.)

#include <imgui.h>

namespace {

// The stock 1.75's colour entries in their order.
constexpr ImGuiCol_ kStockColours[] = {ImGuiCol_Text,
                                       ImGuiCol_TextDisabled,
                                       ImGuiCol_WindowBg,
                                       ImGuiCol_ChildBg,
                                       ImGuiCol_PopupBg,
                                       ImGuiCol_Border,
                                       ImGuiCol_BorderShadow,
                                       ImGuiCol_FrameBg,
                                       ImGuiCol_FrameBgHovered,
                                       ImGuiCol_FrameBgActive,
                                       ImGuiCol_TitleBg,
                                       ImGuiCol_TitleBgActive,
                                       ImGuiCol_TitleBgCollapsed,
                                       ImGuiCol_MenuBarBg,
                                       ImGuiCol_ScrollbarBg,
                                       ImGuiCol_ScrollbarGrab,
                                       ImGuiCol_ScrollbarGrabHovered,
                                       ImGuiCol_ScrollbarGrabActive,
                                       ImGuiCol_CheckMark,
                                       ImGuiCol_SliderGrab,
                                       ImGuiCol_SliderGrabActive,
                                       ImGuiCol_Button,
                                       ImGuiCol_ButtonHovered,
                                       ImGuiCol_ButtonActive,
                                       ImGuiCol_Header,
                                       ImGuiCol_HeaderHovered,
                                       ImGuiCol_HeaderActive,
                                       ImGuiCol_Separator,
                                       ImGuiCol_SeparatorHovered,
                                       ImGuiCol_SeparatorActive,
                                       ImGuiCol_ResizeGrip,
                                       ImGuiCol_ResizeGripHovered,
                                       ImGuiCol_ResizeGripActive,
                                       ImGuiCol_Tab,
                                       ImGuiCol_TabHovered,
                                       ImGuiCol_TabActive,
                                       ImGuiCol_TabUnfocused,
                                       ImGuiCol_TabUnfocusedActive,
                                       ImGuiCol_PlotLines,
                                       ImGuiCol_PlotLinesHovered,
                                       ImGuiCol_PlotHistogram,
                                       ImGuiCol_PlotHistogramHovered,
                                       ImGuiCol_TextSelectedBg,
                                       ImGuiCol_DragDropTarget,
                                       ImGuiCol_NavHighlight,
                                       ImGuiCol_NavWindowingHighlight,
                                       ImGuiCol_NavWindowingDimBg,
                                       ImGuiCol_ModalWindowDimBg};

// How many stock entries stand elsewhere than in the host's table, where each after the check
// mark is one place further on.
constexpr int StockColoursOutOfPlace() {
    int out = 0;
    int place = 0;
    for (const ImGuiCol_ entry : kStockColours) {
        if (static_cast<int>(entry) != place) {
            ++out;
        }
        place += entry == ImGuiCol_CheckMark ? 2 : 1;
    }
    return out;
}

template <int VersionNum, int ColourCount, int StockOutOfPlace>
struct HostLayout {
    static_assert(VersionNum < 17800 && ColourCount == 49 && StockOutOfPlace == 0,
                  "the Dear ImGui in " INPUTCOMPASS_IMGUI_DIR_TEXT " (version " IMGUI_VERSION
                  ") cannot be the host's: the host's copy is a release before 1.78 (version "
                  "number below 17800) with 49 style colours, those of the stock 1.75 in their "
                  "order and the extra one right after ImGuiCol_CheckMark; this copy's version "
                  "number, colour count and how many stock entries stand elsewhere are the "
                  "arguments of HostLayout above");
    static constexpr bool kMatches = true;
};

static_assert(HostLayout<IMGUI_VERSION_NUM, ImGuiCol_COUNT, StockColoursOutOfPlace()>::kMatches);

}  // namespace
