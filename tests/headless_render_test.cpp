// The headless renderer: Mesa's EGL surfaceless context, Dear ImGui's OpenGL3 backend drawing the
// host's frames offscreen, and the GL texture backend for pictures (PNG files and the contact
// sheet, which need no GL, are in png_sheet_test.cpp). The project installs Mesa, so a machine
// where EGL cannot be set up fails these tests.
#include <gtest/gtest.h>
#include <stb_easy_font.h>
#include <stb_image.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backends/egl_png/HeadlessRenderer.h"
#include "backends/egl_png/Snapshot.h"
#include "host/Host.h"
#include "host/ImGuiContextScope.h"
#include "pluginsdk/SimGame.h"
#include "support/Pixels.h"
#include "support/Succeeded.h"
#include "support/TestSupport.h"

namespace {

using hostsim::HeadlessRenderer;
using hostsim::SimGame;
using testsupport::BrightPixels;
using testsupport::Near;
using testsupport::PixelAt;
using testsupport::Rgb;

constexpr int kWidth = 320;
constexpr int kHeight = 200;

class HeadlessRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = std::make_unique<hostsim::Host>(testsupport::Parts(), kWidth, kHeight);
        host->SetStatusShown(false);
        auto created = HeadlessRenderer::Create(*host, kWidth, kHeight);
        ASSERT_TRUE(created) << "headless renderer unavailable: " << created.Why();
        renderer = std::move(created.Value());
        std::printf("headless renderer: %s\n", renderer->Description().c_str());
    }
    void TearDown() override {
        renderer.reset();
        host.reset();
    }

    std::unique_ptr<hostsim::Host> host;
    std::unique_ptr<HeadlessRenderer> renderer;
};

TEST_F(HeadlessRenderTest, RenderBeforeAnyFrameOnlyClears) {
    renderer->Render(ImVec4(1.0f, 0.0f, 1.0f, 1.0f));
    const std::vector<unsigned char> pixels = renderer->ReadPixels();
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            ASSERT_TRUE(Near(PixelAt(pixels, kWidth, x, y), Rgb{255, 0, 255}, 0))
                << "at " << x << ", " << y;
        }
    }
}

// The host's backdrop: sky at the top (the rows come back top-down), ground at the bottom.
TEST_F(HeadlessRenderTest, SceneBackdropHasSkyAboveGround) {
    host->SetSceneShown(true);
    host->DrawFrame();
    renderer->Render(ImVec4(1.0f, 0.0f, 1.0f, 1.0f));
    const std::vector<unsigned char> pixels = renderer->ReadPixels();
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kWidth) * kHeight * 4);

    struct Probe {
        const char* what;
        int x, y;
        Rgb expected;
    };
    // The field lines meet the bottom edge every 80 pixels from x = 0: probe between them.
    const Probe probes[] = {
        {"sky, top left", 2, 0, {70, 110, 170}},
        {"sky, top right", kWidth - 3, 0, {70, 110, 170}},
        {"sky, just above the horizon", 40, 86, {146, 181, 217}},
        {"ground, bottom left", 40, kHeight - 1, {48, 92, 52}},
        {"ground, bottom right", kWidth - 40, kHeight - 1, {48, 92, 52}},
    };
    for (const Probe& probe : probes) {
        EXPECT_TRUE(Near(PixelAt(pixels, kWidth, probe.x, probe.y), probe.expected, 3))
            << probe.what;
    }

    // The frame makes a PNG too (in a folder of the test's own, gone afterwards).
    const testsupport::TestDir dir("inputcompass-headless");
    EXPECT_TRUE(testsupport::Succeeded(
        hostsim::WritePng(dir / "scene.png", pixels.data(), kWidth, kHeight)));
}

