// The plugin object: loading, the two window interfaces, the toggle command, and the module's
// entry points. Drawing lives in OverlayWindow.cpp and SettingsPanel.cpp, the tick in
// TickSampler.cpp.

#include "InputCompass.h"

#include <imgui.h>

#include <filesystem>
#include <utility>

#include "bakkesmod/wrappers/CVarManagerWrapper.h"
#include "bakkesmod/wrappers/GameWrapper.h"
#include "bakkesmod/wrappers/ImageWrapper.h"

// Defined in this order so that module teardown releases moduleCvarManager first, then whatever
// the singleton still holds.
std::shared_ptr<InputCompass> pluginSingleton;
std::shared_ptr<CVarManagerWrapper> moduleCvarManager;

namespace {
// className and pluginName share one constant.
constexpr const char* kClassName = InputCompass::kPluginName;
constexpr const char* kPluginVersion = "1.1";
}  // namespace

extern "C" {

BakkesMod::Plugin::PluginDescriptor exports = {
    BAKKESMOD_PLUGIN_API_VERSION,          0, __FILE__,   kClassName, kClassName, kPluginVersion,
    BakkesMod::Plugin::kPluginTypeDefault, 0, &getPlugin, &deleteMe,
};

std::uintptr_t getPlugin() {
    if (!pluginSingleton) {
        pluginSingleton = std::make_shared<InputCompass>();
    }
    return reinterpret_cast<std::uintptr_t>(&pluginSingleton);
}

void deleteMe() {
    if (pluginSingleton) {
        pluginSingleton.reset();
    }
}

}  // extern "C"

InputCompass::~InputCompass() {
    if (liveness) {
        liveness->Revoke();
    }
}

void InputCompass::onLoad() {
    moduleCvarManager = cvarManager;

    // The data folder is asked for once per picture.
    hitboxImage = std::make_shared<ImageWrapper>(
        gameWrapper->GetDataFolder() / kPluginName / kHitboxFile, true, true);
    arrowImage = std::make_shared<ImageWrapper>(
        gameWrapper->GetDataFolder() / kPluginName / kArrowFile, true, true);

    // The host hands the name over as a temporary: it is moved into OnTick, never copied.
    gameWrapper->HookEvent(kTickEvent,
                           [this](std::string&& eventName) { OnTick(std::move(eventName)); });
}

void InputCompass::onUnload() {}

std::string InputCompass::PluginName() {
    return kPluginName;
}

void InputCompass::SetGuiContext(std::uintptr_t ctx) {
    ImGui::SetCurrentContext(reinterpret_cast<ImGuiContext*>(ctx));
}

std::string InputCompass::MenuName() {
    return kPluginName;
}

std::string InputCompass::MenuTitle() {
    return menuTitle;
}

bool InputCompass::HostQueryOne() {
    return false;
}

bool InputCompass::HostQueryTwo() {
    return false;
}

void InputCompass::WindowOpened() {
    windowOpen = true;
}

void InputCompass::WindowClosed() {
    windowOpen = false;
}

void InputCompass::ToggleWindow() {
    // A frame drawn before the host filled in the console has nobody to send the command to.
    if (!cvarManager) {
        return;
    }
    cvarManager->executeCommand("togglemenu " + MenuName(), true);
}
