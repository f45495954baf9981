// Keyboard, mouse, text and focus events to intents, ImGui input and the stick.
#include "PlayInput.h"

#include <algorithm>
#include <cstring>

#include "PlayKeys.h"
#include "text/Utf8.h"

namespace hostsim::play {

// Gathers SDL events into state held between frames and answers each with at most one intent.
// HandleEvent may run many times before a frame; Apply then moves the gathered keys, pointer and
// text into the frame's input, and PluginShare copies from that result what is not the console's.
// The order matters: PluginShare cuts the text by a count that Apply sets, and EndFrame, coming
// last, forgets the console keys that went up. CurrentStick stands apart, reading the keyboard
// state it is handed and the drag kept from mouse events.
Intent PlayInput::Quit(const char* reason) {
    quitReason_ = reason;
    return Intent::Quit;
}

Intent PlayInput::HandleEvent(const SDL_Event& event, const KeyContext& context) {
    switch (event.type) {
        case SDL_QUIT:
            // The last window closed, or an interrupt (SDL turns SIGINT into this).
            return Quit("quit requested");
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                return Quit("window closed");
            }
            // A release made in another window need not arrive here, so what is held is let go
            // now; a key or drag could otherwise stay on.
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                buttons_.ReleaseAll();
                consoleKeys_.clear();
                consoleKeysReleased_.clear();
                ctrl_ = false;
                dragging_ = false;
            }
            return Intent::None;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return HandleKey(event.key, context);
        case SDL_TEXTINPUT:
            // The flag is spent on the one text event it waits for; other text passes and leaves
            // it set until the next key press clears it.
            if (swallowBackquote_ && std::strcmp(event.text.text, "`") == 0) {
                swallowBackquote_ = false;
                return Intent::None;
            }
            // What is typed while the console is open is the console's. Its field takes the
            // keyboard a frame or two after it opens (and after each command): the text waits
            // for it meanwhile.
            AppendUtf8(event.text.text, context.consoleOpen ? consoleText_ : typed_);
            return Intent::None;
        case SDL_MOUSEMOTION:
            pointerX_ = static_cast<float>(event.motion.x);
            pointerY_ = static_cast<float>(event.motion.y);
            pointerMoved_ = true;
            if (dragging_) {
                // Measured from where the right button went down, not from the last motion:
                // pressed at (200, 150) and moved to (250, 150), it passes 50 and 0 against a
                // range of 100.
                drag_ = DragStick(pointerX_ - dragStartX_, pointerY_ - dragStartY_, kDragRange);
            }
            return Intent::None;
        case SDL_MOUSEBUTTONDOWN:
            pointerX_ = static_cast<float>(event.button.x);
            pointerY_ = static_cast<float>(event.button.y);
            pointerMoved_ = true;
            if (event.button.button == SDL_BUTTON_LEFT) {
                buttons_.MouseDown();
                buttonChanged_ = true;
            } else if (event.button.button == SDL_BUTTON_RIGHT) {
                dragging_ = true;
                dragStartX_ = pointerX_;
                dragStartY_ = pointerY_;
                drag_ = {};
            }
            return Intent::None;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT) {
                buttons_.MouseUp();
                buttonChanged_ = true;
            } else if (event.button.button == SDL_BUTTON_RIGHT) {
                dragging_ = false;
                drag_ = {};
            }
            return Intent::None;
        default:
            return Intent::None;
    }
}

