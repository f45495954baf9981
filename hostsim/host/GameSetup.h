// What a backend sets up in the simulated game, through the host layer: a fresh game with its data
// folder, and where plugin pictures go (a renderer's textures, or memory).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <unordered_set>

#include "../sdk/SimGame.h"

namespace hostsim {

// The starting state (see SimGame::ResetGame); `dataFolder`, when not empty, becomes the data
// folder.
void StartFreshGame(const std::filesystem::path& dataFolder);

// Plugin pictures become textures of `backend` from now on.
void InstallTextureBackend(TextureBackend backend);
// Back to in-memory pictures, no GPU.
void UseMemoryTextures();
// In-memory pictures, except that the textures in `stale` (left by a renderer that went first)
// are only forgotten when destroyed, never freed.
void UseMemoryTexturesSparing(std::shared_ptr<std::unordered_set<void*>> stale);
// Pictures alive now.
std::size_t LiveTextures();

}  // namespace hostsim
