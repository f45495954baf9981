// The stand-in host: modules, console, the host's ImGui context and the frame.

// [SECTION] Set-up and teardown
// [SECTION] Modules
// [SECTION] Modules that fail
// [SECTION] Console
// [SECTION] The frame
// [SECTION] The host's own windows
// [SECTION] Draw data

#include "Host.h"

#include <imgui_internal.h>

#include <cstdio>
#include <sstream>
#include <utility>

#include "ImGuiContextScope.h"
#include "Keys.h"
#include "era/ImGuiEra.h"
#include "platform/Platform.h"
#include "pluginsdk/ModuleCall.h"
#include "text/Message.h"
#include "text/Trim.h"
#include "text/Utf8.h"

namespace hostsim {

//------------------------------------------------------------------------------
// [SECTION] Set-up and teardown
//------------------------------------------------------------------------------

namespace {
// Stands for the font atlas until a renderer uploads it.
int fontTextureStandIn;
}  // namespace

int Host::KeyIndex(const std::string& name) {
    return KeyIndexOfName(name);
}

Host::Host(GameParts game, int width, int height)
    : game_(game),
      sinks_(
          game.runtime,
          [this](std::uintptr_t owner, const std::string& command, bool log) {
              OnConsole(owner, command, log);
          },
          [this](const std::string& message) { Report(message); }) {
    IMGUI_CHECKVERSION();
    context_ = ImGui::CreateContext();
    const ImGuiContextScope current(context_, ImGuiContextScope::Leave::ThisIfNoneWas);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    era::ApplyHostStyle(ImGui::GetStyle());
    // As Dear ImGui's OpenGL3 backend declares on GL 3.2 and later: draw lists past 64K vertices
    // then go on with a vertex offset instead of a new list. Declared here, renderer or not, so
    // that a frame drawn for the dump alone lays out its draws as a rendered one does.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    // The key table's keys that Dear ImGui has a name for are indexed by that name; its shortcut
    // letters (select all, copy, paste, cut, redo, undo) are the table's letter keys.
    for (const NamedKey& key : NamedKeys()) {
        if (key.index < ImGuiKey_COUNT) {
            io.KeyMap[key.index] = key.index;
        }
    }
    constexpr std::pair<ImGuiKey, const char*> kShortcutLetters[] = {
        {ImGuiKey_A, "a"}, {ImGuiKey_C, "c"}, {ImGuiKey_V, "v"},
        {ImGuiKey_X, "x"}, {ImGuiKey_Y, "y"}, {ImGuiKey_Z, "z"},
    };
    for (const auto& [imguiKey, letter] : kShortcutLetters) {
        io.KeyMap[imguiKey] = KeyIndexOfName(letter);
    }
    unsigned char* pixels = nullptr;
    int atlasWidth = 0;
    int atlasHeight = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &atlasWidth, &atlasHeight);
    io.Fonts->SetTexID(&fontTextureStandIn);
}

Host::~Host() {
    UnloadAll();
    if (ImGui::GetCurrentContext() == context_) {
        ImGui::SetCurrentContext(nullptr);
    }
    ImGui::DestroyContext(context_);
}

//------------------------------------------------------------------------------
// [SECTION] Modules
//------------------------------------------------------------------------------

Result<LoadedModule*> Host::Load(const std::filesystem::path& path) {
    if (!pluginFolderKnown_) {
        pluginFolder_ = path.parent_path();
        pluginSuffix_ = path.extension();
        pluginFolderKnown_ = true;
    }
    LoadResult result = ModuleLoader::Load(game_.runtime, path);
    if (!result) {
        Keep(result.Why().message);
        return Failure{result.Why().message};
    }
    modules_.push_back(std::move(result.Value()));
    return modules_.back().get();
}

void Host::Unload(LoadedModule* module) {
    for (auto it = modules_.begin(); it != modules_.end(); ++it) {
        if (it->get() == module) {
            const std::uintptr_t owner = module->Owner();
            std::unique_ptr<LoadedModule> owned = std::move(*it);
            modules_.erase(it);
            // Waits for a callback of the module running on the game thread.
            if (const Result<Done> unloaded = ModuleLoader::Unload(game_.runtime, std::move(owned));
                !unloaded) {
                Fail(unloaded.Why());
            }
            // Like its queued callbacks, its unanswered commands go with the module: the next
            // module loaded may take the same owner tag and the same menu name.
            const std::lock_guard lock(queuedMutex_);
            std::erase_if(queuedCommands_,
                          [owner](const QueuedCommand& queued) { return queued.owner == owner; });
            return;
        }
    }
}

