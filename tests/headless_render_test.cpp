// The headless renderer: Mesa's EGL surfaceless context, Dear ImGui's OpenGL3 backend drawing the
// host's frames offscreen, the GL texture backend for pictures, PNG files and the contact sheet.
// The project installs Mesa, so a machine where EGL cannot be set up fails these tests.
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
#include "sdk/SimGame.h"

namespace {

using hostsim::HeadlessRenderer;
using hostsim::SimGame;

constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct Rgb {
    int r, g, b;
};

std::string ToString(const Rgb& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

Rgb PixelAt(const std::vector<unsigned char>& rgba, int width, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return Rgb{rgba[i], rgba[i + 1], rgba[i + 2]};
}

::testing::AssertionResult Near(const Rgb& actual, const Rgb& expected, int tolerance) {
    const bool near = std::abs(actual.r - expected.r) <= tolerance &&
                      std::abs(actual.g - expected.g) <= tolerance &&
                      std::abs(actual.b - expected.b) <= tolerance;
    if (near) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "pixel " << ToString(actual) << ", expected "
                                         << ToString(expected) << " +- " << tolerance;
}

// Pixels in [x0, x1) x [y0, y1) brighter than `threshold` in every channel.
int BrightPixels(const std::vector<unsigned char>& rgba, int width, int x0, int y0, int x1, int y1,
                 int threshold) {
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const Rgb c = PixelAt(rgba, width, x, y);
            if (c.r > threshold && c.g > threshold && c.b > threshold) {
                ++count;
            }
        }
    }
    return count;
}

class HeadlessRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = std::make_unique<hostsim::Host>(kWidth, kHeight);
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

    const std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) / "headless_scene.png";
    std::string error;
    EXPECT_TRUE(hostsim::WritePng(file, pixels.data(), kWidth, kHeight, &error)) << error;
    std::printf("rendered frame: %s\n", file.c_str());
}

