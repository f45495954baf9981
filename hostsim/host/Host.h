// The stand-in host: the loaded plugin modules, the console, the host's own Dear ImGui context and
// the frame driver.
//
// A frame, as the real host runs it: the queued host callbacks, the viewport tick event, then the
// drawn frame (ImGui::NewFrame, every open plugin window and the plugin-settings page, each after
// SetImGuiContext, then ImGui::Render). The draw data of the last frame stays readable until the
// next one starts.
//
// Threads: the host belongs to the thread that made it, the render thread. The one way in from
// another thread is a console command a plugin sends there (a callback run on the game thread):
// it is queued, and answered on the render thread by the next StartFrame, RunQueuedCallbacks or
// AnswerQueuedCommands, which opens or closes the window there.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "InputState.h"
#include "ModuleLoader.h"
#include "SinkBinding.h"
#include "pluginsdk/GameParts.h"

struct ImGuiWindow;

namespace hostsim {

inline constexpr const char* kViewportTickEvent = "Function Engine.GameViewportClient.Tick";
inline constexpr const char* kSettingsWindowName = "Plugins";
// The console's scrollback, in lines: as the real host's console, it keeps the last lines only,
// so that a long run (thousands of reloads, each reporting) holds a bounded log.
inline constexpr std::size_t kConsoleScrollback = 500;

// A console command a plugin sent, with the flag it passed and the thread it was sent from.
struct SentCommand {
    std::string text;
    bool log = false;
    std::thread::id thread;
};

class Host {
public:
    // Creates the host's ImGui context (fonts built, display `width` x `height`). The host runs
    // the modules' hooks and callbacks in `game`'s plugin runtime and binds its console there;
    // what it drives (its game loop, trace runner, renderers, frame dump) takes the game's other
    // parts from Parts().
    explicit Host(GameParts game, int width = 1280, int height = 720);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // ---- modules ----
    // The loaded module, or why not (naming the file and the reason). A failure also goes to
    // Log(); the caller reports it wherever else it belongs.
    Result<LoadedModule*> Load(const std::filesystem::path& path);
    // Forgets the module's open window too, and the commands it sent from another thread that
    // are not answered yet.
    void Unload(LoadedModule* module);
    void UnloadAll();
    const std::vector<std::unique_ptr<LoadedModule>>& Modules() const { return modules_; }
    LoadedModule* FindByMenuName(const std::string& name) const;
    // Why the first module that failed while loaded failed: an exception escaped a call into it
    // (a window's Render, the settings page's RenderSettings, SetImGuiContext, OnOpen or
    // OnClose, a hook, a callback handed to Execute, onUnload, delFunc). Empty while
    // none has. "plugin module FILE failed: ..." with the call and the exception's text; also in
    // Log(). A failed module is called no more: it is unloaded at the end of the frame step it
    // failed in (RunQueuedCallbacks, FireTick, StartFrame, DrawFrame), or with the others, and
    // the caller ends the run.
    const std::string& ModuleFailure() const { return moduleFailure_; }

    // ---- console ----
    // Runs a console line as a user would type it; the same path plugins' commands take.
    // Returns false (and logs why) for an unknown command or a bad argument. The commands:
    //   togglemenu NAME     opens or closes the plugin window of that menu name
    //   plugin unload NAME  unloads the module whose file is NAME (its name without the suffix)
    //   plugin load NAME    loads NAME from the plugin folder: the folder, and the suffix, of the
    //                       first module this host loaded
    // A plugin command is checked at once and carried out at the start of the next frame
    // (StartFrame), where no call into a module is in progress: a module may send one itself.
    bool RunCommand(const std::string& line);
    // Commands plugins sent since the start of the last frame (including those sent from
    // callbacks run at its start). A command sent from another thread counts in the frame that
    // answered it (see AnswerQueuedCommands).
    const std::vector<SentCommand>& FrameCommands() const { return frameCommands_; }
    // Commands plugins sent from another thread, not answered yet.
    std::size_t QueuedCommandCount() const;
    // What the console reported (unknown commands, failed pictures, ...), oldest first: the last
    // kConsoleScrollback lines, the older ones dropped.
    const std::deque<std::string>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }

