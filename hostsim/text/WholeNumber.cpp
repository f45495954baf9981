#include "WholeNumber.h"

#include <charconv>
#include <system_error>

namespace hostsim {

WholeNumberRead ReadWholeNumber(std::string_view text, long long low, long long high) {
    using Status = WholeNumberRead::Status;
    // from_chars takes a '-' but no '+' and no blank: the digits are checked first, so that
    // neither sign passes.
    if (text.empty()) {
        return {Status::NotAWholeNumber};
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return {Status::NotAWholeNumber};
        }
    }
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone are never negative: a number too long for the type is above any range.
    if (ec == std::errc::result_out_of_range || (ec == std::errc{} && value > high)) {
        return {Status::TooLarge};
    }
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return {Status::NotAWholeNumber};
    }
    if (value < low) {
        return {Status::TooSmall};
    }
    return {Status::Ok, value};
}

std::optional<int> ParseWholeNumber(std::string_view text, int low, int high) {
    const WholeNumberRead read = ReadWholeNumber(text, low, high);
    if (read.status != WholeNumberRead::Status::Ok) {
        return std::nullopt;
    }
    return static_cast<int>(read.value);
}

}  // namespace hostsim