void Host::UnloadAll() {
    while (!modules_.empty()) {
        Unload(modules_.back().get());
    }
}

LoadedModule* Host::FindByFileName(const std::string& name) const {
    for (const auto& module : modules_) {
        if (platform::PathToUtf8(module->Path().stem()) == name) {
            return module.get();
        }
    }
    return nullptr;
}

LoadedModule* Host::FindByMenuName(const std::string& name) const {
    for (const auto& module : modules_) {
        if (!module->failed && module->Window() != nullptr && module->MenuName() == name) {
            return module.get();
        }
    }
    return nullptr;
}

//------------------------------------------------------------------------------
// [SECTION] Modules that fail
//------------------------------------------------------------------------------

namespace {
// Ends what a module that threw mid-frame left open in the host's context: the windows it began
// above `depth` (the stack as the host left it), then the pushes inside the window beneath, back
// to `begun`, the record of that window's Begin as the host noted it before the module drew (the
// module may have begun that window again), so that the frame ends as if the module had drawn
// nothing more. The module drew through a copy of Dear ImGui of its own, but into this context,
// whose stacks the host's copy reads alike. How a window's pushes are ended is the release's
// matter (era/ImGuiEra.h).
void RecoverWindowStack(int depth, const era::BegunStacks& begun) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    while (g.CurrentWindowStack.Size > depth) {
        era::EndCurrentWindowPushes();
        if ((g.CurrentWindow->Flags & ImGuiWindowFlags_ChildWindow) != 0) {
            ImGui::EndChild();
        } else {
            ImGui::End();
        }
    }
    era::EndPushesSince(begun);
    g.NextWindowData.ClearFlags();
    g.NextItemData.ClearFlags();
}
}  // namespace

template <class Call>
bool Host::CallModule(LoadedModule& module, const char* what, Call&& call) {
    if (const auto threw = CallIntoModule(std::forward<Call>(call))) {
        Fail(module, std::string("its ") + what + " threw: " + *threw);
        return false;
    }
    return true;
}

void Host::Fail(LoadedModule& module, const std::string& why) {
    if (module.failed) {
        return;
    }
    module.failed = true;
    module.windowOpen = false;
    // Its hooks and callbacks are skipped from now on, until it is unloaded.
    game_.runtime.MarkFailed(module.Owner());
    Fail(ModuleFailedMessage(module.Path(), why));
}

void Host::Fail(const std::string& message) {
    Keep(message);
    if (moduleFailure_.empty()) {
        moduleFailure_ = message;
    }
}

void Host::UnloadFailed() {
    for (PluginRuntime::Fault& fault : game_.runtime.TakeFaults()) {
        for (const auto& module : modules_) {
            if (module->Owner() == fault.owner) {
                Fail(*module, fault.what);
            }
        }
    }
    for (std::size_t i = modules_.size(); i-- > 0;) {
        if (modules_[i]->failed) {
            Unload(modules_[i].get());
        }
    }
}

//------------------------------------------------------------------------------
// [SECTION] Console
//------------------------------------------------------------------------------

void Host::Report(const std::string& message) {
    // The log holds it as the console shows it (play's console line), escaped as Say escapes it.
    Keep(Escaped(message));
    Say(message);
}

void Host::Keep(std::string line) {
    log_.push_back(std::move(line));
    while (log_.size() > kConsoleScrollback) {
        log_.pop_front();
    }
}

void Host::OnConsole(std::uintptr_t owner, const std::string& command, bool log) {
    SentCommand sent{command, log, std::this_thread::get_id()};
    if (sent.thread != renderThread_) {
        // The window, the module list and the log are the render thread's: it answers later.
        const std::lock_guard lock(queuedMutex_);
        queuedCommands_.push_back(QueuedCommand{owner, std::move(sent)});
        return;
    }
    Answer(owner, std::move(sent));
}

void Host::Answer(std::uintptr_t owner, SentCommand command) {
    const std::string text = command.text;
    if (owner != 0) {
        frameCommands_.push_back(std::move(command));
    }
    RunCommand(text);
}

std::size_t Host::AnswerQueuedCommands() {
    {
        const std::lock_guard lock(queuedMutex_);
        answering_.swap(queuedCommands_);
    }
    // Outside the lock: answering calls into the plugin, and the game thread may send more.
    for (QueuedCommand& queued : answering_) {
        Answer(queued.owner, std::move(queued.command));
    }
    const std::size_t answered = answering_.size();
    answering_.clear();
    return answered;
}

std::size_t Host::QueuedCommandCount() const {
    const std::lock_guard lock(queuedMutex_);
    return queuedCommands_.size();
}