// The status line's text comes out of the font atlas the renderer uploaded; the host's own
// stand-in TexID comes back when the renderer goes.
TEST_F(HeadlessRenderTest, FontAtlasIsUploadedAndHandedBack) {
    ImTextureID uploaded = nullptr;
    {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(host->Context());
        uploaded = ImGui::GetIO().Fonts->TexID;
        ImGui::SetCurrentContext(previous);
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
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(host->Context());
    const ImTextureID restored = ImGui::GetIO().Fonts->TexID;
    const bool backendGone = ImGui::GetIO().BackendRendererUserData == nullptr;
    ImGui::SetCurrentContext(previous);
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
        std::thread maker([&] { texture = SimGame::Get().CreateTexture(rgba, 2, 2, "probe.png"); });
        maker.join();
    } else {
        texture = SimGame::Get().CreateTexture(rgba, 2, 2, "probe.png");
    }
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(renderer->OwnsTexture(texture));
    EXPECT_EQ(SimGame::Get().TextureName(texture), "probe.png");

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

    SimGame::Get().DestroyTexture(texture);
    EXPECT_FALSE(renderer->OwnsTexture(texture));
    EXPECT_EQ(SimGame::Get().LiveTextures(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Threads, HeadlessTextureTest,
                         ::testing::Values(MadeOn::ThisThread, MadeOn::AnotherThread),
                         [](const ::testing::TestParamInfo<MadeOn>& param) {
                             return param.param == MadeOn::ThisThread ? "ThisThread"
                                                                      : "AnotherThread";
                         });

// Create, with the reason in *error when it fails.
std::unique_ptr<HeadlessRenderer> CreateOrSay(hostsim::Host& host, int width, int height,
                                              std::string* error) {
    auto created = HeadlessRenderer::Create(host, width, height);
    if (!created) {
        *error = created.Why();
        return nullptr;
    }
    return std::move(created.Value());
}

TEST_F(HeadlessRenderTest, OnlyOneRendererAtATime) {
    hostsim::Host other(kWidth, kHeight);
    std::string error;
    EXPECT_EQ(CreateOrSay(other, kWidth, kHeight, &error), nullptr);
    EXPECT_NE(error.find("only one"), std::string::npos) << error;

    // Once the first is gone the slot, the EGL display and the host's backend slot are free.
    renderer.reset();
    error.clear();
    renderer = CreateOrSay(*host, kWidth, kHeight, &error);
    ASSERT_NE(renderer, nullptr) << error;
    host->SetSceneShown(true);
    host->DrawFrame();
    renderer->Render(ImVec4(1.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_TRUE(Near(PixelAt(renderer->ReadPixels(), kWidth, 2, 0), Rgb{70, 110, 170}, 3));
}

// Pictures made before the renderer exists belong to another backend: it refuses to start.
TEST(HeadlessRendererCreate, RefusesWhilePicturesOfAnotherBackendLive) {
    hostsim::Host host(kWidth, kHeight);
    const unsigned char pixel[] = {1, 2, 3, 4};
    void* early = SimGame::Get().CreateTexture(pixel, 1, 1, "early.png");
    std::string error;
    EXPECT_EQ(CreateOrSay(host, kWidth, kHeight, &error), nullptr);
    EXPECT_NE(error.find("before loading modules"), std::string::npos) << error;
    SimGame::Get().DestroyTexture(early);

    error.clear();
    auto renderer = CreateOrSay(host, kWidth, kHeight, &error);
    EXPECT_NE(renderer, nullptr) << error;
}

TEST(HeadlessRendererCreate, RefusesAnEmptyFramebuffer) {
    hostsim::Host host(kWidth, kHeight);
    const std::array<std::array<int, 2>, 3> sizes = {{{0, 200}, {320, 0}, {-1, -1}}};
    for (const auto& size : sizes) {
        std::string error;
        EXPECT_EQ(CreateOrSay(host, size[0], size[1], &error), nullptr);
        EXPECT_NE(error.find("size"), std::string::npos) << error;
    }
}

// After the renderer goes, pictures are memory textures again; one of its textures still alive
// then (a module not unloaded first) is dropped safely rather than deleted as a memory texture.
TEST(HeadlessRendererCreate, DestroyingRestoresTheDefaultTextureBackend) {
    hostsim::Host host(kWidth, kHeight);
    std::string error;
    auto renderer = CreateOrSay(host, kWidth, kHeight, &error);
    ASSERT_NE(renderer, nullptr) << error;
    const unsigned char pixel[] = {10, 20, 30, 40};

    void* gl = SimGame::Get().CreateTexture(pixel, 1, 1, "gl.png");
    ASSERT_TRUE(renderer->OwnsTexture(gl));
    SimGame::Get().DestroyTexture(gl);
    renderer.reset();
    void* memory = SimGame::Get().CreateTexture(pixel, 1, 1, "memory.png");
    ASSERT_NE(memory, nullptr);
    const auto* texture = static_cast<hostsim::MemoryTexture*>(memory);
    EXPECT_EQ(texture->width, 1);
    EXPECT_EQ(texture->rgba, std::vector<unsigned char>(pixel, pixel + 4));
    SimGame::Get().DestroyTexture(memory);

    renderer = CreateOrSay(host, kWidth, kHeight, &error);
    ASSERT_NE(renderer, nullptr) << error;
    void* stale = SimGame::Get().CreateTexture(pixel, 1, 1, "stale.png");
    renderer.reset();
    memory = SimGame::Get().CreateTexture(pixel, 1, 1, "memory.png");
    EXPECT_EQ(static_cast<hostsim::MemoryTexture*>(memory)->rgba,
              std::vector<unsigned char>(pixel, pixel + 4));
    SimGame::Get().DestroyTexture(stale);
    SimGame::Get().DestroyTexture(memory);
    EXPECT_EQ(SimGame::Get().LiveTextures(), 0u);
}

TEST(WritePng, RoundTripsEveryChannel) {
    constexpr int w = 17;  // Odd sizes: no row padding may creep in.
    constexpr int h = 5;
    std::vector<unsigned char> rgba(w * h * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        rgba[i] = static_cast<unsigned char>(i * 37 + 11);
    }
    const std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) / "roundtrip.png";
    std::string error;
    ASSERT_TRUE(hostsim::WritePng(file, rgba.data(), w, h, &error)) << error;

    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* loaded = stbi_load(file.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(loaded, nullptr) << stbi_failure_reason();
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
    EXPECT_EQ(channels, 4);
    EXPECT_EQ(std::vector<unsigned char>(loaded, loaded + rgba.size()), rgba);
    stbi_image_free(loaded);
    std::filesystem::remove(file);
}

TEST(WritePng, FailureNamesTheFile) {
    const unsigned char pixel[] = {0, 0, 0, 255};
    const std::filesystem::path missingDir =
        std::filesystem::path(::testing::TempDir()) / "no-such-dir-for-png" / "x.png";
    struct Case {
        const char* what;
        std::filesystem::path path;
        const unsigned char* rgba;
        int width, height;
    };
    const Case cases[] = {
        {"missing folder", missingDir, pixel, 1, 1},
        {"no pixels", std::filesystem::path(::testing::TempDir()) / "none.png", nullptr, 1, 1},
        {"zero size", std::filesystem::path(::testing::TempDir()) / "none.png", pixel, 0, 1},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(hostsim::WritePng(c.path, c.rgba, c.width, c.height, &error)) << c.what;
        EXPECT_NE(error.find(c.path.string()), std::string::npos) << c.what << ": " << error;
    }
}

hostsim::SheetEntry Solid(const std::string& name, int w, int h, Rgb c, int alpha = 255) {
    hostsim::SheetEntry entry{name, std::vector<unsigned char>(w * h * 4), w, h};
    for (int i = 0; i < w * h; ++i) {
        entry.rgba[i * 4 + 0] = static_cast<unsigned char>(c.r);
        entry.rgba[i * 4 + 1] = static_cast<unsigned char>(c.g);
        entry.rgba[i * 4 + 2] = static_cast<unsigned char>(c.b);
        entry.rgba[i * 4 + 3] = static_cast<unsigned char>(alpha);
    }
    return entry;
}

const Rgb kBackground{hostsim::kSheetBackground[0], hostsim::kSheetBackground[1],
                      hostsim::kSheetBackground[2]};

TEST(ContactSheet, GridOfThumbnailsWithNames) {
    // 90 x 60 shrinks to 30 x 20; cells are 30 wide, 20 + 4 + 24 tall, 8 apart.
    hostsim::SheetEntry stripes = Solid("stripes", 90, 60, {0, 0, 0});
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 90; ++x) {
            // Columns 0, 3, 6, ... white: a third of every 3 x 3 block.
            const unsigned char v = x % 3 == 0 ? 255 : 0;
            for (int c = 0; c < 3; ++c) {
                stripes.rgba[(y * 90 + x) * 4 + c] = v;
            }
        }
    }
    const std::vector<hostsim::SheetEntry> entries = {
        Solid("red", 90, 60, {200, 40, 40}),
        Solid("clear", 90, 60, {0, 255, 0}, 0),
        stripes,
    };
    int width = 0;
    int height = 0;
    const std::vector<unsigned char> sheet = hostsim::MakeContactSheet(entries, 2, &width, &height);
    EXPECT_EQ(width, 8 + 2 * (30 + 8));
    EXPECT_EQ(height, 8 + 2 * (20 + 4 + 24 + 8));
    ASSERT_EQ(sheet.size(), static_cast<std::size_t>(width) * height * 4);

    struct Cell {
        const char* what;
        int x, y;  // Top-left corner of the cell.
        Rgb thumbnail;
        bool labelled;
    };
    const Cell cells[] = {
        {"solid red", 8, 8, {200, 40, 40}, true},
        {"transparent shows the background", 46, 8, kBackground, true},
        {"stripes average to a third", 8, 64, {85, 85, 85}, true},
        {"no fourth entry", 46, 64, kBackground, false},
    };
    for (const Cell& cell : cells) {
        EXPECT_TRUE(Near(PixelAt(sheet, width, cell.x + 15, cell.y + 10), cell.thumbnail, 1))
            << cell.what;
        const int labelPixels =
            BrightPixels(sheet, width, cell.x, cell.y + 24, cell.x + 30, cell.y + 48, 200);
        if (cell.labelled) {
            EXPECT_GT(labelPixels, 10) << cell.what;
        } else {
            EXPECT_EQ(labelPixels, 0) << cell.what;
        }
    }
    // Margins stay background.
    EXPECT_TRUE(Near(PixelAt(sheet, width, 2, 2), kBackground, 0));
    EXPECT_TRUE(Near(PixelAt(sheet, width, 41, 30), kBackground, 0));
}

// Every character of a long name is drawn, not just those that fit a small vertex buffer.
TEST(ContactSheet, LongNamesAreDrawnToTheLastCharacter) {
    const std::string name(24, '8');
    const std::vector<hostsim::SheetEntry> entries = {Solid(name, 1200, 30, {0, 0, 0})};
    int width = 0;
    int height = 0;
    const std::vector<unsigned char> sheet = hostsim::MakeContactSheet(entries, 1, &width, &height);
    char eight[] = "8";
    const int advance = stb_easy_font_width(eight) * 2;  // The default text scale.
    ASSERT_LE(8 + advance * static_cast<int>(name.size()), width);
    const int labelTop = 8 + 10 + 4;
    const int first = BrightPixels(sheet, width, 8, labelTop, 8 + advance, labelTop + 24, 200);
    ASSERT_GT(first, 20);
    for (int i = 1; i < static_cast<int>(name.size()); ++i) {
        const int x = 8 + i * advance;
        EXPECT_EQ(BrightPixels(sheet, width, x, labelTop, x + advance, labelTop + 24, 200), first)
            << "character " << i;
    }
}

TEST(ContactSheet, SizeFollowsColumnsAndEntries) {
    struct Case {
        int entries, columns, width, height;
    };
    // 30 x 30 shrinks to 10 x 10; a cell is 10 wide and 10 + 4 + 24 tall.
    const Case cases[] = {
        {0, 3, 0, 0},
        {1, 3, 8 + 18, 8 + 46},
        {3, 1, 8 + 18, 8 + 3 * 46},
        {3, 5, 8 + 3 * 18, 8 + 46},
        {4, 3, 8 + 3 * 18, 8 + 2 * 46},
        {2, 0, 8 + 18, 8 + 2 * 46},
    };
    for (const Case& c : cases) {
        const std::vector<hostsim::SheetEntry> entries(c.entries,
                                                       Solid("a", 30, 30, {255, 255, 255}));
        int width = -1;
        int height = -1;
        const auto sheet = hostsim::MakeContactSheet(entries, c.columns, &width, &height);
        EXPECT_EQ(width, c.width) << c.entries << " entries, " << c.columns << " columns";
        EXPECT_EQ(height, c.height) << c.entries << " entries, " << c.columns << " columns";
        EXPECT_EQ(sheet.size(), static_cast<std::size_t>(width) * height * 4);
    }
}

}  // namespace
