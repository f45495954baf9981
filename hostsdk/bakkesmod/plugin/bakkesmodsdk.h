// What every part of the SDK shares: the plugin-type flags, the interface revision and the
// export macros.
#pragma once

// The flags of PluginInfo::pluginType: where a plugin means to be used. The host interprets them.
enum PLUGINTYPE {
    PLUGINTYPE_FREEPLAY = 0x01,
    PLUGINTYPE_CUSTOM_TRAINING = 0x02,
    PLUGINTYPE_SPECTATOR = 0x04,
    PLUGINTYPE_BOTAI = 0x08,
    PLUGINTYPE_REPLAY = 0x10,
    PLUGINTYPE_THREADED = 0x20,
    PLUGINTYPE_THREADEDUNLOAD = 0x40,
};

// The host only accepts modules built against this revision of the plugin interface.
#define BAKKESMOD_PLUGIN_API_VERSION 95

// A plugin module exports its entry points and the plugin base class, and imports the wrappers
// from the SDK's library. The library's own build defines _BAKKESMOD: it exports the wrappers and
// leaves the base class to the plugins. On ELF a symbol is exported or imported by the same
// default visibility.
#if defined(_WIN32)
#if defined(_BAKKESMOD)
#define BAKKESMOD_PLUGIN_EXPORT
#define BAKKESMOD_PLUGIN_IMPORT __declspec(dllexport)
#else
#define BAKKESMOD_PLUGIN_EXPORT __declspec(dllexport)
#define BAKKESMOD_PLUGIN_IMPORT __declspec(dllimport)
#endif
#else
#define BAKKESMOD_PLUGIN_EXPORT __attribute__((visibility("default")))
#define BAKKESMOD_PLUGIN_IMPORT __attribute__((visibility("default")))
#endif
