// Key and button state as Dear ImGui is to see it, frame by frame. A press released before the
// frame that would have shown it is kept down for that one frame, so that quick taps (and scripted
// key events, which come in pairs) still reach the widgets.
#pragma once

#include <set>

#include "host/Host.h"

namespace hostsim::play {

class ButtonFeed {
public:
    // `index` is an io.KeysDown index (host/Keys.h).
    void KeyDown(int index);
    void KeyUp(int index);
    // The left mouse button.
    void MouseDown();
    void MouseUp();
    // Before the frame: what is held now.
    void Apply(InputState& input, bool ctrl) const;
    // After the frame that showed this frame's presses.
    void EndFrame();
    // Forgets everything held (the window lost the keyboard).
    void ReleaseAll();

private:
    std::set<int> held_;
    std::set<int> pressedThisFrame_;
    std::set<int> releaseLater_;
    bool mouseDown_ = false;
    bool mousePressedThisFrame_ = false;
    bool mouseReleaseLater_ = false;
};

}  // namespace hostsim::play
