// A picture loaded from a file, usable as a Dear ImGui texture.
#pragma once

#include <filesystem>

#include "Vector2F.h"

class ImageWrapper {
public:
    // `canvasLoad` and `imguiLoad` select which of the host's renderers get the picture: a
    // picture to draw through Dear ImGui needs `imguiLoad`.
    ImageWrapper(std::filesystem::path path, bool canvasLoad = false, bool imguiLoad = false);
    ImageWrapper(const ImageWrapper&) = delete;
    ImageWrapper& operator=(const ImageWrapper&) = delete;
    ~ImageWrapper();

    // An ImTextureID, for a picture loaded with `imguiLoad`; null without it. A picture that
    // failed to load still gives a texture, one that draws nothing.
    void* GetImGuiTex();
    // Width and height in pixels; 0 x 0 when the picture failed to load.
    Vector2F GetSizeF();

private:
    struct Impl;
    Impl* impl_;
};
