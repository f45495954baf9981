// The overlay frame's floor: the overlay window as the plugin draws it with its default settings,
// the same Dear ImGui calls in the same order, and nothing of the plugin's own work (no read of the
// captured input, no snap check, no SDK call). The arrow is drawn by the plugin's own code, its
// DrawRotatedImage (source/InputCompass/RotatedImage.cpp), from the object file the module is made
// of. Both floors of the frame benchmarks run this one function: the inline floor in the benchmark
// itself, against the host's copy of Dear ImGui, and the second-copy floor from a module with a
// copy of its own (SecondCopyFloor.h).
#pragma once

extern "C" {

// What the floor draws: the pictures as the host's SDK made them, and the stick.
struct OverlayFloorPicture {
    void* hitboxTexture;
    float hitboxWidth;
    float hitboxHeight;
    void* arrowTexture;
    float stickVertical;
    float stickHorizontal;
    bool open;
};

}  // extern "C"

// Draws the overlay window into the current Dear ImGui context, between NewFrame and Render.
void DrawOverlayFloor(OverlayFloorPicture* picture);
