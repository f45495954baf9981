// The screen size as a person writes it, WIDTHxHEIGHT: one reader and one message for a trace's
// `screen` command and for --size, so that both take the same text.
#pragma once

#include <string>
#include <string_view>

namespace hostsim {

// The least and the most a side of the screen may measure, in pixels.
inline constexpr int kMinScreenSide = 64;
inline constexpr int kMaxScreenSide = 8192;

// Reads "WIDTHxHEIGHT": two whole numbers (ParseWholeNumber: digits only), each in
// [kMinScreenSide, kMaxScreenSide], with one 'x' or 'X' between them ("1280x720", "1280X720",
// "0640x480"). Returns false, leaving `width` and `height` as they were, for anything else.
bool ParseScreenSize(std::string_view text, int& width, int& height);

// Why ParseScreenSize refused `text`, e.g. "\"12x\" is not WIDTHxHEIGHT between 64 and 8192";
// the caller puts where it was read in front ("--size: ", "FILE:LINE: screen: ").
std::string NotAScreenSize(std::string_view text);

}  // namespace hostsim
