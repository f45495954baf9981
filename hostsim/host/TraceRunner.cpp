// Plays a parsed trace: each command through the game door or the host, frame by frame.

#include "TraceRunner.h"

#include <algorithm>
#include <utility>

#include "Screen.h"
#include "Utf8.h"

namespace hostsim {

namespace {

// Holds the key `index` (-1: none) down; returns whether it was held already.
bool HoldKey(InputState& input, int index) {
    // An index below 0 never enters keysDown; Ctrl, which has no index, travels in input.ctrl
    // instead. Returning false is harmless to a caller that then lets the key go, since LetGoKey
    // finds nothing to erase.
    if (index < 0) {
        return false;
    }
    // Keeps each index in the list at most once. The true result tells the Key case that an
    // earlier `keydown` owns the key, so it must not let it go.
    if (std::find(input.keysDown.begin(), input.keysDown.end(), index) != input.keysDown.end()) {
        return true;
    }
    input.keysDown.push_back(index);
    return false;
}

// Does nothing for a key that is not held, so a `keyup` without its `keydown` is harmless.
void LetGoKey(InputState& input, int index) {
    std::erase(input.keysDown, index);
}

}  // namespace

// Counts the frames the commands ask for without running them. A click or key costs two, one down
// and one up, as Run draws them: `click`, `frames 10` and `key` give 14. A run that stops early
// draws fewer. Keep this in step with Run's cases.
long CountFrames(const Trace& trace) {
    long frames = 0;
    for (const TraceCommand& command : trace.commands) {
        using Kind = TraceCommand::Kind;
        if (command.kind == Kind::Frames) {
            frames += command.frames;
        } else if (command.kind == Kind::Click || command.kind == Kind::Key) {
            frames += 2;
        }
    }
    return frames;
}

// Nothing is loaded or started here; the door exists only once Run has loaded the module.
TraceRunner::TraceRunner(Host& host, TraceRunOptions options, TraceRunHooks hooks)
    : host_(host), options_(std::move(options)), hooks_(std::move(hooks)) {}

// Run drops the door itself at the end of a trace, but its failures inside the command loop leave
// it merely paused, so those end here.
TraceRunner::~TraceRunner() {
    // A game thread calls into the module: stop it before anything is unloaded.
    door_.reset();
}

GameState TraceRunner::State() const {
    return SimGame::Get().Snapshot();
}

// Needs door_, so only Run's command loop may call it. The hook runs even when the module failed
// during this frame; the false result then tells the caller to draw no more.
bool TraceRunner::Frame() {
    door_->StartFrame();
    door_->Tick();
    host_.DrawFrame();
    if (hooks_.frameDrawn) {
        hooks_.frameDrawn();
    }
    return host_.ModuleFailure().empty();
}

Result<Done> TraceRunner::LoadModule() {
    const Result<LoadedModule*> loaded = host_.Load(options_.module);
    if (!loaded) {
        return Failure{loaded.Why()};
    }
    return Done{};
}

Result<Done, TraceRunFailure> TraceRunner::Run(const Trace& trace) {
    using Failed = TraceRunFailure::Kind;
    const auto at = [&](const TraceCommand& command) {
        return trace.file + ":" + std::to_string(command.line) + ": ";
    };
    // The game is shared by the whole process and the host is the caller's, so both may carry
    // state from an earlier run. They are reset before the load, so that the module starts from a
    // clean state.
    SimGame::Get().ResetGame();
    host_.SetSettingsShown(false);
    host_.Input() = InputState{};
    if (const Result<Done> loaded = LoadModule(); !loaded) {
        return Failure{TraceRunFailure{Failed::ModuleFailed, loaded.Why()}};
    }
    if (hooks_.started) {
        if (const Result<Done> started = hooks_.started(); !started) {
            return Failure{TraceRunFailure{Failed::HookFailed, started.Why()}};
        }
    }
    // Made only after the load and the started hook have succeeded, so this door cannot tick into
    // a module that is not ready.
    door_ = MakeGameDoor(host_, options_.threads, options_.ticksPerSecond);
    GameDoor& door = *door_;

    InputState& input = host_.Input();
    for (const TraceCommand& command : trace.commands) {
        using Kind = TraceCommand::Kind;
        switch (command.kind) {
            case Kind::Mode:
                door.Post(SetMode{command.mode});
                break;
            case Kind::Car:
                door.Post(SetCar{command.car});
                break;
            case Kind::Flip:
                door.Post(SetFlip{command.flag});
                break;
            case Kind::Stick:
                door.Post(SetStick{command.vertical, command.horizontal});
                break;
            case Kind::Input:
                door.Post(SetInput{command.input});
                break;
            case Kind::Console:
                host_.RunCommand(command.text);
                break;
            case Kind::Settings:
                host_.SetSettingsShown(command.flag);
                break;
            case Kind::Mouse:
                input.mouseX = command.x;
                input.mouseY = command.y;
                break;
            case Kind::Press:
                // Draws no frame: a `release` right after a `press` undoes it before any frame is
                // drawn with the button down.
                input.mouseDown = true;
                input.ctrl = command.ctrl;
                break;
            case Kind::Release:
                input.mouseDown = false;
                input.ctrl = false;
                break;
            case Kind::Click: {
                // Ctrl as held before comes back after the click; so do keys held down.
                const bool heldCtrl = input.ctrl;
                input.mouseX = command.x;
                input.mouseY = command.y;
                input.mouseDown = true;
                input.ctrl = heldCtrl || command.ctrl;
                if (Frame()) {
                    input.mouseDown = false;
                    Frame();
                }
                // Restored only after the second frame, so Ctrl is still down in the frame where
                // the button goes up.
                input.ctrl = heldCtrl;
                break;
            }
            case Kind::Key: {
                const bool heldCtrl = input.ctrl;
                const bool wasHeld = HoldKey(input, command.keyIndex);
                input.ctrl = heldCtrl || command.ctrl;
                if (Frame()) {
                    // After `keydown a`, a `key a` draws both its frames with the key down and
                    // leaves it held; otherwise the second frame shows it up.
                    if (!wasHeld) {
                        LetGoKey(input, command.keyIndex);
                    }
                    Frame();
                }
                input.ctrl = heldCtrl;
                break;
            }
            case Kind::KeyDown:
                HoldKey(input, command.keyIndex);
                input.ctrl = input.ctrl || command.ctrl;
                break;
            case Kind::KeyUp:
                LetGoKey(input, command.keyIndex);
                // Ctrl goes up only when the command names it: with Ctrl held, `keyup a` keeps it
                // and `keyup a ctrl` clears it.
                input.ctrl = input.ctrl && !command.ctrl;
                break;
            case Kind::Screen:
                // The caller made the screen this size before the run.
                break;
            case Kind::Text:
                // Appended, so `text "ab"` and `text "c"` with no frame between them add up to
                // "abc".
                input.text += DecodeUtf8(command.text);
                break;
            case Kind::Frames:
                // Frame runs in the condition, after the count check: `frames 3` draws exactly
                // three, and a failing frame ends the loop at once.
                for (long i = 0; i < command.frames && Frame(); ++i) {
                }
                break;
            case Kind::Snapshot:
                if (hooks_.snapshot) {
                    if (const Result<Done> taken = hooks_.snapshot(command.text); !taken) {
                        // Nothing may tick into the module once the caller starts unloading it.
                        door.Pause();
                        return Failure{
                            TraceRunFailure{Failed::HookFailed, at(command) + taken.Why()}};
                    }
                }
                break;
            case Kind::Reload: {
                // A game thread calls into the module; keep it out while the module changes.
                door.Pause();
                // Unloads from the last loaded to the first. The loop ends only because Unload
                // takes the module out of the list.
                while (!host_.Modules().empty()) {
                    host_.Unload(host_.Modules().back().get());
                }
                // On failure the door stays paused, since there is no module left to tick into.
                if (const Result<Done> loaded = LoadModule(); !loaded) {
                    return Failure{TraceRunFailure{Failed::ModuleFailed,
                                                   at(command) + "reload: " + loaded.Why()}};
                }
                door.Resume();
                break;
            }
        }
        // A module that failed in this step (an exception out of a call into it) ends the run;
        // the host has unloaded it already.
        if (!host_.ModuleFailure().empty()) {
            // Checked after every command, not only those that draw, because a console line can
            // also call into the module.
            door.Pause();
            return Failure{
                TraceRunFailure{Failed::ModuleFailed, at(command) + host_.ModuleFailure()}};
        }
    }
    // Stops the ticking before the caller gets control back; the module itself stays loaded.
    door_.reset();
    return Done{};
}

}  // namespace hostsim
