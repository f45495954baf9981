// The second-copy floor: the overlay's floor (OverlayFloor.h) in a module of its own, built the way
// the plugin is (its own hidden static Dear ImGui, bound inside the module). A host frame that
// draws through it pays what any plugin module pays for running through a second copy of Dear
// ImGui, and nothing of the plugin's own work.
#pragma once

#include "OverlayFloor.h"

struct ImGuiContext;

extern "C" {

// Makes `context` current in the module's copy of Dear ImGui and draws the overlay's floor into it.
using SecondCopyFloorDrawFunction = void (*)(ImGuiContext* context, OverlayFloorPicture* picture);
inline constexpr const char* kSecondCopyFloorDrawName = "SecondCopyFloorDraw";

}  // extern "C"
