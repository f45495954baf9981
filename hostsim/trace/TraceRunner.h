// Plays a parsed trace against a host: loads the plugin module, applies each command in order and
// runs the frames it asks for.
//
// Single-threaded (the default) a frame is: the queued host callbacks, one tick, one drawn frame,
// so a trace gives the same frames every run. Threaded, a game thread ticks at its own rate and
// game-state commands are handed to it; each drawn frame then waits for at least one tick, and the
// queued callbacks run on the game thread at its tick. The commands they send are answered once
// the frame's tick has run, before it is drawn: a window opens on the same frame either way.
// What each command does and the frames it runs: docs/hostsim.md, "The trace format".
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Trace.h"
#include "host/GameLoop.h"
#include "host/Host.h"
#include "platform/Result.h"

namespace hostsim {

struct TraceRunOptions {
    std::filesystem::path module;
    bool threads = false;
    double ticksPerSecond = 120.0;
};

struct TraceRunHooks {
    // Once the module has loaded, before `started`: the output check again, against the files
    // the process has loaded by then (the renderer's, the module's); fails (with the message)
    // when an output may not be written. Nothing is opened yet.
    std::function<Result<Done>()> outputsAllowed;
    // Once the module has loaded, before the first command; fails (with a message) when the
    // run's outputs cannot be set up.
    std::function<Result<Done>()> started;
    // After every drawn frame.
    std::function<void()> frameDrawn;
    // For `snapshot NAME`; fails (with a message) when the picture cannot be written.
    std::function<Result<Done>(const std::string& name)> snapshot;
};

// Why a run stopped early: which step failed, and the message (naming the trace line where there
// is one).
struct TraceRunFailure {
    enum class Kind {
        ModuleFailed,   // the module did not load (at the start or at a `reload`), or failed
                        // while loaded (Host::ModuleFailure)
        OutputFailed,   // the outputs could not be set up, or a snapshot could not be written
        OutputRefused,  // an output may not be written (TraceRunHooks::outputsAllowed)
    };
    Kind kind = Kind::ModuleFailed;
    std::string message;
};

// How many frames `trace` draws when played: the sum of FramesDrawn over its commands.
long CountFrames(const Trace& trace);

class TraceRunner {
public:
    TraceRunner(Host& host, TraceRunOptions options, TraceRunHooks hooks);
    ~TraceRunner();

    // Resets the simulated game to the starting state, loads the module and plays `trace` to its
    // end, or to the first step that fails.
    Result<Done, TraceRunFailure> Run(const Trace& trace);

    // The game state to show, from any thread.
    GameState State() const;
    // The game loop the run's changes pass through; null outside Run.
    GameLoop* Loop() const { return loop_.get(); }

private:
    struct CommandPlayer;

    // One frame; false once a module has failed.
    bool Frame();
    // Up to `count` frames, until a module fails; `drawnFirst` runs after the first.
    template <typename DrawnFirst>
    void Frames(long count, DrawnFirst drawnFirst);
    Result<Done> LoadModule();

    Host& host_;
    TraceRunOptions options_;
    TraceRunHooks hooks_;
    std::unique_ptr<GameLoop> loop_;
};

}  // namespace hostsim
