// Stick maths, the car stepper and the car model of `hostsim play`.
#include "PlayCar.h"

#include <algorithm>

namespace hostsim::play {

void ApplyStick(const Stick& stick, InputRecord& input) {
    input.Pitch = stick.vertical;
    input.Yaw = stick.horizontal;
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
    // Reached only by a value that is none of the three states; the car is then taken as present.
    return CarPresence::Present;
}

CarModel::Event CarModel::Jump(double now) {
    if (!airborne_) {
        airborne_ = true;
        tookOffAt_ = now;
        return Event::TookOff;
    }
    // Taking off leaves the flip unspent, so jumps at 0.0, 0.2 and 0.4 s give TookOff, Flipped and
    // None.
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
    // Given back whether or not it was spent in the air.
    hasFlip_ = true;
    return Event::Landed;
}

CarModel::Event CarModel::Update(double now) {
    // After a jump at 2.0 s, an update at 2.99 does nothing and one at 3.0 lands the car.
    if (airborne_ && now - tookOffAt_ >= kAirSeconds - kSlack) {
        return Land();
    }
    return Event::None;
}

}  // namespace hostsim::play
