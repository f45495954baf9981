// Loads a plugin module the way the host does: open it, read and check its descriptor, create the
// plugin, hand it the game and the console, call onLoad, find its window interfaces. Unloading
// undoes every step in reverse and closes the module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bakkesmod/plugin/PluginSettingsWindow.h"
#include "bakkesmod/plugin/bakkesmodplugin.h"
#include "bakkesmod/plugin/pluginwindow.h"
#include "platform/Result.h"

class CVarManagerWrapper;
class GameWrapper;

namespace hostsim {

class PluginRuntime;

enum class LoadStatus {
    Loaded,
    CannotOpen,    // the system refused to load the file (dlopen, LoadLibraryExW)
    NoDescriptor,  // no `exports` symbol
    WrongApi,      // exports.apiBuildVersion is not the host's
    NoPlugin,      // no create or destroy function, or initializeFunc gave no plugin object
    Threw,         // an exception escaped initializeFunc, onLoad or GetMenuName
};

class LoadedModule {
public:
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    const BakkesMod::Plugin::PluginInfo& Descriptor() const { return *descriptor_; }
    void* Handle() const { return handle_; }
    // The tag the SDK uses for this module's hooks, callbacks and commands.
    std::uintptr_t Owner() const { return reinterpret_cast<std::uintptr_t>(this); }

    // Only while the plugin object exists (see ModuleLoader::DestroyPlugin).
    BakkesMod::Plugin::BakkesModPlugin& Plugin() const { return *plugin_; }
    bool HasPlugin() const { return plugin_ != nullptr; }
    // Null when the plugin does not implement the interface.
    BakkesMod::Plugin::PluginWindow* Window() const { return window_.get(); }
    BakkesMod::Plugin::PluginSettingsWindow* Settings() const { return settings_.get(); }
    // The window's name for "togglemenu", empty without a window.
    const std::string& MenuName() const { return menuName_; }

    // Whether the host has this module's window open.
    bool windowOpen = false;
    // Set by the host once a call into the module threw: the host calls into it no more, and
    // unloads it (see Host::ModuleFailure).
    bool failed = false;

private:
    friend class ModuleLoader;
    LoadedModule() = default;

    std::filesystem::path path_;
    void* handle_ = nullptr;
    const BakkesMod::Plugin::PluginInfo* descriptor_ = nullptr;
    std::shared_ptr<BakkesMod::Plugin::BakkesModPlugin> plugin_;
    std::shared_ptr<BakkesMod::Plugin::PluginWindow> window_;
    std::shared_ptr<BakkesMod::Plugin::PluginSettingsWindow> settings_;
    std::shared_ptr<GameWrapper> game_;
    std::shared_ptr<CVarManagerWrapper> console_;
    std::string menuName_;
};

// "plugin module FILE failed: WHY": the one message for a loaded module that failed (an exception
// out of a call into it), whoever saw it fail.
std::string ModuleFailedMessage(const std::filesystem::path& path, const std::string& why);

// Why a module was refused: which step, and the file and the reason, ready to print.
struct LoadRefusal {
    LoadStatus status = LoadStatus::CannotOpen;
    std::string message;
};
using LoadResult = Result<std::unique_ptr<LoadedModule>, LoadRefusal>;

class ModuleLoader {
public:
    // The interface revision this host speaks.
    static constexpr short kApiVersion = BAKKESMOD_PLUGIN_API_VERSION;

    // Never calls into a module it refuses for what it exports. A module that lets an exception
    // out of initializeFunc, onLoad or GetMenuName is refused too (LoadStatus::Threw, the message
    // with the exception's text), once what it handed the host is dropped and it is unloaded as
    // far as it got. `runtime` holds what the module hooks and queues.
    static LoadResult Load(PluginRuntime& runtime, const std::filesystem::path& path);
    // onUnload, drop the module's hooks and queued callbacks, release the host's shares, call
    // delFunc, close the module. `module` is gone afterwards, whatever it throws; an
    // exception out of onUnload or delFunc gives "plugin module FILE failed: ...".
    static Result<Done> Unload(PluginRuntime& runtime, std::unique_ptr<LoadedModule> module);
    // A step no real host takes, for tests of a late callback: destroys the plugin object while
    // the module stays loaded. onUnload, drop the module's hooks (the plugin never removes its
    // own, and they call into the object), release the host's shares, call delFunc. The
    // module's queued callbacks stay queued and run at the next frame; its window and settings
    // page are gone. Unload afterwards closes the module. Does nothing the second time. Fails as
    // Unload does.
    static Result<Done> DestroyPlugin(PluginRuntime& runtime, LoadedModule& module);

private:
    // Releases the host's shares of the plugin and of its host objects, then calls
    // delFunc; the reason when that threw.
    static std::optional<std::string> ReleasePlugin(LoadedModule& module);
};

}  // namespace hostsim
