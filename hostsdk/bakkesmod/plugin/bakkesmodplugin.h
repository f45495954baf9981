// The plugin base class, the record the host reads from a plugin module, and the macro that
// defines the module's entry points.
//
// A plugin module exports three unmangled names, all defined by BAKKESMOD_PLUGIN:
//   exports    a PluginInfo, read by the host before anything is called;
//   getPlugin  creates the plugin object on first call and returns the address of the module's
//              std::shared_ptr to it (the host copies that shared_ptr, so the plugin class must
//              have BakkesModPlugin as its first base);
//   deleteMe   drops the module's share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bakkesmodsdk.h"

class CVarManagerWrapper;
class GameWrapper;

namespace BakkesMod::Plugin {

typedef std::uintptr_t (*GetPluginFunc)();
typedef void (*deleteFunc)();

// The exported `exports` record: 64 bytes with natural alignment (the short is followed by 6
// bytes of padding, pluginType by 4 where unsigned long has 32 bits).
struct PluginInfo {
    short apiBuildVersion;
    const char* fileName;
    const char* className;
    const char* pluginName;
    const char* pluginVersion;
    const unsigned long pluginType;
    GetPluginFunc initializeFunc;
    deleteFunc delFunc;
};

static_assert(sizeof(void*) == 8, "the plugin interface is defined for 64-bit modules");
static_assert(sizeof(PluginInfo) == 64);
static_assert(offsetof(PluginInfo, fileName) == 8);
static_assert(offsetof(PluginInfo, pluginType) == 40);
static_assert(offsetof(PluginInfo, initializeFunc) == 48);
static_assert(offsetof(PluginInfo, delFunc) == 56);

// Base of every plugin class. The host fills both references before it calls onLoad, and calls
// onUnload before it drops the plugin. The class declares no special member and no virtual
// destructor: the module that derives from it emits and exports the implicit ones, with the two
// hooks, which do nothing unless overridden.
class BAKKESMOD_PLUGIN_EXPORT BakkesModPlugin {
public:
    std::shared_ptr<CVarManagerWrapper> cvarManager;
    std::shared_ptr<GameWrapper> gameWrapper;

    virtual void onLoad() {}
    virtual void onUnload() {}
};

}  // namespace BakkesMod::Plugin

// Written once, at namespace scope, in one source file of the plugin: the module's share of the
// plugin object and the three entry points. The object is made on the first getPlugin.
#define BAKKESMOD_PLUGIN(classType, pluginName, pluginVersion, pluginType)                         \
    static std::shared_ptr<classType> singleton;                                                   \
    extern "C" {                                                                                   \
    BAKKESMOD_PLUGIN_EXPORT std::uintptr_t getPlugin() {                                           \
        if (!singleton) {                                                                          \
            singleton = std::shared_ptr<classType>(new classType());                               \
        }                                                                                          \
        return reinterpret_cast<std::uintptr_t>(&singleton);                                       \
    }                                                                                              \
    BAKKESMOD_PLUGIN_EXPORT void deleteMe() {                                                      \
        if (singleton) {                                                                           \
            singleton = nullptr;                                                                   \
        }                                                                                          \
    }                                                                                              \
    BAKKESMOD_PLUGIN_EXPORT BakkesMod::Plugin::PluginInfo exports = {BAKKESMOD_PLUGIN_API_VERSION, \
                                                                     __FILE__,                     \
                                                                     #classType,                   \
                                                                     pluginName,                   \
                                                                     pluginVersion,                \
                                                                     pluginType,                   \
                                                                     getPlugin,                    \
                                                                     deleteMe};                    \
    }