    // ---- the frame ----
    void SetSettingsShown(bool shown) { settingsShown_ = shown; }
    bool SettingsShown() const { return settingsShown_; }
    // The one-line status window at the bottom of the screen.
    void SetStatusShown(bool shown) { statusShown_ = shown; }
    // A plain game-view backdrop (sky, ground, horizon) in ImGui's background draw list, behind
    // every window. Off by default: tests read the windows' draw data without it.
    void SetSceneShown(bool shown) { sceneShown_ = shown; }
    InputState& Input() { return input_; }

    // Queued callbacks, one tick, one drawn frame.
    void RunFrame();
    // The steps of RunFrame. RunQueuedCallbacks starts a frame whose callbacks run on this
    // thread: StartFrame, then the queued callbacks; it returns how many ran.
    std::size_t RunQueuedCallbacks();
    void FireTick();
    // The start of a frame whose callbacks run on a game thread: forgets the last frame's
    // commands and answers those sent from other threads.
    void StartFrame();
    // Answers, in the order sent, the commands plugins sent from other threads since the last
    // call; they count among this frame's commands. Returns how many. Render thread only.
    std::size_t AnswerQueuedCommands();
    void DrawFrame(float deltaSeconds = 1.0f / 60.0f);

    const GameParts& Parts() const { return game_; }

    // Frames drawn so far (the first is 1).
    long FrameNumber() const { return frameNumber_; }
    ImGuiContext* Context() const { return context_; }
    // Valid after DrawFrame, until the next DrawFrame.
    ImDrawData* DrawData() const;
    // The window a draw list of DrawData belongs to.
    ImGuiWindow* WindowOf(const ImDrawList* list) const;

    // The io.KeysDown index of a named key ("enter", "a", "7", "period", ...), or -1.
    static int KeyIndex(const std::string& name);

    // Called once per drawn frame inside the ImGui frame, after the plugins (the status line).
    std::function<std::string()> statusText;
    // Called once per drawn frame inside the ImGui frame, after the plugins (host-side windows
    // such as key help).
    std::function<void()> hostWindows;

private:
    // Runs `call` into `module`; an exception out of it fails the module (`what` names the call).
    // Returns whether the call returned.
    template <class Call>
    bool CallModule(LoadedModule& module, const char* what, Call&& call);
    void Fail(LoadedModule& module, const std::string& why);
    void Fail(const std::string& message);
    // Takes the game's faults (hooks and callbacks), then unloads every failed module. Only where
    // no call into a module is in progress on this thread.
    void UnloadFailed();
    void OnConsole(std::uintptr_t owner, const std::string& command, bool log);
    void Answer(std::uintptr_t owner, SentCommand command);
    void Report(const std::string& message);
    // Adds a line to the log, dropping the oldest beyond the scrollback.
    void Keep(std::string line);
    bool RunPluginCommand(std::istringstream& words);
    // Carries out the plugin commands run since the last frame started, in order.
    void RunPluginRequests();
    LoadedModule* FindByFileName(const std::string& name) const;
    void ApplyInput(float deltaSeconds);
    void DrawStatus();
    void DrawScene();
    void DrawSettingsPage();

    GameParts game_;
    ImGuiContext* context_ = nullptr;
    std::vector<std::unique_ptr<LoadedModule>> modules_;
    std::vector<SentCommand> frameCommands_;
    std::deque<std::string> log_;
    std::string moduleFailure_;
    InputState input_;
    bool settingsShown_ = false;
    bool statusShown_ = true;
    bool sceneShown_ = false;
    long frameNumber_ = 0;
    // The render thread, and the commands other threads sent, waiting for it.
    struct QueuedCommand {
        std::uintptr_t owner;
        SentCommand command;
    };
    std::thread::id renderThread_ = std::this_thread::get_id();
    mutable std::mutex queuedMutex_;
    std::vector<QueuedCommand> queuedCommands_;
    std::vector<QueuedCommand> answering_;
    // Where `plugin load` looks (set by the first Load), and what it and `plugin unload` asked for.
    std::filesystem::path pluginFolder_;
    std::filesystem::path pluginSuffix_;
    bool pluginFolderKnown_ = false;
    struct PluginRequest {
        bool load;
        std::string name;
    };
    std::vector<PluginRequest> pluginRequests_;
    // Last: unbound only after the destructor has unloaded the modules, whose last commands and
    // warnings still come here.
    SinkBinding sinks_;
};

}  // namespace hostsim
