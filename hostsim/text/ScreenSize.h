// The screen size as a person writes it, WIDTHxHEIGHT: one reader and one message for a trace's
// `screen` command and for --size, so that both take the same text.
#pragma once

#include <string>
#include <string_view>

#include "platform/Result.h"

namespace hostsim {

// The least and the most a side of the screen may measure, in pixels.
inline constexpr int kMinScreenSide = 64;
inline constexpr int kMaxScreenSide = 8192;

struct ScreenSize {
    int width = 0;
    int height = 0;
};

// Reads "WIDTHxHEIGHT": two whole numbers (ParseWholeNumber: digits only), each in
// [kMinScreenSide, kMaxScreenSide], with one 'x' or 'X' between them ("1280x720", "1280X720",
// "0640x480"). Fails for anything else with NotAScreenSize's message.
Result<ScreenSize> ParseScreenSize(std::string_view text);

// Why ParseScreenSize refused `text`, e.g. "\"12x\" is not WIDTHxHEIGHT between 64 and 8192";
// the caller puts where it was read in front ("--size: ", "FILE:LINE: screen: ").
std::string NotAScreenSize(std::string_view text);

}  // namespace hostsim
