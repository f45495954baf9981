// The plugin pictures one GL context holds, as Dear ImGui texture ids. Shared by the GL backends:
// each decides on which thread its context is current and makes it current around these calls;
// the set only uploads, deletes and remembers.
#pragma once

#include <cstddef>
#include <unordered_set>

#include "GlLoader.h"

namespace hostsim {

class GlTextureSet {
public:
    // `who` starts the messages on stderr ("hostsim play", "hostsim: HeadlessRenderer").
    explicit GlTextureSet(const char* who) : who_(who) {}

    // The entry points of the context the textures live in; before the first Create.
    void Use(const GlFunctions& gl) { gl_ = &gl; }

    // Uploads tightly packed RGBA8 as a texture of the current context. Null for no pixels or a
    // size that is not positive, and null (with the GL error on stderr) when the upload fails.
    void* Create(const unsigned char* rgba, int width, int height);
    // Deletes one of ours; returns false (and does nothing) for anything else, null included.
    bool Destroy(void* texture);
    bool Owns(void* texture) const { return live_.count(texture) != 0; }
    std::size_t Size() const { return live_.size(); }

    // The textures held now.
    const std::unordered_set<void*>& Live() const { return live_; }

    // Deletes every texture still held (the context must be current).
    void DeleteAll();

private:
    const char* who_;
    const GlFunctions* gl_ = nullptr;
    std::unordered_set<void*> live_;
};

}  // namespace hostsim
