// The configure-time half of the host-layout check (cmake/ImGuiFromSources.cmake): compiled
// against a Dear ImGui copy's imgui.h and never run, so that the copy is read as the compiler
// reads it (comments, #if and macros as they are). The compiler writes what the check needs into
// the object as text, which the check reads back: the name of a function template, which spells
// its arguments, gives the copy's IMGUI_VERSION_NUM and ImGuiCol_COUNT as the compiler evaluates
// them, and for each value of the colour enum the entry that has it (by its name, or as a cast
// where no entry has that value).

#include <imgui.h>

#include <array>
#include <utility>

#if defined(_MSC_VER) && !defined(__clang__)
#define INPUTCOMPASS_FUNCTION_NAME __FUNCSIG__
#else
#define INPUTCOMPASS_FUNCTION_NAME __PRETTY_FUNCTION__
#endif

template <int VersionNum, int ColourCount>
const char* InputCompassImGuiNumbers() {
    return INPUTCOMPASS_FUNCTION_NAME;
}

template <int Slot, ImGuiCol_ Entry>
const char* InputCompassColourSlot() {
    return INPUTCOMPASS_FUNCTION_NAME;
}

namespace {

using Text = const char* (*)();
// A table far longer than any release's is read no further.
constexpr int kSlots = ImGuiCol_COUNT < 0 ? 0 : (ImGuiCol_COUNT > 128 ? 128 : ImGuiCol_COUNT);

template <int... Slot>
constexpr std::array<Text, sizeof...(Slot) + 1> Texts(std::integer_sequence<int, Slot...>) {
    return {&InputCompassImGuiNumbers<IMGUI_VERSION_NUM, ImGuiCol_COUNT>,
            &InputCompassColourSlot<Slot, static_cast<ImGuiCol_>(Slot)>...};
}

}  // namespace

// Defined outside the unnamed namespace, so that the object keeps them and every text above.
extern const char kInputCompassImGuiVersion[];
const char kInputCompassImGuiVersion[] = "InputCompassImGuiVersion[" IMGUI_VERSION "]";
extern const std::array<Text, kSlots + 1> kInputCompassImGuiLayout;
const std::array<Text, kSlots + 1> kInputCompassImGuiLayout =
    Texts(std::make_integer_sequence<int, kSlots>());