// The status line's text comes out of the font atlas the renderer uploaded; the host's own
// stand-in TexID comes back when the renderer goes.
TEST_F(HeadlessRenderTest, FontAtlasIsUploadedAndHandedBack) {
    ImTextureID uploaded = nullptr;
    {
        const hostsim::ImGuiContextScope current(host->Context());
        uploaded = ImGui::GetIO().Fonts->TexID;
    }
    host->SetStatusShown(true);
    host->statusText = [] { return std::string("HEADLESS HEADLESS HEADLESS"); };
    host->DrawFrame();  // An auto-sized window stays hidden for its first frame.
    host->DrawFrame();
    renderer->Render(ImVec4(0.0f, 0.0f, 0.0f, 1.0f));
    const std::vector<unsigned char> pixels = renderer->ReadPixels();
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kWidth) * kHeight * 4);
    // The status window sits at the bottom left; its text is near white on a dark background.
    EXPECT_GT(BrightPixels(pixels, kWidth, 0, kHeight - 40, kWidth, kHeight, 200), 50);
    EXPECT_EQ(BrightPixels(pixels, kWidth, 0, 0, kWidth, kHeight - 40, 200), 0);

    renderer.reset();
    ImTextureID restored = nullptr;
    bool backendGone = false;
    {
        const hostsim::ImGuiContextScope current(host->Context());
        restored = ImGui::GetIO().Fonts->TexID;
        backendGone = ImGui::GetIO().BackendRendererUserData == nullptr;
    }
    EXPECT_NE(restored, uploaded);
    EXPECT_NE(restored, nullptr);
    EXPECT_TRUE(backendGone);
}

enum class MadeOn { ThisThread, AnotherThread };

class HeadlessTextureTest : public HeadlessRenderTest,
                            public ::testing::WithParamInterface<MadeOn> {};

