// The parts of `hostsim play`'s session that need no window: the simple car model behind the jump
// key, the car key's steps, and the stick put into the game's input.
#pragma once

#include "backends/WindowInput.h"
#include "host/GameLoop.h"

namespace hostsim::play {

// The stick into the game's input: vertical to Pitch, horizontal to Yaw.
void ApplyStick(const Stick& stick, InputRecord& input);

// The next car state the car key steps through: present, absent, null, present, ...
CarPresence NextCar(CarPresence car);

// Just enough of a car to give the jump key meaning: a jump from the ground takes off, a second
// jump in the air spends the flip, and landing (after kAirSeconds in the air, or on request) gives
// it back. Times are in seconds on any steady clock; a time within kSlack of a second counts as
// the second, so that a clock made of frames (n / 60) lands after exactly 60 of them whatever n.
class CarModel {
public:
    static constexpr double kAirSeconds = 1.0;
    static constexpr double kSlack = 1e-6;

    enum class Event { None, TookOff, Flipped, Landed };

    Event Jump(double now);
    Event Land();
    // Lands the car once it has been in the air for kAirSeconds.
    Event Update(double now);

    bool Airborne() const { return airborne_; }
    bool HasFlip() const { return hasFlip_; }

private:
    bool airborne_ = false;
    bool hasFlip_ = true;
    double tookOffAt_ = 0.0;
};

}  // namespace hostsim::play
