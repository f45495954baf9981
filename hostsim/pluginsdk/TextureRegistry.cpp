// A texture backend and the names of the textures it made.

#include "TextureRegistry.h"

#include <utility>

namespace hostsim {

TextureBackend MemoryTextureBackend() {
    return TextureBackend{
        [](const unsigned char* rgba, int width, int height) -> void* {
            auto* texture = new MemoryTexture;
            texture->width = width;
            texture->height = height;
            texture->rgba.assign(rgba, rgba + static_cast<std::size_t>(width) * height * 4);
            return texture;
        },
        [](void* texture) { delete static_cast<MemoryTexture*>(texture); },
    };
}

TextureRegistry::TextureRegistry(TextureBackend backend) : backend_(std::move(backend)) {}

void* TextureRegistry::Create(const unsigned char* rgba, int width, int height,
                              const std::string& name) {
    void* texture = backend_.create(rgba, width, height);
    // A texture the backend could not make is nobody's: no name stands for it.
    if (texture != nullptr) {
        names_[texture] = name;
    }
    return texture;
}

bool TextureRegistry::Destroy(void* texture) {
    if (names_.erase(texture) == 0) {
        return false;
    }
    backend_.destroy(texture);
    return true;
}

std::string TextureRegistry::Name(void* texture) const {
    const auto found = names_.find(texture);
    return found == names_.end() ? std::string() : found->second;
}

}  // namespace hostsim
