/*
 * Turns axis counts, held keys and drag distances into sticks on one scale, -1 to 1, and picks the
 * one that counts for the frame. The functions keep no state: the candidate sticks are made first,
 * then handed to ChooseStick, which returns a centred stick when no source applies.
 */
#include "WindowInput.h"

#include <algorithm>
#include <cmath>

namespace hostsim::play {

float AxisValue(int raw) {
    return std::clamp(static_cast<float>(raw) / 32767.0f, -1.0f, 1.0f);
}

Stick KeyStick(bool up, bool down, bool left, bool right) {
    Stick stick;
    stick.vertical = (down ? 1.0f : 0.0f) - (up ? 1.0f : 0.0f);
    stick.horizontal = (right ? 1.0f : 0.0f) - (left ? 1.0f : 0.0f);
    return stick;
}

Stick DragStick(float dx, float dy, float range) {
    if (!(range > 0.0f)) {
        return {};
    }
    return Stick{std::clamp(dy / range, -1.0f, 1.0f), std::clamp(dx / range, -1.0f, 1.0f)};
}

Stick ChooseStick(const Stick& keys, bool dragging, const Stick& drag, bool padConnected,
                  const Stick& pad) {
    if (keys != Stick{}) {
        return keys;
    }
    if (dragging) {
        return drag;
    }
    if (padConnected) {
        return pad;
    }
    return {};
}

}  // namespace hostsim::play
