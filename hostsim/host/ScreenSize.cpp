#include "ScreenSize.h"

#include <charconv>
#include <system_error>

#include "Utf8.h"

namespace hostsim {

namespace {

// Digits only, in [kMinScreenSide, kMaxScreenSide]; leading zeros are allowed.
bool ParseSide(std::string_view digits, int& side) {
    if (digits.empty()) {
        return false;
    }
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    // A number too large for an int is out of range, not cut.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), side);
    return ec == std::errc{} && end == digits.data() + digits.size() && side >= kMinScreenSide &&
           side <= kMaxScreenSide;
}

}  // namespace

bool ParseScreenSize(std::string_view text, int& width, int& height) {
    const auto x = text.find_first_of("xX");
    int w = 0;
    int h = 0;
    if (x == std::string_view::npos || !ParseSide(text.substr(0, x), w) ||
        !ParseSide(text.substr(x + 1), h)) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

std::string NotAScreenSize(std::string_view text) {
    return Quote(text) + " is not WIDTHxHEIGHT between " + std::to_string(kMinScreenSide) +
           " and " + std::to_string(kMaxScreenSide);
}

}  // namespace hostsim
