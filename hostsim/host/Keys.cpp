// The one table of key names and io.KeysDown indexes.
#include "Keys.h"

#include <imgui.h>

#include <array>
#include <cstddef>
#include <iterator>

namespace hostsim {

namespace {

// Named keys use their ImGuiKey value as index; letters and digits use their ASCII upper-case code,
// which stays clear of those.
constexpr NamedKey kNamedKeys[] = {
    {"enter", ImGuiKey_Enter, true},
    {"escape", ImGuiKey_Escape, true},
    {"tab", ImGuiKey_Tab, true},
    {"backspace", ImGuiKey_Backspace, true},
    {"delete", ImGuiKey_Delete, true},
    {"left", ImGuiKey_LeftArrow, true},
    {"right", ImGuiKey_RightArrow, true},
    {"up", ImGuiKey_UpArrow, true},
    {"down", ImGuiKey_DownArrow, true},
    {"period", '.', true},
    {"minus", '-', true},
    {"home", ImGuiKey_Home, false},
    {"end", ImGuiKey_End, false},
    {"space", ImGuiKey_Space, false},
};

int LetterOrDigitIndex(std::string_view name) {
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
        return name[0] - 'a' + 'A';
    }
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
        return name[0];
    }
    return -1;
}

int Lookup(std::string_view name, bool tracesOnly) {
    for (const NamedKey& key : kNamedKeys) {
        if (name == key.name) {
            return (!tracesOnly || key.inTraces) ? key.index : -1;
        }
    }
    return LetterOrDigitIndex(name);
}

// Writes the trace keys for messages to `out` (or, given null, only counts them) and gives the
// length: in the table's order the keys with an ImGuiKey index, then the letters and digits, then
// the keys indexed by their character; the last one after "or".
constexpr std::size_t WriteTraceKeyList(char* out) {
    std::string_view words[std::size(kNamedKeys) + 2];
    std::size_t count = 0;
    for (const NamedKey& key : kNamedKeys) {
        if (key.inTraces && key.index < ImGuiKey_COUNT) {
            words[count++] = key.name;
        }
    }
    words[count++] = "a..z";
    words[count++] = "0..9";
    for (const NamedKey& key : kNamedKeys) {
        if (key.inTraces && key.index >= ImGuiKey_COUNT) {
            words[count++] = key.name;
        }
    }
    std::size_t length = 0;
    const auto put = [&](std::string_view text) {
        for (const char c : text) {
            if (out != nullptr) {
                out[length] = c;
            }
            ++length;
        }
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            put(i + 1 == count ? " or " : ", ");
        }
        put(words[i]);
    }
    return length;
}

constexpr auto kTraceKeyText = [] {
    std::array<char, WriteTraceKeyList(nullptr) + 1> text{};
    WriteTraceKeyList(text.data());
    return text;
}();

}  // namespace

const char* const kTraceKeyList = kTraceKeyText.data();

std::span<const NamedKey> NamedKeys() {
    return kNamedKeys;
}

int KeyIndexOfName(std::string_view name) {
    return Lookup(name, false);
}

std::string_view KeyNameOfIndex(int index) {
    for (const NamedKey& key : kNamedKeys) {
        if (key.index == index) {
            return key.name;
        }
    }
    // Letters are indexed by their upper-case code and named in lower case; digits by their own.
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
    static constexpr std::string_view kDigits = "0123456789";
    if (index >= 'A' && index <= 'Z') {
        return kLetters.substr(static_cast<std::size_t>(index - 'A'), 1);
    }
    if (index >= '0' && index <= '9') {
        return kDigits.substr(static_cast<std::size_t>(index - '0'), 1);
    }
    return {};
}

int TraceKeyIndex(std::string_view name) {
    return Lookup(name, true);
}

}  // namespace hostsim
