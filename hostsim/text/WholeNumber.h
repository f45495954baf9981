// The one reader of a whole number as a person writes it on the command line, in a screen size or
// in a trace: decimal digits only, leading zeros allowed, no sign ('+' or '-'), no blank, no hex,
// nothing after the digits. A negative number is written nowhere, so '-' is refused with the rest.
#pragma once

#include <optional>
#include <string_view>

namespace hostsim {

// How a text reads as a whole number in [low, high]: its value, or which way it misses.
struct WholeNumberRead {
    enum class Status {
        Ok,
        NotAWholeNumber,  // not digits only
        TooSmall,         // digits, below `low`
        TooLarge,         // digits, above `high` (however many)
    };
    Status status;
    long long value = 0;  // when Ok
};
WholeNumberRead ReadWholeNumber(std::string_view text, long long low, long long high);

// `text` as a whole decimal number in [low, high]; nullopt for anything else, a number too large
// for an int included (out of range, never cut).
std::optional<int> ParseWholeNumber(std::string_view text, int low, int high);

}  // namespace hostsim
