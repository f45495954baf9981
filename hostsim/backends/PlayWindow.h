// The window `hostsim play` runs in, behind one interface, so that the session (app/PlaySession)
// needs no SDL: the window and its GL context, Dear ImGui's renderer in it, the plugin pictures as
// its textures, and its events translated into intents, keys, text and a stick. A build with the
// sdl2 backend has one (sdl2/SdlPlayWindow.cpp); a build without (Windows, the host-imgui preset)
// has none (none/NoWindow.cpp), and there OpenPlayWindow says so and fails.
//
// The session's use, in this order:
//     auto window = OpenPlayWindow(width, height, log);   // null: exit 3, the reason said
//     ...make the host and its Dear ImGui context current...
//     window->StartRenderer();                          // false: exit 3, the reason said
//     window->InstallTextures(host.Parts().textures);    // before any module loads
//     window->StartInput();
//     each frame: NextEvent until false, CurrentStick, UpdateDisplay, Apply, BeginFrame,
//                 ...draw..., EndFrame, Present, then Wait for what is left of the frame
//     host.UnloadAll(); window->StopRenderer(context);  // the pictures are its textures
#pragma once

#include <memory>
#include <string>

#include "WindowInput.h"

struct ImGuiContext;
struct ImDrawData;

namespace hostsim {

struct InputState;
class Host;

// What one event asks of the session: the keyboard's, mouse's or window's, and the pad's.
struct EventIntents {
    play::Intent input = play::Intent::None;
    play::Intent pad = play::Intent::None;
};

class PlayWindow {
public:
    virtual ~PlayWindow() = default;

    // Dear ImGui's renderer in the current context, with the font atlas uploaded. False, the
    // reason said on stderr, when it cannot start.
    virtual bool StartRenderer() = 0;
    // Plugin pictures become textures of the window's context from now on, made on this thread
    // only: the window's textures go into `host`.
    virtual void InstallTextures(const Host& host) = 0;
    // Undoes StartRenderer and InstallTextures, with `context` current; before the host goes.
    virtual void StopRenderer(ImGuiContext* context) = 0;
    // Text input on, and the window raised: once, before the first frame.
    virtual void StartInput() = 0;

    // Seconds on a steady clock, and a wait of about `seconds` on it.
    virtual double Now() const = 0;
    virtual void Wait(double seconds) = 0;

    // The next event of this frame into `intents`, with `keys` as the session has them now;
    // false when the frame takes no more (none is left, or it took a left-button change: those
    // after it wait for the next frame).
    virtual bool NextEvent(const play::KeyContext& keys, EventIntents& intents) = 0;
    // Why the last Quit intent came: "quit requested", "window closed", "escape" or "q".
    virtual const char* QuitReason() const = 0;
    // The console opened or closed: the text held for it is dropped.
    virtual void DropConsoleText() = 0;
    // The stick from the keys, the mouse and the pad, as the game takes it.
    virtual play::Stick CurrentStick(const play::KeyContext& keys) const = 0;
    // The name of the pad in use, empty when none.
    virtual const std::string& PadName() const = 0;

    // The window's size and scale into Dear ImGui's display; before the frame.
    virtual void UpdateDisplay() = 0;
    // Keys, buttons, pointer and text into `input`; before the frame.
    virtual void Apply(InputState& input, const play::KeyContext& keys) = 0;
    // What of `input` (as the last Apply made it) is the plugin's, into `plugin`: all but what
    // went to play's own console.
    virtual void PluginShare(const InputState& input, InputState& plugin) const = 0;
    virtual void BeginFrame() = 0;
    // After the frame is drawn.
    virtual void EndFrame() = 0;
    // Clears, draws `drawData` and shows the frame.
    virtual void Present(ImDrawData* drawData) = 0;
};

// A `width` x `height` window with its GL context; the pad's changes go to `log`. Null, the
// reason said on stderr, when it cannot open or the build has no window.
std::unique_ptr<PlayWindow> OpenPlayWindow(int width, int height, play::LogLine log);

// The key help lines, without a line end after the last: shown in the window at start and printed
// by `hostsim --help`.
const char* PlayKeyHelp();

}  // namespace hostsim
