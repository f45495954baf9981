// Loading and unloading a plugin module, step by step, refusing what the host would refuse.

#include "ModuleLoader.h"

#include <optional>
#include <utility>

#include "bakkesmod/wrappers/GameWrapper.h"
#include "bakkesmod/wrappers/cvarmanagerwrapper.h"
#include "platform/Platform.h"
#include "pluginsdk/ModuleCall.h"
#include "pluginsdk/PluginRuntime.h"

namespace hostsim {

namespace {
LoadResult Refuse(LoadStatus status, const std::filesystem::path& path, const std::string& why) {
    return Failure{LoadRefusal{
        status, "cannot load plugin module " + platform::PathToUtf8(path) + ": " + why}};
}
}  // namespace

std::string ModuleFailedMessage(const std::filesystem::path& path, const std::string& why) {
    return "plugin module " + platform::PathToUtf8(path) + " failed: " + why;
}

LoadedModule::~LoadedModule() {
    // Only reached for a module that never finished loading or one ModuleLoader::Unload has
    // emptied; either way nothing of the module's code may run after the close.
    window_.reset();
    settings_.reset();
    plugin_.reset();
    platform::CloseModule(handle_);
}

LoadResult ModuleLoader::Load(PluginRuntime& runtime, const std::filesystem::path& path) {
    // The argument is a path, never a library name, and every symbol the module needs is bound
    // now: one that no library defines refuses the module here instead of ending the process at
    // its first call (see platform::OpenModule).
    // Looked at before it is opened: the system's loader would wait for a FIFO's writer for
    // good, and says only "access denied" of a folder on Windows.
    int looked = 0;
    const platform::FileKind kind = platform::KindOf(path, &looked);
    if (kind == platform::FileKind::Folder) {
        return Refuse(LoadStatus::CannotOpen, path, "it is a folder");
    }
    if (kind == platform::FileKind::Other) {
        return Refuse(LoadStatus::CannotOpen, path, "not a regular file");
    }
    const Result<platform::ModuleHandle> opened = platform::OpenModule(path);
    if (!opened) {
        return Refuse(LoadStatus::CannotOpen, path, opened.Why());
    }
    platform::ModuleHandle handle = opened.Value();

    auto* descriptor = static_cast<const BakkesMod::Plugin::PluginInfo*>(
        platform::ModuleSymbol(handle, "exports"));
    if (descriptor == nullptr) {
        platform::CloseModule(handle);
        return Refuse(LoadStatus::NoDescriptor, path, "it exports no plugin descriptor (exports)");
    }
    if (descriptor->apiBuildVersion != kApiVersion) {
        const std::string why = "it was built for plugin API " +
                                std::to_string(descriptor->apiBuildVersion) +
                                ", this host speaks " + std::to_string(kApiVersion);
        platform::CloseModule(handle);
        return Refuse(LoadStatus::WrongApi, path, why);
    }
    // Both ends are checked before either is called: a module without a destroy function could
    // never be unloaded.
    if (descriptor->initializeFunc == nullptr) {
        platform::CloseModule(handle);
        return Refuse(LoadStatus::NoPlugin, path, "its descriptor has no create function");
    }
    if (descriptor->delFunc == nullptr) {
        platform::CloseModule(handle);
        return Refuse(LoadStatus::NoPlugin, path, "its descriptor has no destroy function");
    }

    std::unique_ptr<LoadedModule> module(new LoadedModule);
    module->path_ = path;
    module->handle_ = handle;
    module->descriptor_ = descriptor;

    // initializeFunc returns the address of the module's shared_ptr; the host takes its own share.
    // From here on every call into the module is guarded: an exception it lets out refuses the
    // module, which is then unloaded as far as it got.
    std::uintptr_t reference = 0;
    if (const auto threw = CallIntoModule([&] { reference = descriptor->initializeFunc(); })) {
        CallIntoModule([&] { descriptor->delFunc(); });
        return Refuse(LoadStatus::Threw, path, "its create function threw: " + *threw);
    }
    if (reference != 0) {
        module->plugin_ =
            *reinterpret_cast<const std::shared_ptr<BakkesMod::Plugin::BakkesModPlugin>*>(
                reference);
    }
    if (!module->plugin_) {
        CallIntoModule([&] { descriptor->delFunc(); });
        return Refuse(LoadStatus::NoPlugin, path, "its create function gave no plugin object");
    }

    const std::uintptr_t owner = module->Owner();
    module->game_ = std::make_shared<GameWrapper>(owner);
    module->console_ = std::make_shared<CVarManagerWrapper>(owner);
    module->plugin_->gameWrapper = module->game_;
    module->plugin_->cvarManager = module->console_;
    if (const auto threw = CallIntoModule([&] { module->plugin_->onLoad(); })) {
        // What it hooked or queued before it threw goes with it; onUnload is not called for a
        // load that never finished.
        runtime.DropOwner(owner);
        ReleasePlugin(*module);
        return Refuse(LoadStatus::Threw, path, "its onLoad threw: " + *threw);
    }

    module->window_ = std::dynamic_pointer_cast<BakkesMod::Plugin::PluginWindow>(module->plugin_);
    module->settings_ =
        std::dynamic_pointer_cast<BakkesMod::Plugin::PluginSettingsWindow>(module->plugin_);
    if (module->window_) {
        if (const auto threw =
                CallIntoModule([&] { module->menuName_ = module->window_->GetMenuName(); })) {
            CallIntoModule([&] { module->plugin_->onUnload(); });
            runtime.DropOwner(owner);
            ReleasePlugin(*module);
            return Refuse(LoadStatus::Threw, path, "its GetMenuName threw: " + *threw);
        }
    }

    return module;
}

std::optional<std::string> ModuleLoader::ReleasePlugin(LoadedModule& module) {
    module.window_.reset();
    module.settings_.reset();
    module.plugin_.reset();
    module.game_.reset();
    module.console_.reset();
    if (const auto threw = CallIntoModule([&] { module.descriptor_->delFunc(); })) {
        return "its destroy function threw: " + *threw;
    }
    return std::nullopt;
}

Result<Done> ModuleLoader::Unload(PluginRuntime& runtime, std::unique_ptr<LoadedModule> module) {
    if (!module) {
        return Done{};
    }
    std::optional<std::string> failed;
    const bool hasPlugin = module->HasPlugin();
    if (hasPlugin) {
        if (const auto threw = CallIntoModule([&] { module->plugin_->onUnload(); })) {
            // The unload goes on: the module is closed either way.
            failed = "its onUnload threw: " + *threw;
        }
    }
    // Hooks and queued callbacks hold the module's code: they go before the module does.
    runtime.DropOwner(module->Owner());
    if (hasPlugin) {
        if (auto threw = ReleasePlugin(*module); threw && !failed) {
            failed = std::move(threw);
        }
    }
    // The destructor closes the module.
    if (failed) {
        return Failure{ModuleFailedMessage(module->Path(), *failed)};
    }
    return Done{};
}

Result<Done> ModuleLoader::DestroyPlugin(PluginRuntime& runtime, LoadedModule& module) {
    if (!module.HasPlugin()) {
        return Done{};
    }
    std::optional<std::string> failed;
    if (const auto threw = CallIntoModule([&] { module.plugin_->onUnload(); })) {
        failed = "its onUnload threw: " + *threw;
    }
    runtime.DropHooks(module.Owner());
    module.windowOpen = false;
    module.menuName_.clear();
    if (auto threw = ReleasePlugin(module); threw && !failed) {
        failed = std::move(threw);
    }
    if (failed) {
        return Failure{ModuleFailedMessage(module.Path(), *failed)};
    }
    return Done{};
}

}  // namespace hostsim
