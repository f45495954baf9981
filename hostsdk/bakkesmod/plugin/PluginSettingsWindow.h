// A plugin's panel on the host's plugin-settings page.
//
// RenderSettings is called with the host's Dear ImGui frame in progress and inside a window the
// host has already begun, and only after SetImGuiContext has handed over the host's context: the
// plugin carries its own copy of Dear ImGui, which has no context of its own.
#pragma once

#include <cstdint>
#include <string>

namespace BakkesMod::Plugin {

class PluginSettingsWindow {
public:
    // The host may destroy the plugin object through this interface.
    virtual ~PluginSettingsWindow() = default;
    virtual void RenderSettings() = 0;
    virtual std::string GetPluginName() = 0;
    // `ctx` is the host's ImGuiContext*; make it the module's current context.
    virtual void SetImGuiContext(std::uintptr_t ctx) = 0;
};

}  // namespace BakkesMod::Plugin
