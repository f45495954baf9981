// The stand-in host: the loaded plugin modules, the console, the host's own Dear ImGui context and
// the frame driver.
//
// A frame, as the real host runs it: the queued host callbacks, the viewport tick event, then the
// drawn frame (ImGui::NewFrame, every open plugin window and the plugin-settings page, each after
// SetGuiContext, then ImGui::Render). The draw data of the last frame stays readable until the
// next one starts.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../sdk/SimGame.h"
#include "ModuleLoader.h"
#include "SinkBinding.h"

struct ImGuiWindow;

namespace hostsim {

inline constexpr const char* kViewportTickEvent = "Function Engine.GameViewportClient.Tick";
inline constexpr const char* kSettingsWindowName = "Plugins";

// A console command a plugin sent, with the flag it passed.
struct SentCommand {
    std::string text;
    bool log = false;
};

// Pointer, button and keyboard state handed to Dear ImGui at the start of the next drawn frame.
struct InputState {
    float mouseX = 0.0f;
    float mouseY = 0.0f;
    bool mouseDown = false;
    bool ctrl = false;
    // Indexes of io.KeysDown held down this frame (see Host::KeyIndex).
    std::vector<int> keysDown;
    // Characters typed this frame.
    std::u32string text;
};

class Host {
public:
    // Creates the host's ImGui context (fonts built, display `width` x `height`).
    explicit Host(int width = 1280, int height = 720);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // ---- modules ----
    // The loaded module, or why not (naming the file and the reason). A failure also goes to
    // Log(); the caller reports it wherever else it belongs.
    Result<LoadedModule*> Load(const std::filesystem::path& path);
    // Forgets the module's open window too.
    void Unload(LoadedModule* module);
    void UnloadAll();
    const std::vector<std::unique_ptr<LoadedModule>>& Modules() const { return modules_; }
    LoadedModule* FindByMenuName(const std::string& name) const;

    // ---- console ----
    // Runs a console line as a user would type it; the same path plugins' commands take.
    // Returns false (and logs why) for an unknown command or a bad argument.
    bool RunCommand(const std::string& line);
    // Commands plugins sent since the start of the last frame (including those sent from
    // callbacks run at its start).
    const std::vector<SentCommand>& FrameCommands() const { return frameCommands_; }
    // Everything the console reported (unknown commands, failed pictures, ...), oldest first.
    const std::vector<std::string>& Log() const { return log_; }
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
    // The steps of RunFrame, for hosts that tick on another thread.
    std::size_t RunQueuedCallbacks();
    void FireTick();
    void DrawFrame(float deltaSeconds = 1.0f / 60.0f);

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
    void OnConsole(std::uintptr_t owner, const std::string& command, bool log);
    void Report(const std::string& message);
    void ApplyInput(float deltaSeconds);
    void DrawStatus();
    void DrawScene();
    void DrawSettingsPage();

    ImGuiContext* context_ = nullptr;
    std::vector<std::unique_ptr<LoadedModule>> modules_;
    std::vector<SentCommand> frameCommands_;
    std::vector<std::string> log_;
    InputState input_;
    bool settingsShown_ = false;
    bool statusShown_ = true;
    bool sceneShown_ = false;
    long frameNumber_ = 0;
    // Last: unbound only after the destructor has unloaded the modules, whose last commands and
    // warnings still come here.
    SinkBinding sinks_;
};

}  // namespace hostsim
