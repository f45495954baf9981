// What the host shows Dear ImGui of the pointer and the keyboard, and the two steps every key
// command takes on it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace hostsim {

// Pointer, button and keyboard state handed to Dear ImGui at the start of the next drawn frame.
struct InputState {
    float mouseX = 0.0f;
    float mouseY = 0.0f;
    bool mouseDown = false;
    bool ctrl = false;
    // Indexes of io.KeysDown held down this frame (see Host::KeyIndex).
    std::vector<int> keysDown;
    // Characters typed this frame.
    std::u32string text;
};

// Holds the key `index` (-1: none) down; returns whether it was held already.
inline bool HoldKey(InputState& input, int index) {
    if (index < 0) {
        return false;
    }
    if (std::find(input.keysDown.begin(), input.keysDown.end(), index) != input.keysDown.end()) {
        return true;
    }
    input.keysDown.push_back(index);
    return false;
}

inline void LetGoKey(InputState& input, int index) {
    std::erase(input.keysDown, index);
}

}  // namespace hostsim
