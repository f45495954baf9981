// The parts of `hostsim play` that need no window, shared by the session (app/PlaySession) and the
// window that feeds it (PlayWindow.h): the simple car model behind the jump key, the stick from
// keys, mouse and pad, where the keyboard goes, and the intents that input turns into.
#pragma once

#include "host/GameLoop.h"

namespace hostsim::play {

// A stick position as the game holds it: `vertical` goes to Pitch (up is negative), `horizontal`
// to Yaw (right is positive); both in [-1, 1].
struct Stick {
    float vertical = 0.0f;
    float horizontal = 0.0f;
    bool operator==(const Stick&) const = default;
};

// A raw game-controller axis (-32768 .. 32767) as a stick value: raw / 32767, clamped to [-1, 1].
float AxisValue(int raw);

// The stick into the game's input: vertical to Pitch, horizontal to Yaw.
void ApplyStick(const Stick& stick, InputRecord& input);

// Full deflection for each held direction; opposite keys cancel, diagonals combine.
Stick KeyStick(bool up, bool down, bool left, bool right);

// A right-button drag as a stick: `range` pixels of travel give full deflection; dragging up gives
// a negative vertical value, as pushing a real stick up does.
Stick DragStick(float dx, float dy, float range);

// Where the stick comes from this frame: held keys win, then a mouse drag, then the pad.
Stick ChooseStick(const Stick& keys, bool dragging, const Stick& drag, bool padConnected,
                  const Stick& pad);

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

// Where the keyboard goes, as the last frame left it.
struct KeyContext {
    bool consoleOpen = false;
    // The console's field had the keyboard in the last frame.
    bool consoleActive = false;
    // ImGui wanted the keyboard in the last frame (a text field or a held widget).
    bool imguiWantsKeys = false;

    // Keys go to a text field, not to the game.
    bool Typing() const { return consoleOpen || imguiWantsKeys; }
};

// What a key, button or window event asks the session to do.
enum class Intent {
    None,
    Quit,  // the reason is the input's to tell
    ToggleHelp,
    ToggleSettings,
    ToggleConsole,
    CloseConsole,
    Jump,
    Land,
    Freeplay,
    Training,
    Match,
    NextCar,
};

}  // namespace hostsim::play
