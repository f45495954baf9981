// Held keys and the left button, with presses kept for the frame that shows them.
#include "ButtonFeed.h"

namespace hostsim::play {

void ButtonFeed::KeyDown(int index) {
    // held_ is what Apply reports; pressedThisFrame_ marks a press the frame has yet to show,
    // which KeyUp checks.
    held_.insert(index);
    pressedThisFrame_.insert(index);
}

void ButtonFeed::KeyUp(int index) {
    // Down and up within one frame: erasing now would hide the press from Apply, so the erase
    // waits for EndFrame.
    if (pressedThisFrame_.count(index) != 0) {
        releaseLater_.insert(index);
    } else {
        held_.erase(index);
    }
}

void ButtonFeed::MouseDown() {
    mouseDown_ = true;
    mousePressedThisFrame_ = true;
}

void ButtonFeed::MouseUp() {
    if (mousePressedThisFrame_) {
        mouseReleaseLater_ = true;
    } else {
        mouseDown_ = false;
    }
}

void ButtonFeed::Apply(InputState& input, bool ctrl) const {
    // assign replaces the previous list, so released keys drop out; the set gives each index once.
    input.keysDown.assign(held_.begin(), held_.end());
    input.mouseDown = mouseDown_;
    input.ctrl = ctrl;
}

void ButtonFeed::EndFrame() {
    for (int index : releaseLater_) {
        held_.erase(index);
    }
    releaseLater_.clear();
    pressedThisFrame_.clear();
    if (mouseReleaseLater_) {
        mouseDown_ = false;
    }
    mouseReleaseLater_ = false;
    mousePressedThisFrame_ = false;
}

void ButtonFeed::ReleaseAll() {
    held_.clear();
    pressedThisFrame_.clear();
    // Pending releases go too; one left behind would end a later press at the next EndFrame.
    releaseLater_.clear();
    mouseDown_ = false;
    mousePressedThisFrame_ = false;
    mouseReleaseLater_ = false;
}

}  // namespace hostsim::play
