// A plugin's own window, opened and closed by the console command "togglemenu <GetMenuName>".
//
// While the host has the window open it calls Render once per frame, with the host's Dear ImGui
// frame in progress and after SetImGuiContext has handed over the host's context. The host
// reports its open and closed state through OnOpen and OnClose.
#pragma once

#include <cstdint>
#include <string>

namespace BakkesMod::Plugin {

// No virtual destructor: the host never destroys a plugin through this interface.
class PluginWindow {
public:
    virtual void Render() = 0;
    // The name the toggle command uses to find this window.
    virtual std::string GetMenuName() = 0;
    virtual std::string GetMenuTitle() = 0;
    // `ctx` is the host's ImGuiContext*; make it the module's current context.
    virtual void SetImGuiContext(std::uintptr_t ctx) = 0;
    // Whether the game's mouse and key input is held back while the window is open.
    virtual bool ShouldBlockInput() = 0;
    // Whether the window is an overlay that is not interacted with.
    virtual bool IsActiveOverlay() = 0;
    virtual void OnOpen() = 0;
    virtual void OnClose() = 0;
};

}  // namespace BakkesMod::Plugin