// A 2 x 2 picture made through SimGame becomes a GL texture that the host's frame draws, with
// its first row at the top.
TEST_P(HeadlessTextureTest, PictureIsAGlTextureThatDraws) {
    const unsigned char rgba[] = {
        255, 0, 0,   255, /**/ 0,   255, 0,   255,  // top: red, green
        0,   0, 255, 255, /**/ 255, 255, 255, 255,  // bottom: blue, white
    };
    void* texture = nullptr;
    if (GetParam() == MadeOn::AnotherThread) {
        std::thread maker(
            [&] { texture = SimGame::Get().Textures().Create(rgba, 2, 2, "probe.png"); });
        maker.join();
    } else {
        texture = SimGame::Get().Textures().Create(rgba, 2, 2, "probe.png");
    }
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(renderer->OwnsTexture(texture));
    EXPECT_EQ(SimGame::Get().Textures().Name(texture), "probe.png");

    // Host-side windows are drawn inside the host's frame: draw the picture from there.
    host->hostWindows = [texture] {
        ImGui::GetForegroundDrawList()->AddImage(texture, ImVec2(20.0f, 20.0f),
                                                 ImVec2(120.0f, 120.0f));
    };
    host->DrawFrame();
    renderer->Render(ImVec4(0.0f, 0.0f, 0.0f, 1.0f));
    const std::vector<unsigned char> pixels = renderer->ReadPixels();
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kWidth) * kHeight * 4);

    struct Quadrant {
        const char* what;
        int x, y;
        Rgb expected;
    };
    const Quadrant quadrants[] = {
        {"top left", 40, 40, {255, 0, 0}},    {"top right", 99, 40, {0, 255, 0}},
        {"bottom left", 40, 99, {0, 0, 255}}, {"bottom right", 99, 99, {255, 255, 255}},
        {"outside", 150, 60, {0, 0, 0}},
    };
    for (const Quadrant& q : quadrants) {
        EXPECT_TRUE(Near(PixelAt(pixels, kWidth, q.x, q.y), q.expected, 3)) << q.what;
    }

    SimGame::Get().Textures().Destroy(texture);
    EXPECT_FALSE(renderer->OwnsTexture(texture));
    EXPECT_EQ(SimGame::Get().Textures().Live(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Threads, HeadlessTextureTest,
                         ::testing::Values(MadeOn::ThisThread, MadeOn::AnotherThread),
                         [](const ::testing::TestParamInfo<MadeOn>& param) {
                             return param.param == MadeOn::ThisThread ? "ThisThread"
                                                                      : "AnotherThread";
                         });

TEST_F(HeadlessRenderTest, OnlyOneRendererAtATime) {
    hostsim::Host other(testsupport::Parts(), kWidth, kHeight);
    const auto second = HeadlessRenderer::Create(other, kWidth, kHeight);
    EXPECT_FALSE(second);
    EXPECT_NE(second.Why().find("only one"), std::string::npos) << second.Why();

    // Once the first is gone the slot, the EGL display and the host's backend slot are free.
    renderer.reset();
    auto again = HeadlessRenderer::Create(*host, kWidth, kHeight);
    ASSERT_TRUE(again) << again.Why();
    renderer = std::move(again.Value());
    host->SetSceneShown(true);
    host->DrawFrame();
    renderer->Render(ImVec4(1.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_TRUE(Near(PixelAt(renderer->ReadPixels(), kWidth, 2, 0), Rgb{70, 110, 170}, 3));
}

// Pictures made before the renderer exists belong to another backend: it refuses to start.
TEST(HeadlessRendererCreate, RefusesWhilePicturesOfAnotherBackendLive) {
    hostsim::Host host(testsupport::Parts(), kWidth, kHeight);
    const unsigned char pixel[] = {1, 2, 3, 4};
    void* early = SimGame::Get().Textures().Create(pixel, 1, 1, "early.png");
    const auto refused = HeadlessRenderer::Create(host, kWidth, kHeight);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.Why().find("before loading modules"), std::string::npos) << refused.Why();
    SimGame::Get().Textures().Destroy(early);

    const auto renderer = HeadlessRenderer::Create(host, kWidth, kHeight);
    EXPECT_TRUE(renderer) << renderer.Why();
}

TEST(HeadlessRendererCreate, RefusesAnEmptyFramebuffer) {
    hostsim::Host host(testsupport::Parts(), kWidth, kHeight);
    const std::array<std::array<int, 2>, 3> sizes = {{{0, 200}, {320, 0}, {-1, -1}}};
    for (const auto& size : sizes) {
        const auto refused = HeadlessRenderer::Create(host, size[0], size[1]);
        EXPECT_FALSE(refused);
        EXPECT_NE(refused.Why().find("size"), std::string::npos) << refused.Why();
    }
}

// After the renderer goes, pictures are memory textures again; one of its textures still alive
// then (a module not unloaded first) is dropped safely rather than deleted as a memory texture.
TEST(HeadlessRendererCreate, DestroyingRestoresTheDefaultTextureBackend) {
    hostsim::Host host(testsupport::Parts(), kWidth, kHeight);
    auto created = HeadlessRenderer::Create(host, kWidth, kHeight);
    ASSERT_TRUE(created) << created.Why();
    auto renderer = std::move(created.Value());
    const unsigned char pixel[] = {10, 20, 30, 40};

    void* gl = SimGame::Get().Textures().Create(pixel, 1, 1, "gl.png");
    ASSERT_TRUE(renderer->OwnsTexture(gl));
    SimGame::Get().Textures().Destroy(gl);
    renderer.reset();
    void* memory = SimGame::Get().Textures().Create(pixel, 1, 1, "memory.png");
    ASSERT_NE(memory, nullptr);
    const auto* texture = static_cast<hostsim::MemoryTexture*>(memory);
    EXPECT_EQ(texture->width, 1);
    EXPECT_EQ(texture->rgba, std::vector<unsigned char>(pixel, pixel + 4));
    SimGame::Get().Textures().Destroy(memory);

    created = HeadlessRenderer::Create(host, kWidth, kHeight);
    ASSERT_TRUE(created) << created.Why();
    renderer = std::move(created.Value());
    void* stale = SimGame::Get().Textures().Create(pixel, 1, 1, "stale.png");
    renderer.reset();
    memory = SimGame::Get().Textures().Create(pixel, 1, 1, "memory.png");
    EXPECT_EQ(static_cast<hostsim::MemoryTexture*>(memory)->rgba,
              std::vector<unsigned char>(pixel, pixel + 4));
    SimGame::Get().Textures().Destroy(stale);
    SimGame::Get().Textures().Destroy(memory);
    EXPECT_EQ(SimGame::Get().Textures().Live(), 0u);
}

}  // namespace
