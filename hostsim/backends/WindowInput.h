// What `hostsim play`'s window gives its session, in every build: the stick from keys, mouse and
// pad, where the keyboard goes, and the intents that input turns into. The window (PlayWindow.h)
// makes them; the session (app/PlaySession) acts on them.
#pragma once

#include <functional>
#include <string>

namespace hostsim::play {

// Where the window's own lines for the play log go (a pad plugged in or pulled out).
using LogLine = std::function<void(const std::string& line)>;

// A stick position as the game holds it: `vertical` goes to Pitch (up is negative), `horizontal`
// to Yaw (right is positive); both in [-1, 1].
struct Stick {
    float vertical = 0.0f;
    float horizontal = 0.0f;
    bool operator==(const Stick&) const = default;
};

// A raw game-controller axis (-32768 .. 32767) as a stick value: raw / 32767, clamped to [-1, 1].
float AxisValue(int raw);

// Full deflection for each held direction; opposite keys cancel, diagonals combine.
Stick KeyStick(bool up, bool down, bool left, bool right);

// A right-button drag as a stick: `range` pixels of travel give full deflection; dragging up gives
// a negative vertical value, as pushing a real stick up does.
Stick DragStick(float dx, float dy, float range);

// Where the stick comes from this frame: held keys win, then a mouse drag, then the pad.
Stick ChooseStick(const Stick& keys, bool dragging, const Stick& drag, bool padConnected,
                  const Stick& pad);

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
