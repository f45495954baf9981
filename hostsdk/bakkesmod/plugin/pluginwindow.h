// A plugin's own window, opened and closed by the console command "togglemenu <MenuName>".
//
// While the host has the window open it calls RenderWindow once per frame, with the host's Dear
// ImGui frame in progress and after SetGuiContext has handed over the host's context. The host
// reports its open and closed state through WindowOpened and WindowClosed.
#pragma once

#include <cstdint>
#include <string>

namespace BakkesMod::Plugin {

class PluginWindow {
public:
    virtual void RenderWindow() = 0;
    // The name the toggle command uses to find this window.
    virtual std::string MenuName() = 0;
    virtual std::string MenuTitle() = 0;
    // `ctx` is the host's ImGuiContext*; make it the module's current context.
    virtual void SetGuiContext(std::uintptr_t ctx) = 0;
    // Two yes/no questions the host asks about the window (what it does with the answers is the
    // host's business: input capture and overlay listing).
    virtual bool HostQueryOne() = 0;
    virtual bool HostQueryTwo() = 0;
    virtual void WindowOpened() = 0;
    virtual void WindowClosed() = 0;

protected:
    ~PluginWindow() = default;
};

}  // namespace BakkesMod::Plugin
