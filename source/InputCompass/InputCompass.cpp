// The plugin object: loading, the two window interfaces, the toggle command, and the module's
// entry points. Drawing lives in OverlayWindow.cpp and SettingsPanel.cpp, the tick in
// TickSampler.cpp.

#include "InputCompass.h"

#include <imgui.h>

#include <filesystem>
#include <utility>

#include "bakkesmod/wrappers/GameWrapper.h"
#include "bakkesmod/wrappers/ImageWrapper.h"
#include "bakkesmod/wrappers/cvarmanagerwrapper.h"

// The record, the entry points and the module's share of the object. Written before
// moduleCvarManager, so that module teardown releases moduleCvarManager first, then whatever the
// share still holds.
BAKKESMOD_PLUGIN(InputCompass, "InputCompass", "1.1", PLUGINTYPE_FREEPLAY)

std::shared_ptr<CVarManagerWrapper> moduleCvarManager;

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

std::string InputCompass::GetPluginName() {
    return kPluginName;
}

void InputCompass::SetImGuiContext(std::uintptr_t ctx) {
    ImGui::SetCurrentContext(reinterpret_cast<ImGuiContext*>(ctx));
}

std::string InputCompass::GetMenuName() {
    return kPluginName;
}

std::string InputCompass::GetMenuTitle() {
    return menuTitle;
}

bool InputCompass::ShouldBlockInput() {
    return false;
}

bool InputCompass::IsActiveOverlay() {
    return false;
}

void InputCompass::OnOpen() {
    windowOpen = true;
}

void InputCompass::OnClose() {
    windowOpen = false;
}

void InputCompass::ToggleWindow() {
    // A frame drawn before the host filled in the console has nobody to send the command to.
    if (!cvarManager) {
        return;
    }
    cvarManager->executeCommand("togglemenu " + GetMenuName(), true);
}
