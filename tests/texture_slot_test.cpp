// The texture slot and its registries: a picture's texture is made by the registry in force and
// freed only by the registry that made it, whichever is in force by then; a renderer's registry
// that goes leaves its textures to itself, never to the memory registry's delete.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pluginsdk/TextureSlot.h"

namespace {

// A backend that hands out numbered stand-ins and notes what it freed.
struct CountingBackend {
    std::uintptr_t next = 1;
    std::vector<void*> freed;

    hostsim::TextureBackend Backend() {
        return hostsim::TextureBackend{
            [this](const unsigned char*, int, int) { return reinterpret_cast<void*>(next++ * 16); },
            [this](void* texture) { freed.push_back(texture); },
        };
    }
};

const unsigned char kPixel[4] = {1, 2, 3, 4};

TEST(TextureSlot, EachTextureIsFreedByTheRegistryThatMadeIt) {
    hostsim::TextureSlot slot;
    void* memory = slot.Create(kPixel, 1, 1, "before.png");
    ASSERT_NE(memory, nullptr);

    CountingBackend gl;
    hostsim::TextureRegistry renderer(gl.Backend());
    slot.Install(renderer);
    void* ours = slot.Create(kPixel, 1, 1, "ours.png");
    EXPECT_EQ(slot.Live(), 2u) << "both registries' textures count while one is in force";
    EXPECT_EQ(slot.Name(ours), "ours.png");
    EXPECT_EQ(slot.Name(memory), "before.png")
        << "a texture made before the renderer keeps its name";

    // A memory texture destroyed while the renderer is in force is the memory registry's to free.
    slot.Destroy(memory);
    EXPECT_TRUE(gl.freed.empty()) << "the renderer was handed a memory texture";
    EXPECT_EQ(slot.Live(), 1u) << "the memory texture made before the renderer was not freed";

    slot.Destroy(ours);
    EXPECT_EQ(gl.freed, std::vector<void*>{ours});
    EXPECT_EQ(slot.Live(), 0u);
    slot.Remove(renderer);
}

TEST(TextureSlot, ARegistryRemovedLeavesItsTexturesToItself) {
    hostsim::TextureSlot slot;
    CountingBackend gl;
    hostsim::TextureRegistry renderer(gl.Backend());
    slot.Install(renderer);
    void* left = slot.Create(kPixel, 1, 1, "left.png");
    slot.Remove(renderer);

    // Back on memory textures; the renderer's texture is nobody's to free through the slot.
    void* memory = slot.Create(kPixel, 1, 1, "memory.png");
    EXPECT_EQ(static_cast<hostsim::MemoryTexture*>(memory)->rgba,
              std::vector<unsigned char>(kPixel, kPixel + 4));
    slot.Destroy(left);
    EXPECT_TRUE(gl.freed.empty());
    EXPECT_EQ(slot.Name(left), "") << "a texture of a registry gone has no name";
    EXPECT_EQ(renderer.Live(), 1u) << "the renderer's own record of it stays its own";
    EXPECT_EQ(slot.Live(), 1u);
    slot.Destroy(memory);
    EXPECT_EQ(slot.Live(), 0u);
}

TEST(TextureSlot, RemovingARegistryNotInForceChangesNothing) {
    hostsim::TextureSlot slot;
    CountingBackend first;
    CountingBackend second;
    hostsim::TextureRegistry older(first.Backend());
    hostsim::TextureRegistry newer(second.Backend());
    slot.Install(older);
    slot.Install(newer);
    slot.Remove(older);
    void* texture = slot.Create(kPixel, 1, 1, "x.png");
    EXPECT_EQ(newer.Live(), 1u) << "removing a registry replaced already took the one in force";
    slot.Destroy(texture);
    EXPECT_EQ(second.freed, std::vector<void*>{texture});
    slot.Remove(newer);
}

}  // namespace
