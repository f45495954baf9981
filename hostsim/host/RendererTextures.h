// A renderer's textures in the host: while installed, the pictures the plugins load become
// textures of the renderer's backend (its GL context's), each named after its picture, instead of
// the game's default memory copies. The renderers (the headless one, the play window's) reach the
// game's texture slot through this alone.
//
// Threads: the backend is called with the slot's lock held (TextureSlot.h), from whichever thread
// loads or frees a picture; a backend that takes a lock of its own must never call the host while
// holding it.
#pragma once

#include <cstddef>
#include <utility>

#include "pluginsdk/TextureRegistry.h"

namespace hostsim {

class Host;
class TextureSlot;

class RendererTextures {
public:
    explicit RendererTextures(TextureBackend backend) : registry_(std::move(backend)) {}
    // Removed, if still installed.
    ~RendererTextures() { Remove(); }
    RendererTextures(const RendererTextures&) = delete;
    RendererTextures& operator=(const RendererTextures&) = delete;

    // Pictures become textures of the backend from now on, until Remove; the host must outlive
    // that.
    void Install(const Host& host);
    // Back to the game's memory textures. Pictures still alive keep the backend's textures, freed
    // with the renderer's context; freeing one through the host later does nothing.
    void Remove();
    bool Installed() const { return slot_ != nullptr; }

private:
    TextureRegistry registry_;
    TextureSlot* slot_ = nullptr;
};

// The pictures alive in the host's game now, whichever registry made them.
std::size_t LivePictures(const Host& host);

}  // namespace hostsim
