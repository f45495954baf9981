// The window's keyboard, mouse, text and focus events turned into what the session does with them:
// intents (quit, jump, toggle the console, ...), the keys and pointer Dear ImGui sees, the text
// typed, and the stick from keys and mouse drag. Needs SDL's event types but no window, so tests
// feed it events they make themselves.
#pragma once

#include <SDL.h>

#include <set>
#include <string>

#include "../WindowInput.h"
#include "ButtonFeed.h"
#include "host/Host.h"

namespace hostsim::play {

class PlayInput {
public:
    // Mouse travel, in pixels, of a full right-drag stick deflection.
    static constexpr float kDragRange = 100.0f;

    // One event; returns what it asks of the session. Every key reaches ImGui; only those it does
    // not want reach the game.
    Intent HandleEvent(const SDL_Event& event, const KeyContext& context);
    // Why the last Quit intent came: "quit requested", "window closed", "escape" or "q".
    const char* QuitReason() const { return quitReason_; }

    // True once this frame has taken a left-button press or release. Only hand the frame more
    // events while this is false: the events after the change (the pointer moving off, the next
    // click, Ctrl let go) wait in SDL's queue for the next frame, so that each frame shows the
    // button where it changed and with the Ctrl it had, however slow the frames are.
    bool FrameTookButton() const { return buttonChanged_; }

    // Before the frame: keys, buttons, pointer, Ctrl as the last key event handled left it, and
    // the text typed since the last frame. Text typed while the console is open is held for it
    // and goes in once its field has the keyboard.
    void Apply(InputState& input, const KeyContext& context);
    // What of `input` (as the last Apply made it) is the plugin's, into `plugin`: all but what
    // went to play's own console, that is the keys that went down while it was open (until they
    // go up) and the text typed while it was open. A recording takes down this: a replay has no
    // console, and would hand those keys and that text to the plugin's windows.
    void PluginShare(const InputState& input, InputState& plugin) const;
    // After the frame.
    void EndFrame();
    // The console opened or closed: what was held for it is dropped.
    void DropConsoleText() { consoleText_.clear(); }

    // The stick from the keyboard (`keyboard`: SDL_GetKeyboardState, by scancode; ignored while
    // typing) and the drag, else the pad's.
    Stick CurrentStick(const Uint8* keyboard, const KeyContext& context, bool padConnected,
                       const Stick& pad) const;

private:
    Intent HandleKey(const SDL_KeyboardEvent& key, const KeyContext& context);
    Intent GameKey(SDL_Keycode key);
    Intent Quit(const char* reason);

    ButtonFeed buttons_;
    const char* quitReason_ = "";
    bool swallowBackquote_ = false;
    float pointerX_ = 0.0f;
    float pointerY_ = 0.0f;
    bool pointerMoved_ = false;
    bool buttonChanged_ = false;
    // Read from the events handled, not from SDL_GetModState: SDL's own state runs ahead of the
    // events still queued for a later frame.
    bool ctrl_ = false;
    std::u32string typed_;
    // Typed while the console was open, until its field has the keyboard.
    std::u32string consoleText_;
    // Of the text the last Apply gave, how much (from the start) was the console's.
    std::size_t consoleTextGiven_ = 0;
    // Keys that went down while the console was open: the console's until they go up, and
    // those of them that went up (dropped after the frame that still shows them).
    std::set<int> consoleKeys_;
    std::set<int> consoleKeysReleased_;

    bool dragging_ = false;
    float dragStartX_ = 0.0f;
    float dragStartY_ = 0.0f;
    Stick drag_;
};

}  // namespace hostsim::play
