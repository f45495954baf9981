// The status line, the stick text and the screen set-up every hostsim screen shares.

#include "StatusLine.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace hostsim {

std::string SignedValue(float value) {
    // printf leaves the text of infinities and NaNs to the C library (glibc writes "-nan", MinGW
    // "+nan" for the same NaN): they are written here, with the sign bit, alike everywhere.
    if (!std::isfinite(value)) {
        return std::string(std::signbit(value) ? "-" : "+") + (std::isnan(value) ? "nan" : "inf");
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%+.3f", static_cast<double>(value));
    return text;
}

std::string StickText(const InputRecord& input) {
    return "stick V " + SignedValue(input.Pitch) + " H " + SignedValue(input.Yaw);
}

std::string StatusLine(const GameState& state) {
    return std::string(ToString(state.mode)) + " | car " + ToString(state.car) + " | flip " +
           (state.hasFlip ? "yes" : "no") + " | " + StickText(state.input);
}

void ShowStatusLine(Host& host, std::function<GameState()> state) {
    host.SetSceneShown(true);
    host.SetStatusShown(true);
    host.statusText = [state = std::move(state)] { return StatusLine(state()); };
}

}  // namespace hostsim
