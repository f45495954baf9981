/*
 * Turns a typed screen size into two bounded integers, or into a failure whose message quotes the
 * text and states the limits.
 */
#include "ScreenSize.h"

#include <optional>

#include "Utf8.h"
#include "WholeNumber.h"

namespace hostsim {

Result<ScreenSize> ParseScreenSize(std::string_view text) {
    const auto x = text.find_first_of("xX");
    if (x == std::string_view::npos) {
        return Failure{NotAScreenSize(text)};
    }
    // The split is at the first 'x', so "64x64x64" leaves "64x64" as the height, which fails as
    // not all digits; an empty side fails too.
    const std::optional<int> w =
        ParseWholeNumber(text.substr(0, x), kMinScreenSide, kMaxScreenSide);
    const std::optional<int> h =
        ParseWholeNumber(text.substr(x + 1), kMinScreenSide, kMaxScreenSide);
    if (!w || !h) {
        return Failure{NotAScreenSize(text)};
    }
    return ScreenSize{*w, *h};
}

std::string NotAScreenSize(std::string_view text) {
    return Quote(text) + " is not WIDTHxHEIGHT between " + std::to_string(kMinScreenSide) +
           " and " + std::to_string(kMaxScreenSide);
}

}  // namespace hostsim
