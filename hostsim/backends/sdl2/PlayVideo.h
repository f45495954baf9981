// The window of `hostsim play`: SDL's video, an OpenGL 3 context, Dear ImGui's OpenGL3 renderer
// and the plugin pictures as textures of that context. Each step reports on stderr why it could
// not start.
#pragma once

#include <SDL.h>

#include <thread>

#include "../gl/GlLoader.h"
#include "../gl/GlTextureSet.h"
#include "host/RendererTextures.h"

struct ImGuiContext;
struct ImDrawData;

namespace hostsim::play {

class PlayVideo {
public:
    PlayVideo() = default;
    ~PlayVideo() { Close(); }
    PlayVideo(const PlayVideo&) = delete;
    PlayVideo& operator=(const PlayVideo&) = delete;

    // SDL (with game controllers if it can), a `width` x `height` window and its GL context.
    bool Open(int width, int height);
    // Dear ImGui's OpenGL3 renderer in `context` (current), with the font atlas uploaded.
    bool StartRenderer();
    // Plugin pictures become textures of this context from now on, made on this thread only:
    // installs the window's textures in `host`.
    void InstallTextures(const Host& host);
    // Undoes StartRenderer and InstallTextures, with `context` current; before the host goes.
    // The window stays until the destructor.
    void StopRenderer(ImGuiContext* context);

    // The context, the window and SDL go (game controllers with it: close them first).
    void Close();

    // The window's size in points and its drawable's scale, into ImGui's display.
    void UpdateDisplay() const;
    void BeginFrame() const;
    // Clears, draws `drawData` and shows the frame.
    void Present(ImDrawData* drawData) const;

    SDL_Window* Window() const { return window_; }

private:
    void* CreateTexture(const unsigned char* rgba, int width, int height);
    void DestroyTexture(void* texture);

    bool sdlStarted_ = false;
    SDL_Window* window_ = nullptr;
    SDL_GLContext glContext_ = nullptr;
    const char* glslVersion_ = "#version 150";
    GlFunctions gl_;
    // The context is current on the main thread only, so that is the only thread that may make
    // or free textures.
    GlTextureSet textures_{"hostsim play"};
    RendererTextures pictures_{TextureBackend{
        [this](const unsigned char* rgba, int width, int height) {
            return CreateTexture(rgba, width, height);
        },
        [this](void* texture) { DestroyTexture(texture); },
    }};
    std::thread::id owner_;
    bool rendererStarted_ = false;
};

}  // namespace hostsim::play
