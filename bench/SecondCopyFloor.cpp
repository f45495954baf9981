// The second-copy floor module (see SecondCopyFloor.h): the overlay's floor (OverlayFloor.h) run
// through the module's own Dear ImGui.

#include "SecondCopyFloor.h"

#include <imgui.h>

extern "C" __attribute__((visibility("default"))) void SecondCopyFloorDraw(
    ImGuiContext* context, OverlayFloorPicture* picture) {
    ImGui::SetCurrentContext(context);
    DrawOverlayFloor(picture);
}
