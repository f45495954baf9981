/*
 * Keeps at most one texture slot bound to the registry: Install first undoes an earlier Install,
 * and Remove can run twice harmlessly.
 */
#include "RendererTextures.h"

#include "Host.h"

namespace hostsim {

void RendererTextures::Install(const Host& host) {
    Remove();
    slot_ = &host.Parts().textures;
    slot_->Install(registry_);
}

void RendererTextures::Remove() {
    if (slot_ != nullptr) {
        slot_->Remove(registry_);
        slot_ = nullptr;
    }
}

std::size_t LivePictures(const Host& host) {
    return host.Parts().textures.Live();
}

}  // namespace hostsim
