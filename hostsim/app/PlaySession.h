// The session of `hostsim play`: the stand-in host in an interactive window (backends/PlayWindow.h)
// with an OpenGL 3 context. The game ticks on a game thread of its own while this window draws on
// the main thread, as in the real host; with PlayOptions::sync it ticks on the window's thread
// instead, one tick per drawn frame, exactly as an unthreaded trace runs (so that a session
// replays frame for frame). The keyboard (or a game controller) drives the car's stick, jump, mode
// and presence; the mouse works the host's and the plugin's ImGui windows.
//
// With HOSTSIM_PLAY_LOG=FILE in the environment it appends one line per change to FILE: "ready"
// after the first frame is on screen, then "mode match", "car absent", "flip no", "stick V -1.000
// H +0.000", "settings shown", "window InputCompass closed", "command togglemenu InputCompass ok",
// "pad connected: NAME", ..., and "quit" last.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backends/PlayWindow.h"
#include "platform/Result.h"
#include "pluginsdk/GameParts.h"

namespace hostsim::app {

struct PlayOptions {
    std::filesystem::path module;      // the plugin module to load
    std::filesystem::path dataFolder;  // host data folder (empty: the SDK's default)
    int width = 1280, height = 720;
    double ticksPerSecond = 120;  // game thread rate
    // No game thread: each frame runs the queued callbacks, one tick and one drawn frame, with
    // Dear ImGui's clock and the car's landing timed in frames (1/60 s each), not the wall clock.
    bool sync = false;
    // One JSON line per drawn frame (outputs/FrameDump.h), written whole at quit (empty: none);
    // gzip-compressed when the name ends in ".gz" (outputs/DumpFile.h).
    std::filesystem::path dump;
    // The session as a trace (trace/TraceRecorder.h), written as it goes (empty: none), with
    // `recordHeader` as its comment lines after `screen WxH`.
    std::filesystem::path record;
    std::vector<std::string> recordHeader;
    // The output check, run again once the window and the module have loaded what they need (the
    // GL driver, SDL's libraries), before the dump and the recording are opened; a failure ends
    // the session with kExitOutputRefused, its message said. None: no check.
    std::function<Result<Done>()> checkOutputs;
};

// Opens the window, loads the module, runs until the quit key or the window is closed. Returns the
// process exit status (app/ExitCodes.h): kExitOk on a clean quit, kExitModule if the module fails
// to load (message on stderr naming the file, from Host::Load's message), kExitRenderer if the
// window cannot start or the build has none (message says why, e.g. no display),
// kExitOutputRefused if PlayOptions::checkOutputs refuses an output, kExitOutput if
// the dump or the recording cannot be written (message names the file and the reason).
// `open` opens the window: the build's own (OpenPlayWindow), or a test's. The session's host is
// handed `game`.
using WindowOpener =
    std::function<std::unique_ptr<PlayWindow>(int width, int height, play::LogLine log)>;
int RunPlay(GameParts game, const PlayOptions& options, const WindowOpener& open = OpenPlayWindow);

}  // namespace hostsim::app