Intent PlayInput::HandleKey(const SDL_KeyboardEvent& key, const KeyContext& context) {
    const SDL_Keycode sym = key.keysym.sym;
    // Negative for keys ImGui is not told about, such as F1: they skip the key state below but can
    // still give an intent.
    const int index = KeyIndexOf(sym);
    // SDL gives each key event the modifiers as they stand after it.
    ctrl_ = (key.keysym.mod & KMOD_CTRL) != 0;
    if (key.type == SDL_KEYUP) {
        if (index >= 0) {
            buttons_.KeyUp(index);
            // Only marked here, not erased: a key pressed and let go between two frames has still
            // to be shown, and PluginShare must then know whose it was.
            if (consoleKeys_.count(index) != 0) {
                consoleKeysReleased_.insert(index);
            }
        }
        return Intent::None;
    }
    if (index >= 0) {
        buttons_.KeyDown(index);
        // A key pressed while the console is open is the console's (the Escape that closes it
        // too), until it goes up; pressed again once it has closed, the plugin's.
        if (context.consoleOpen) {
            consoleKeys_.insert(index);
        } else {
            consoleKeys_.erase(index);
        }
        // Down again before the frame ended: without this, EndFrame would act on the earlier
        // release and take a key that is still held out of consoleKeys_.
        consoleKeysReleased_.erase(index);
    }
    swallowBackquote_ = false;
    // Repeats count for the key state above but give no intent, or holding F1 would flip the help
    // over and over.
    if (key.repeat != 0) {
        return Intent::None;
    }
    const bool typing = context.Typing();
    switch (sym) {
        case SDLK_F1:
            return Intent::ToggleHelp;
        case SDLK_F2:
            return Intent::ToggleSettings;
        case SDLK_F6:
            return Intent::ToggleConsole;
        case SDLK_BACKQUOTE:
            // An open console comes first, so that the backquote closes it even while its field
            // takes typing; in other text fields it is an ordinary character.
            if (context.consoleOpen || !typing) {
                // The text event of the same key press must not land in the console's field.
                swallowBackquote_ = true;
                return Intent::ToggleConsole;
            }
            return Intent::None;
        case SDLK_ESCAPE:
            if (context.consoleOpen) {
                return Intent::CloseConsole;
            }
            return typing ? Intent::None : Quit("escape");
        default:
            return typing ? Intent::None : GameKey(sym);
    }
}

Intent PlayInput::GameKey(SDL_Keycode key) {
    switch (key) {
        case SDLK_q:
            return Quit("q");
        case SDLK_SPACE:
            return Intent::Jump;
        case SDLK_l:
            return Intent::Land;
        case SDLK_1:
            return Intent::Freeplay;
        case SDLK_2:
            return Intent::Training;
        case SDLK_3:
            return Intent::Match;
        case SDLK_c:
            return Intent::NextCar;
        default:
            return Intent::None;
    }
}

void PlayInput::Apply(InputState& input, const KeyContext& context) {
    buttons_.Apply(input, ctrl_);
    if (pointerMoved_) {
        input.mouseX = pointerX_;
        input.mouseY = pointerY_;
        pointerMoved_ = false;
    }
    // The console's text goes in front of the rest, so that one count can split them. With "ab"
    // held for the console and "c" typed after it closed, a frame whose console is active gets
    // "abc" and a count of 2, and PluginShare passes on "c".
    input.text += typed_;
    typed_.clear();
    consoleTextGiven_ = 0;
    if (context.consoleActive && !consoleText_.empty()) {
        input.text.insert(0, consoleText_);
        consoleTextGiven_ = consoleText_.size();
        consoleText_.clear();
    }
}

void PlayInput::PluginShare(const InputState& input, InputState& plugin) const {
    plugin.mouseX = input.mouseX;
    plugin.mouseY = input.mouseY;
    plugin.mouseDown = input.mouseDown;
    plugin.ctrl = input.ctrl;
    plugin.keysDown.clear();
    for (int key : input.keysDown) {
        if (consoleKeys_.count(key) == 0) {
            plugin.keysDown.push_back(key);
        }
    }
    // Capped because assign throws when the start lies past the end, as it would if the text had
    // been shortened since Apply.
    plugin.text.assign(input.text, std::min(consoleTextGiven_, input.text.size()));
}

void PlayInput::EndFrame() {
    buttons_.EndFrame();
    buttonChanged_ = false;
    for (int key : consoleKeysReleased_) {
        consoleKeys_.erase(key);
    }
    consoleKeysReleased_.clear();
}

Stick PlayInput::CurrentStick(const Uint8* keyboard, const KeyContext& context, bool padConnected,
                              const Stick& pad) const {
    Stick keys;
    if (keyboard != nullptr && !context.Typing()) {
        keys = KeyStick(keyboard[SDL_SCANCODE_UP] || keyboard[SDL_SCANCODE_W],
                        keyboard[SDL_SCANCODE_DOWN] || keyboard[SDL_SCANCODE_S],
                        keyboard[SDL_SCANCODE_LEFT] || keyboard[SDL_SCANCODE_A],
                        keyboard[SDL_SCANCODE_RIGHT] || keyboard[SDL_SCANCODE_D]);
    }
    return ChooseStick(keys, dragging_, drag_, padConnected, pad);
}

}  // namespace hostsim::play