bool Host::RunCommand(const std::string& line) {
    std::istringstream words(std::string(Trim(line, kBlanksAndLineEnds)));
    std::string verb;
    words >> verb;
    if (verb.empty()) {
        return true;
    }
    if (verb == "togglemenu") {
        std::string name;
        std::getline(words >> std::ws, name);
        name = std::string(Trim(name, kBlanksAndLineEnds));
        LoadedModule* module = FindByMenuName(name);
        if (module == nullptr) {
            Report("togglemenu: no plugin window named \"" + name + "\"");
            return false;
        }
        module->windowOpen = !module->windowOpen;
        if (module->windowOpen) {
            CallModule(*module, "OnOpen", [&] { module->Window()->OnOpen(); });
        } else {
            CallModule(*module, "OnClose", [&] { module->Window()->OnClose(); });
        }
        return true;
    }
    if (verb == "plugin") {
        return RunPluginCommand(words);
    }
    Report("unknown command: \"" + std::string(Trim(line, kBlanksAndLineEnds)) + "\"");
    return false;
}

namespace {
// A plugin's name is a file name without its suffix: never a path, so that a console line cannot
// reach outside the plugin folder.
bool IsPluginName(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain) {
            return false;
        }
    }
    return true;
}
}  // namespace

bool Host::RunPluginCommand(std::istringstream& words) {
    std::string action;
    std::string name;
    words >> action;
    std::getline(words >> std::ws, name);
    name = std::string(Trim(name, kBlanksAndLineEnds));
    if (action != "load" && action != "unload") {
        Report("plugin: no such command \"" + action + "\" (plugin load NAME, plugin unload NAME)");
        return false;
    }
    const std::string command = "plugin " + action;
    if (!IsPluginName(name)) {
        Report(command + ": \"" + name +
               "\" is not a plugin name (letters, digits, _ and -: the file name without its "
               "suffix)");
        return false;
    }
    // Checked against the modules as they will be once the requests before this one are done.
    bool loaded = FindByFileName(name) != nullptr;
    for (const PluginRequest& request : pluginRequests_) {
        if (request.name == name) {
            loaded = request.load;
        }
    }
    if (action == "unload" && !loaded) {
        Report(command + ": no plugin named \"" + name + "\" is loaded");
        return false;
    }
    if (action == "load" && loaded) {
        Report(command + ": \"" + name + "\" is already loaded");
        return false;
    }
    if (action == "load" && !pluginFolderKnown_) {
        Report(command + ": the host has no plugin folder yet (no module was loaded)");
        return false;
    }
    pluginRequests_.push_back(PluginRequest{action == "load", name});
    return true;
}

void Host::RunPluginRequests() {
    std::vector<PluginRequest> requests;
    requests.swap(pluginRequests_);
    for (const PluginRequest& request : requests) {
        if (!request.load) {
            if (LoadedModule* module = FindByFileName(request.name)) {
                Unload(module);
            }
            continue;
        }
        std::filesystem::path file = pluginFolder_ / platform::PathFromUtf8(request.name);
        file += pluginSuffix_;
        if (const Result<LoadedModule*> loaded = Load(file); !loaded) {
            // Load has logged why; the console shows it too.
            Say(loaded.Why());
        }
    }
}

//------------------------------------------------------------------------------
// [SECTION] The frame
//------------------------------------------------------------------------------

void Host::StartFrame() {
    frameCommands_.clear();
    AnswerQueuedCommands();
    RunPluginRequests();
    UnloadFailed();
}

std::size_t Host::RunQueuedCallbacks() {
    StartFrame();
    const std::size_t ran = game_.runtime.RunQueued();
    UnloadFailed();
    return ran;
}

void Host::FireTick() {
    game_.runtime.FireEvent(kViewportTickEvent);
    UnloadFailed();
}

void Host::RunFrame() {
    RunQueuedCallbacks();
    FireTick();
    DrawFrame();
}

void Host::ApplyInput(float deltaSeconds) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = deltaSeconds;
    io.MousePos = ImVec2(input_.mouseX, input_.mouseY);
    io.MouseDown[0] = input_.mouseDown;
    io.KeyCtrl = input_.ctrl;
    for (bool& down : io.KeysDown) {
        down = false;
    }
    for (int key : input_.keysDown) {
        if (key >= 0 && key < IM_ARRAYSIZE(io.KeysDown)) {
            io.KeysDown[key] = true;
        }
    }
    for (char32_t c : input_.text) {
        io.AddInputCharacter(static_cast<unsigned int>(c));
    }
    input_.text.clear();
}

