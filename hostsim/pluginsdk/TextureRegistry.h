// Where ImageWrapper's pixels become textures: a backend (memory copies, or a renderer's GPU
// textures) and the picture name of each texture it made. Whoever installs a backend owns its
// registry (the texture slot's default memory one, a renderer's GL one) and installs it in the
// texture slot (TextureSlot.h) for as long as it lives.
//
// Threads: none of its own. While installed it is called only through the slot, under the slot's
// lock, so its backend is called with that lock held.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace hostsim {

// Makes and frees the textures of a registry. `create` gets tightly packed 8-bit RGBA and gives
// null when it cannot make the texture (too large for the GPU, say).
struct TextureBackend {
    std::function<void*(const unsigned char* rgba, int width, int height)> create;
    std::function<void(void* texture)> destroy;
};

// A texture made by the default backend.
struct MemoryTexture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
};

// The default backend: MemoryTexture copies of the pixels, no GPU.
TextureBackend MemoryTextureBackend();

class TextureRegistry {
public:
    explicit TextureRegistry(TextureBackend backend);
    TextureRegistry(const TextureRegistry&) = delete;
    TextureRegistry& operator=(const TextureRegistry&) = delete;

    // Null when the backend cannot make it; only a texture made is named.
    void* Create(const unsigned char* rgba, int width, int height, const std::string& name);
    // Frees one of its own textures and returns true; anything else (a texture another registry
    // made, which is freed with that registry's backend) it leaves alone.
    bool Destroy(void* texture);
    // The base file name of the picture behind `texture`, or an empty string.
    std::string Name(void* texture) const;
    // Its textures alive now.
    std::size_t Live() const { return names_.size(); }

private:
    TextureBackend backend_;
    std::unordered_map<void*, std::string> names_;
};

}  // namespace hostsim
