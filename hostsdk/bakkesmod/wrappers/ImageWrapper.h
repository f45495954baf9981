// A picture loaded from a file, usable as a Dear ImGui texture.
#pragma once

// First, so that __cpp_lib_filesystem is defined below.
#include <filesystem>

#include <string>

#include "../plugin/bakkesmodsdk.h"
#include "wrapperstructs.h"

class BAKKESMOD_PLUGIN_IMPORT ImageWrapper {
public:
    // `canvasLoad` and `ImGuiLoad` select which of the host's renderers get the picture: a
    // picture to draw through Dear ImGui needs `ImGuiLoad`.
    explicit ImageWrapper(std::string path, bool canvasLoad = false, bool ImGuiLoad = false);
    explicit ImageWrapper(std::wstring path, bool canvasLoad = false, bool ImGuiLoad = false);
#ifdef __cpp_lib_filesystem
    explicit ImageWrapper(std::filesystem::path path, bool canvasLoad = false,
                          bool ImGuiLoad = false);
#endif
    ImageWrapper(const ImageWrapper&) = delete;
    ImageWrapper& operator=(const ImageWrapper&) = delete;
    ~ImageWrapper();

    // An ImTextureID, for a picture loaded with `ImGuiLoad`; null without it. A picture that
    // failed to load still gives a texture, one that draws nothing.
    void* GetImGuiTex();
    // Width and height in pixels; 0 x 0 when the picture failed to load.
    Vector2F GetSizeF();

private:
    struct Impl;
    Impl* impl_;
};
