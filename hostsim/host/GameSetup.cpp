// The host layer's set-up of the simulated game for backends.

#include "GameSetup.h"

#include <utility>

namespace hostsim {

// Prepares the one shared SimGame for a backend: resets it, and swaps the functions through which
// plugin textures are made and freed.
void StartFreshGame(const std::filesystem::path& dataFolder) {
    SimGame& game = SimGame::Get();
    game.ResetGame();
    if (!dataFolder.empty()) {
        game.SetDataFolder(dataFolder);
    }
}

void InstallTextureBackend(TextureBackend backend) {
    SimGame::Get().SetTextureBackend(std::move(backend));
}

void UseMemoryTextures() {
    SimGame::Get().SetTextureBackend({});
}

void UseMemoryTexturesSparing(std::shared_ptr<std::unordered_set<void*>> stale) {
    TextureBackend memory = MemoryTextureBackend();
    // Taken out first, because the wrapper that replaces it still calls it for textures that
    // aren't stale.
    auto destroy = std::move(memory.destroy);
    memory.destroy = [stale = std::move(stale), destroy = std::move(destroy)](void* texture) {
        // Erasing forgets the address as well, so a later texture that reuses it is freed
        // normally.
        if (stale->erase(texture) == 0) {
            destroy(texture);
        }
    };
    SimGame::Get().SetTextureBackend(std::move(memory));
}

std::size_t LiveTextures() {
    return SimGame::Get().LiveTextures();
}

}  // namespace hostsim
