// The texture registry in force, and the missing-picture choice.

#include "TextureSlot.h"

namespace hostsim {

// installed_ is never null: it starts at memory_ and Remove puts it back there, so no function
// below checks it.
TextureSlot::TextureSlot() : memory_(MemoryTextureBackend()), installed_(&memory_) {}

void TextureSlot::Install(TextureRegistry& registry) {
    std::lock_guard lock(mutex_);
    installed_ = &registry;
}

void TextureSlot::Remove(TextureRegistry& registry) {
    std::lock_guard lock(mutex_);
    // A registry already replaced by a newer Install may be removed late; this test keeps that
    // from evicting the newer one.
    if (installed_ == &registry) {
        installed_ = &memory_;
    }
}

void* TextureSlot::Create(const unsigned char* rgba, int width, int height,
                          const std::string& name) {
    std::lock_guard lock(mutex_);
    return installed_->Create(rgba, width, height, name);
}

void TextureSlot::Destroy(void* texture) {
    std::lock_guard lock(mutex_);
    // Destroy gives false for a texture the installed registry did not make, so one made before
    // the renderer came still reaches memory_.
    if (!installed_->Destroy(texture) && installed_ != &memory_) {
        memory_.Destroy(texture);
    }
}

std::string TextureSlot::Name(void* texture) const {
    std::lock_guard lock(mutex_);
    std::string name = installed_->Name(texture);
    if (name.empty() && installed_ != &memory_) {
        name = memory_.Name(texture);
    }
    return name;
}

std::size_t TextureSlot::Live() const {
    std::lock_guard lock(mutex_);
    // With memory_ itself installed its textures count once: 2 alive give 2, not 4.
    return installed_->Live() + (installed_ != &memory_ ? memory_.Live() : 0);
}

}  // namespace hostsim
