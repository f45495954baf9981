// The one reader of a whole number as a person writes it on the command line or in a screen size:
// decimal digits only, leading zeros allowed, no sign ('+' or '-'), no blank, no hex, nothing
// after the digits. A negative number is written by no flag, so '-' is refused with the rest.
#pragma once

#include <optional>
#include <string_view>

namespace hostsim {

// `text` as a whole decimal number in [low, high]; nullopt for anything else, a number too large
// for an int included (out of range, never cut).
std::optional<int> ParseWholeNumber(std::string_view text, int low, int high);

}  // namespace hostsim
