// The plugin base class and the module descriptor record the host reads from a plugin module.
//
// A plugin module exports three unmangled names:
//   exports    a PluginDescriptor, read by the host before anything is called;
//   getPlugin  creates the plugin object on first call and returns the address of the module's
//              std::shared_ptr to it (the host copies that shared_ptr, so the plugin class must
//              have BakkesModPlugin as its first base);
//   deleteMe   drops the module's share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#if defined(_WIN32)
#define BAKKESMOD_PLUGIN_EXPORT __declspec(dllexport)
#else
#define BAKKESMOD_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

// The host only accepts modules built against this revision of the plugin interface.
#define BAKKESMOD_PLUGIN_API_VERSION 95

class CVarManagerWrapper;
class GameWrapper;

namespace BakkesMod::Plugin {

// PluginDescriptor::pluginType is a flag word the host interprets; a plain tool plugin sets 1.
inline constexpr std::uint32_t kPluginTypeDefault = 1;

using CreatePluginFunction = std::uintptr_t (*)();
using DestroyPluginFunction = void (*)();

// The exported `exports` record. 64 bytes, 64-bit little-endian, natural alignment; the two
// 32-bit words are followed by explicit zero padding so that the record is the same byte for byte
// in every build.
struct PluginDescriptor {
    std::uint32_t apiVersion;
    std::uint32_t apiVersionPadding;
    const char* sourceFile;
    const char* className;
    const char* pluginName;
    const char* pluginVersion;
    std::uint32_t pluginType;
    std::uint32_t pluginTypePadding;
    CreatePluginFunction createFunction;
    DestroyPluginFunction destroyFunction;
};

static_assert(sizeof(void*) == 8, "the plugin interface is defined for 64-bit modules");
static_assert(sizeof(PluginDescriptor) == 64);
static_assert(offsetof(PluginDescriptor, apiVersion) == 0);
static_assert(offsetof(PluginDescriptor, sourceFile) == 8);
static_assert(offsetof(PluginDescriptor, className) == 16);
static_assert(offsetof(PluginDescriptor, pluginName) == 24);
static_assert(offsetof(PluginDescriptor, pluginVersion) == 32);
static_assert(offsetof(PluginDescriptor, pluginType) == 40);
static_assert(offsetof(PluginDescriptor, createFunction) == 48);
static_assert(offsetof(PluginDescriptor, destroyFunction) == 56);

// Base of every plugin class. The host fills both references before it calls onLoad, and calls
// onUnload before it drops the plugin. The class has no virtual destructor: plugins are destroyed
// through their own type (the shared_ptr made by getPlugin) or through PluginSettingsWindow.
//
// The special members are defined and exported by the plugin module itself; onLoad and onUnload
// default to doing nothing.
class BAKKESMOD_PLUGIN_EXPORT BakkesModPlugin {
public:
    std::shared_ptr<CVarManagerWrapper> cvarManager;
    std::shared_ptr<GameWrapper> gameWrapper;

    BakkesModPlugin();
    BakkesModPlugin(const BakkesModPlugin& other);
    BakkesModPlugin(BakkesModPlugin&& other) noexcept;
    BakkesModPlugin& operator=(const BakkesModPlugin& other);
    BakkesModPlugin& operator=(BakkesModPlugin&& other) noexcept;
    ~BakkesModPlugin();

    // Marked on their own as well: GCC for Windows, unlike MSVC, leaves the inline members of an
    // exported class out of the DLL's export table unless each is marked.
    BAKKESMOD_PLUGIN_EXPORT virtual void onLoad() {}
    BAKKESMOD_PLUGIN_EXPORT virtual void onUnload() {}
};

}  // namespace BakkesMod::Plugin
