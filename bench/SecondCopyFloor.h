// The second-copy floor: the overlay's Dear ImGui calls written inline in a module of their own,
// built the way the plugin is (its own hidden static Dear ImGui, bound inside the module). A host
// frame that draws through it pays what any plugin module pays for running through a second copy
// of Dear ImGui, and nothing of the plugin's own code.
#pragma once

struct ImGuiContext;

extern "C" {

// What the floor draws: the pictures as the host's SDK made them, and the stick.
struct SecondCopyFloorPicture {
    void* hitboxTexture;
    float hitboxWidth;
    float hitboxHeight;
    void* arrowTexture;
    float stickVertical;
    float stickHorizontal;
    bool open;
};

// Makes `context` current in the module's copy of Dear ImGui and draws the overlay window into it.
using SecondCopyFloorDrawFunction = void (*)(ImGuiContext* context,
                                             SecondCopyFloorPicture* picture);
inline constexpr const char* kSecondCopyFloorDrawName = "SecondCopyFloorDraw";

}  // extern "C"