void Host::DrawFrame(float deltaSeconds) {
    {
        const ImGuiContextScope current(context_, ImGuiContextScope::Leave::ThisIfNoneWas);
        ApplyInput(deltaSeconds);
        ImGui::NewFrame();
        ++frameNumber_;
        if (sceneShown_) {
            DrawScene();
        }

        // By index: a window's toggle command may change what is open, never the module list (a
        // module that fails is unloaded once the frame is drawn).
        const auto context = reinterpret_cast<std::uintptr_t>(context_);
        for (std::size_t i = 0; i < modules_.size(); ++i) {
            LoadedModule& module = *modules_[i];
            if (module.Window() != nullptr && module.windowOpen && !module.failed) {
                const int depth = ImGui::GetCurrentContext()->CurrentWindowStack.Size;
                const era::BegunStacks begun = era::NoteBegunStacks();
                const auto handOver = [&] { module.Window()->SetImGuiContext(context); };
                const auto render = [&] { module.Window()->Render(); };
                if (!CallModule(module, "SetImGuiContext", handOver) ||
                    !CallModule(module, "Render", render)) {
                    RecoverWindowStack(depth, begun);
                }
            }
        }
        if (settingsShown_) {
            DrawSettingsPage();
        }
        if (statusShown_) {
            DrawStatus();
        }
        if (hostWindows) {
            hostWindows();
        }

        ImGui::Render();
    }
    UnloadFailed();
}

//------------------------------------------------------------------------------
// [SECTION] The host's own windows
//------------------------------------------------------------------------------

void Host::DrawSettingsPage() {
    ImGui::SetNextWindowPos(ImVec2(420.0f, 50.0f), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(560.0f, 320.0f), ImGuiCond_Always);
    if (ImGui::Begin(kSettingsWindowName, nullptr,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        const auto context = reinterpret_cast<std::uintptr_t>(context_);
        // Before any module draws: one may begin this page again and overwrite the record.
        const era::BegunStacks page = era::NoteBegunStacks();
        for (const auto& module : modules_) {
            if (module->Settings() == nullptr || module->failed) {
                continue;
            }
            const int depth = ImGui::GetCurrentContext()->CurrentWindowStack.Size;
            ImGui::PushID(module->Descriptor().pluginName);
            const auto handOver = [&] { module->Settings()->SetImGuiContext(context); };
            const auto render = [&] { module->Settings()->RenderSettings(); };
            if (CallModule(*module, "SetImGuiContext", handOver) &&
                CallModule(*module, "RenderSettings", render)) {
                ImGui::PopID();
            } else {
                // The recovery pops this page's pushes too, the module's ID among them.
                RecoverWindowStack(depth, page);
            }
        }
    }
    ImGui::End();
}

void Host::DrawStatus() {
    if (!statusText) {
        return;
    }
    const std::string text = statusText();
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(8.0f, io.DisplaySize.y - 8.0f), ImGuiCond_Always,
                            ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.6f);
    ImGui::Begin("Host status", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    ImGui::TextUnformatted(text.c_str());
    ImGui::End();
}

void Host::DrawScene() {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    const float horizon = size.y * 0.45f;
    list->AddRectFilledMultiColor(ImVec2(0.0f, 0.0f), ImVec2(size.x, horizon),
                                  IM_COL32(70, 110, 170, 255), IM_COL32(70, 110, 170, 255),
                                  IM_COL32(150, 185, 220, 255), IM_COL32(150, 185, 220, 255));
    list->AddRectFilled(ImVec2(0.0f, horizon), size, IM_COL32(48, 92, 52, 255));
    // Field lines converging on the horizon.
    const float centre = size.x * 0.5f;
    for (int i = -4; i <= 4; ++i) {
        const float spread = static_cast<float>(i) * size.x * 0.25f;
        list->AddLine(ImVec2(centre + spread * 0.1f, horizon), ImVec2(centre + spread, size.y),
                      IM_COL32(210, 230, 210, 90), 2.0f);
    }
    list->AddLine(ImVec2(0.0f, horizon), ImVec2(size.x, horizon), IM_COL32(230, 240, 230, 120),
                  2.0f);
}

//------------------------------------------------------------------------------
// [SECTION] Draw data
//------------------------------------------------------------------------------

ImDrawData* Host::DrawData() const {
    const ImGuiContextScope current(context_);
    return ImGui::GetDrawData();
}

ImGuiWindow* Host::WindowOf(const ImDrawList* list) const {
    if (list == nullptr || list->_OwnerName == nullptr) {
        return nullptr;
    }
    const ImGuiContextScope current(context_);
    return ImGui::FindWindowByName(list->_OwnerName);
}

}  // namespace hostsim
