// Stick maths, the car stepper and the car model of `hostsim play`.
#include "PlayControls.h"

#include <algorithm>

namespace hostsim::play {

float AxisValue(int raw) {
    // The cast comes before the division so that it is done in floats. The clamp matters at one
    // end: -32768 / 32767 is just below -1 and is brought back to -1.
    return std::clamp(static_cast<float>(raw) / 32767.0f, -1.0f, 1.0f);
}

void ApplyStick(const Stick& stick, InputRecord& input) {
    input.Pitch = stick.vertical;
    input.Yaw = stick.horizontal;
}

Stick KeyStick(bool up, bool down, bool left, bool right) {
    Stick stick;
    stick.vertical = (down ? 1.0f : 0.0f) - (up ? 1.0f : 0.0f);
    stick.horizontal = (right ? 1.0f : 0.0f) - (left ? 1.0f : 0.0f);
    return stick;
}

Stick DragStick(float dx, float dy, float range) {
    // Written as a negated comparison so that a NaN range is refused along with zero and negative
    // ones. With a range of 200, a drag of dy = -50 gives vertical -0.25.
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

CarPresence NextCar(CarPresence car) {
    switch (car) {
        case CarPresence::Present:
            return CarPresence::Absent;
        case CarPresence::Absent:
            return CarPresence::Null;
        case CarPresence::Null:
            return CarPresence::Present;
    }
    return CarPresence::Present;
}

CarModel::Event CarModel::Jump(double now) {
    if (!airborne_) {
        airborne_ = true;
        tookOffAt_ = now;
        return Event::TookOff;
    }
    // The car is already in the air here. The flip is spent once per flight, and a third press
    // changes nothing until Land gives it back.
    if (hasFlip_) {
        hasFlip_ = false;
        return Event::Flipped;
    }
    return Event::None;
}

CarModel::Event CarModel::Land() {
    if (!airborne_) {
        return Event::None;
    }
    airborne_ = false;
    hasFlip_ = true;
    return Event::Landed;
}

CarModel::Event CarModel::Update(double now) {
    // A difference of two frame times can come out a hair under 1.0; the slack keeps that from
    // delaying the landing by a frame.
    if (airborne_ && now - tookOffAt_ >= kAirSeconds - kSlack) {
        return Land();
    }
    return Event::None;
}

}  // namespace hostsim::play
