// The one trim of the host: a text without the given characters at either end.
#pragma once

#include <string_view>

namespace hostsim {

// Space and tab: what separates the words of a trace line.
inline constexpr std::string_view kBlanks = " \t";
// kBlanks and line ends: what may stand around the words of a console line.
inline constexpr std::string_view kBlanksAndLineEnds = " \t\r\n";

// `text` without any of `blanks` at its start or end (empty when it holds nothing else).
constexpr std::string_view Trim(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace hostsim
