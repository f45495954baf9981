// The texture registry in force (TextureRegistry.h): the one a renderer installed, else the
// default memory one; and what ImageWrapper gives for a picture that did not load. A part of the
// simulated game (SimGame.h); the host is handed it.
//
// Threads: every function may be called from any thread; calls are serialised by one lock, held
// while the installed registry's backend runs. A renderer that locks its own state inside its
// backend must therefore never call the slot while holding that lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

#include "TextureRegistry.h"

namespace hostsim {

// What ImageWrapper gives for a picture that failed to load: a 1 x 1 clear texture (the default),
// or no texture at all (a null ImTextureID). Either way its size is 0 x 0.
enum class MissingTexture { Clear, Null };

class TextureSlot {
public:
    TextureSlot();

    // Pictures become textures of `registry` from now on, until Remove(registry); `registry`
    // must stay alive until then. Textures of the registry it replaces stay that registry's.
    void Install(TextureRegistry& registry);
    // Back to the default memory registry, if `registry` is the one installed. Its textures still
    // alive are left to it: destroying one through the slot later does nothing.
    void Remove(TextureRegistry& registry);

    // A texture of the registry installed (see TextureRegistry::Create).
    void* Create(const unsigned char* rgba, int width, int height, const std::string& name);
    // A texture of the registry installed or of the default one (made before a renderer came):
    // freed by the registry that made it; any other is left alone.
    void Destroy(void* texture);
    // The picture name of such a texture, or an empty string.
    std::string Name(void* texture) const;
    // The textures of the two alive now.
    std::size_t Live() const;

    void SetMissingTexture(MissingTexture missing) { missingTexture_.store(missing); }
    MissingTexture GetMissingTexture() const { return missingTexture_.load(); }

private:
    mutable std::mutex mutex_;
    TextureRegistry memory_;
    TextureRegistry* installed_;
    std::atomic<MissingTexture> missingTexture_{MissingTexture::Clear};
};

}  // namespace hostsim
