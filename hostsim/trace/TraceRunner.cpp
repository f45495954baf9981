// Plays a parsed trace: each command through the game loop or the host, frame by frame.

#include "TraceRunner.h"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "host/StatusLine.h"

namespace hostsim {

long CountFrames(const Trace& trace) {
    long frames = 0;
    for (const TraceCommand& command : trace.commands) {
        frames += FramesDrawn(command.op);
    }
    return frames;
}

TraceRunner::TraceRunner(Host& host, TraceRunOptions options, TraceRunHooks hooks)
    : host_(host), options_(std::move(options)), hooks_(std::move(hooks)) {}

TraceRunner::~TraceRunner() {
    // A game thread calls into the module: stop it before anything is unloaded.
    loop_.reset();
}

GameState TraceRunner::State() const {
    return host_.Parts().state.Copy();
}

bool TraceRunner::Frame() {
    loop_->StartFrame();
    loop_->Tick();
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

template <typename DrawnFirst>
void TraceRunner::Frames(long count, DrawnFirst drawnFirst) {
    for (long i = 0; i < count && Frame(); ++i) {
        if (i == 0) {
            drawnFirst();
        }
    }
}

namespace {

template <typename T, typename Variant>
struct IsAlternativeOf;
template <typename T, typename... Ts>
struct IsAlternativeOf<T, std::variant<Ts...>>
    : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};

template <typename T>
concept GameCommand = IsAlternativeOf<T, GameChange>::value;

template <typename T>
concept InputCommand = requires(const T& op, InputState& input) {
    op.Apply(input);
};

}  // namespace

// Plays one command: a change to the game through the game loop, a change to the input by the
// command's own Apply, the rest here.
struct TraceRunner::CommandPlayer {
    using Outcome = Result<Done, TraceRunFailure>;
    using Failed = TraceRunFailure::Kind;

    TraceRunner& runner;
    const Trace& trace;
    const TraceCommand& command;

    // "FILE:LINE: ", for a message.
    std::string At() const { return trace.file + ":" + std::to_string(command.line) + ": "; }

    template <GameCommand T>
    Outcome operator()(const T& op) {
        runner.loop_->Post(op);
        return Done{};
    }

    template <InputCommand T>
    Outcome operator()(const T& op) {
        op.Apply(runner.host_.Input());
        return Done{};
    }

    Outcome operator()(const cmd::Console& op) {
        runner.host_.RunCommand(op.line);
        return Done{};
    }

    Outcome operator()(const cmd::Settings& op) {
        runner.host_.SetSettingsShown(op.shown);
        return Done{};
    }

    Outcome operator()(const cmd::Click& op) {
        InputState& input = runner.host_.Input();
        // Ctrl as held before comes back after the click; so do keys held down.
        const bool heldCtrl = input.ctrl;
        input.mouseX = op.x;
        input.mouseY = op.y;
        input.mouseDown = true;
        input.ctrl = heldCtrl || op.ctrl;
        // The button is down for the first frame and up for the rest.
        runner.Frames(FramesDrawn(command.op), [&] { input.mouseDown = false; });
        input.ctrl = heldCtrl;
        return Done{};
    }

    Outcome operator()(const cmd::Key& op) {
        InputState& input = runner.host_.Input();
        const bool heldCtrl = input.ctrl;
        const bool wasHeld = HoldKey(input, op.index);
        input.ctrl = heldCtrl || op.ctrl;
        // The key is down for the first frame and up for the rest, unless `keydown` holds it.
        runner.Frames(FramesDrawn(command.op), [&] {
            if (!wasHeld) {
                LetGoKey(input, op.index);
            }
        });
        input.ctrl = heldCtrl;
        return Done{};
    }

    Outcome operator()(const cmd::Frames&) {
        runner.Frames(FramesDrawn(command.op), [] {});
        return Done{};
    }

    Outcome operator()(const cmd::Snapshot& op) {
        if (runner.hooks_.snapshot) {
            if (const Result<Done> taken = runner.hooks_.snapshot(op.name); !taken) {
                // Nothing may tick into the module once the caller starts unloading it.
                runner.loop_->Pause();
                return Failure{TraceRunFailure{Failed::OutputFailed, At() + taken.Why()}};
            }
        }
        return Done{};
    }

    Outcome operator()(const cmd::Reload&) {
        Host& host = runner.host_;
        // A game thread calls into the module; keep it out while the module changes.
        runner.loop_->Pause();
        while (!host.Modules().empty()) {
            host.Unload(host.Modules().back().get());
        }
        if (const Result<Done> loaded = runner.LoadModule(); !loaded) {
            return Failure{TraceRunFailure{Failed::ModuleFailed, At() + "reload: " + loaded.Why()}};
        }
        runner.loop_->Resume();
        return Done{};
    }

    Outcome operator()(const cmd::Screen&) {
        // The caller made the screen this size before the run.
        return Done{};
    }
};

Result<Done, TraceRunFailure> TraceRunner::Run(const Trace& trace) {
    using Failed = TraceRunFailure::Kind;
    host_.Parts().Reset();
    host_.SetSettingsShown(false);
    host_.Input() = InputState{};
    if (const Result<Done> loaded = LoadModule(); !loaded) {
        return Failure{TraceRunFailure{Failed::ModuleFailed, loaded.Why()}};
    }
    if (hooks_.outputsAllowed) {
        if (const Result<Done> allowed = hooks_.outputsAllowed(); !allowed) {
            return Failure{TraceRunFailure{Failed::OutputRefused, allowed.Why()}};
        }
    }
    if (hooks_.started) {
        if (const Result<Done> started = hooks_.started(); !started) {
            return Failure{TraceRunFailure{Failed::OutputFailed, started.Why()}};
        }
    }
    loop_ = MakeGameLoop(host_, options_.threads, options_.ticksPerSecond);
    GameLoop& loop = *loop_;

    for (const TraceCommand& command : trace.commands) {
        CommandPlayer player{*this, trace, command};
        if (Result<Done, TraceRunFailure> played = std::visit(player, command.op); !played) {
            return played;
        }
        // A module that failed in this step (an exception out of a call into it) ends the run;
        // the host has unloaded it already.
        if (!host_.ModuleFailure().empty()) {
            loop.Pause();
            return Failure{
                TraceRunFailure{Failed::ModuleFailed, player.At() + host_.ModuleFailure()}};
        }
    }
    loop_.reset();
    return Done{};
}

}  // namespace hostsim
