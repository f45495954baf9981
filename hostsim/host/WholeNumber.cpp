#include "WholeNumber.h"

#include <charconv>
#include <system_error>

namespace hostsim {

std::optional<int> ParseWholeNumber(std::string_view text, int low, int high) {
    // from_chars takes a '-' but no '+' and no blank: the digits are checked first, so that
    // neither sign passes.
    if (text.empty()) {
        return std::nullopt;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

}  // namespace hostsim
