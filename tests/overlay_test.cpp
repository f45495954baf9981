// The overlay window and the turned arrow, read back from the draw data of real frames.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>

#include "InputCompass/InputCompass.h"
#include "bakkesmod/wrappers/ImageWrapper.h"
#include "host/ImGuiContextScope.h"
#include "outputs/FrameDump.h"
#include "support/TestSupport.h"

namespace {

using hostsim::DumpedDraw;
using hostsim::DumpedFrame;
using hostsim::DumpedWindow;

struct Box {
    float minX, minY, maxX, maxY;
};

Box Bounds(const DumpedDraw& draw) {
    Box box{1e9f, 1e9f, -1e9f, -1e9f};
    for (const ImDrawVert& v : draw.vertices) {
        box.minX = std::min(box.minX, v.pos.x);
        box.minY = std::min(box.minY, v.pos.y);
        box.maxX = std::max(box.maxX, v.pos.x);
        box.maxY = std::max(box.maxY, v.pos.y);
    }
    return box;
}

const DumpedDraw* DrawWith(const DumpedWindow& window, const std::string& texture) {
    for (const DumpedDraw& draw : window.draws) {
        if (draw.textureName == texture) {
            return &draw;
        }
    }
    return nullptr;
}

class OverlayTest : public testsupport::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        int w = 0;
        int h = 0;
        int n = 0;
        const std::string path = std::string(TEST_DATA_DIR) + "/InputCompass/OctaneHitbox.png";
        ASSERT_NE(stbi_info(path.c_str(), &w, &h, &n), 0) << "the shipped car picture " << path;
        hitboxW = static_cast<float>(w);
        hitboxH = static_cast<float>(h);
        current.emplace(host->Context());
    }
    void TearDown() override {
        current.reset();
        HostFixture::TearDown();
    }
    DumpedFrame Frame(float pitch, float yaw) {
        Loop().Post(hostsim::SetStick{pitch, yaw});
        host->RunFrame();
        return hostsim::CaptureFrame(*host);
    }
    float hitboxW = 0;
    float hitboxH = 0;
    // The host's context, current from SetUp to TearDown.
    std::optional<hostsim::ImGuiContextScope> current;
};

TEST_F(OverlayTest, DefaultGeometry) {
    OpenOverlay();
    struct Row {
        const char* stick;
        float pitch;
        float yaw;
        // Where the middle of the arrow's top edge lies from the arrow centre.
        float tipDx;
        float tipDy;
    };
    const Row rows[] = {{"right", 0.0f, 1.0f, 50.0f, 0.0f}, {"centred", 0.0f, 0.0f, 0.0f, -50.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stick);
        const DumpedFrame frame = Frame(row.pitch, row.yaw);
        const DumpedWindow* window = hostsim::FindWindow(frame, "InputCompass");
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->pos.x, 50.0f);
        EXPECT_EQ(window->pos.y, 50.0f);
        EXPECT_EQ(window->size.x, 345.0f);
        EXPECT_EQ(window->size.y, 520.0f);
        const ImVec2 contentStart(window->pos.x + ImGui::GetStyle().WindowPadding.x,
                                  window->pos.y + ImGui::GetStyle().WindowPadding.y);

        const DumpedDraw* car = DrawWith(*window, "OctaneHitbox.png");
        ASSERT_NE(car, nullptr);
        const Box carBox = Bounds(*car);
        EXPECT_EQ(carBox.minX, contentStart.x + 20.0f);
        EXPECT_EQ(carBox.minY, contentStart.y + 20.0f);
        EXPECT_EQ(carBox.maxX - carBox.minX, hitboxW) << "drawn at its file size";
        EXPECT_EQ(carBox.maxY - carBox.minY, hitboxH);
        for (const ImDrawVert& corner : car->vertices) {
            EXPECT_EQ(corner.col, IM_COL32_WHITE) << "the car picture is drawn opaque white";
            EXPECT_EQ(corner.uv.x, (corner.pos.x - carBox.minX) / hitboxW)
                << "car texture coordinates run (0, 0) to (1, 1), left to right";
            EXPECT_EQ(corner.uv.y, (corner.pos.y - carBox.minY) / hitboxH)
                << "car texture coordinates run (0, 0) to (1, 1), top to bottom";
        }
        const ImU32 background = ImGui::GetColorU32(ImGuiCol_WindowBg);
        for (const DumpedDraw& draw : window->draws) {
            for (const ImDrawVert& vertex : draw.vertices) {
                EXPECT_NE(vertex.col, background) << "the overlay draws no background fill";
            }
        }

        const DumpedDraw* arrow = DrawWith(*window, "red-up-arrow.png");
        ASSERT_NE(arrow, nullptr);
        ASSERT_EQ(arrow->vertices.size(), 4u);
        ASSERT_EQ(arrow->indices.size(), 6u);
        const auto& v = arrow->vertices;
        const testsupport::ArrowPose pose = testsupport::PoseOf(v);
        EXPECT_NEAR(pose.centreX, carBox.minX + 149.0f, 1e-3f);
        EXPECT_NEAR(pose.centreY, carBox.minY + 253.0f, 1e-3f);
        EXPECT_NEAR(std::hypot(v[1].pos.x - v[0].pos.x, v[1].pos.y - v[0].pos.y), 25.0f, 1e-3f);
        EXPECT_NEAR(std::hypot(v[3].pos.x - v[0].pos.x, v[3].pos.y - v[0].pos.y), 100.0f, 1e-3f);
        EXPECT_NEAR(pose.tipX, row.tipDx, 0.5f);
        EXPECT_NEAR(pose.tipY, row.tipDy, 0.5f);
        EXPECT_TRUE(frame.commands.empty());
    }
}

// The size is imposed every frame: dragging the resize grip lasts only while it is held.
TEST_F(OverlayTest, ResizeGripFollowsWhileHeldAndSizeReturnsOnRelease) {
    OpenOverlay();
    const auto size = [&] {
        return hostsim::FindWindow(hostsim::CaptureFrame(*host), "InputCompass")->size;
    };
    // The grip lies in the window's bottom-right corner.
    host->Input().mouseX = 50.0f + 345.0f - 3.0f;
    host->Input().mouseY = 50.0f + 520.0f - 3.0f;
    host->RunFrame();
    host->Input().mouseDown = true;
    host->RunFrame();
    host->Input().mouseX += 60.0f;
    host->Input().mouseY += 40.0f;
    host->RunFrame();
    const ImVec2 held = size();
    EXPECT_GT(held.x, 345.0f) << "the window follows the grip while it is held";
    EXPECT_GT(held.y, 520.0f) << "the window follows the grip while it is held";
    host->Input().mouseDown = false;
    host->RunFrame();
    EXPECT_EQ(size().x, 345.0f) << "the first frame after release is 345 wide again";
    EXPECT_EQ(size().y, 520.0f) << "the first frame after release is 520 high again";
}

// Each move goes to a place whose x and y differ, and both axes are compared, so that a picture
// placed from the wrong axis of the window or the arrow setting shows.
TEST_F(OverlayTest, SettingsMoveWindowOrArrow) {
    OpenOverlay();
    struct Row {
        const char* what;
        float overlayX, overlayY;
        float arrowX, arrowY;
    };
    const Row rows[] = {
        {"defaults", 50.0f, 50.0f, 149.0f, 253.0f},
        {"window moved", 300.0f, 120.0f, 149.0f, 253.0f},
        {"window moved up and left of its default", 17.0f, 3.0f, 149.0f, 253.0f},
        {"arrow moved", 300.0f, 120.0f, 100.0f, 180.0f},
        {"arrow moved, axes swapped", 120.0f, 300.0f, 180.0f, 100.0f},
    };
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Plugin().overlayX = row.overlayX;
        Plugin().overlayY = row.overlayY;
        Plugin().arrowX = row.arrowX;
        Plugin().arrowY = row.arrowY;
        const DumpedFrame frame = Frame(-1.0f, 0.0f);
        const DumpedWindow* window = hostsim::FindWindow(frame, "InputCompass");
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->pos.x, row.overlayX) << "window's left edge at Overlay Location X";
        EXPECT_EQ(window->pos.y, row.overlayY) << "window's top edge at Overlay Location Y";

        // The car picture's corner: the content corner plus the 20-pixel inset, on each axis.
        const DumpedDraw* car = DrawWith(*window, "OctaneHitbox.png");
        ASSERT_NE(car, nullptr);
        const Box carBox = Bounds(*car);
        EXPECT_EQ(carBox.minX, row.overlayX + padding.x + 20.0f) << "car picture's left edge";
        EXPECT_EQ(carBox.minY, row.overlayY + padding.y + 20.0f) << "car picture's top edge";
        EXPECT_EQ(carBox.maxX - carBox.minX, hitboxW);
        EXPECT_EQ(carBox.maxY - carBox.minY, hitboxH);

        // The arrow's centre: the car picture's corner plus Arrow Location X and Y.
        const DumpedDraw* arrow = DrawWith(*window, "red-up-arrow.png");
        ASSERT_NE(arrow, nullptr);
        ASSERT_EQ(arrow->vertices.size(), 4u);
        const testsupport::ArrowPose pose = testsupport::PoseOf(arrow->vertices);
        EXPECT_NEAR(pose.centreX, row.overlayX + padding.x + 20.0f + row.arrowX, 1e-3f)
            << "arrow centre's x";
        EXPECT_NEAR(pose.centreY, row.overlayY + padding.y + 20.0f + row.arrowY, 1e-3f)
            << "arrow centre's y";
        EXPECT_NEAR(pose.tipX, 0.0f, 0.5f) << "stick up: the arrow points up";
        EXPECT_NEAR(pose.tipY, -50.0f, 0.5f);
    }
}

// A picture loaded without imguiLoad has no Dear ImGui texture: the plugin still draws its quad,
// at the picture's size, with a null texture (what a renderer shows for it is its own matter; the
// stand-in's GL renderer shows black). The plugin passes imguiLoad so that this never happens
// (PluginTest.PicturesAreLoadedForBothRenderers).
TEST_F(OverlayTest, APictureWithoutAnImGuiTextureIsDrawnWithANullTexture) {
    OpenOverlay();
    Plugin().hitboxImage = std::make_shared<ImageWrapper>(
        std::string(TEST_DATA_DIR) + "/InputCompass/OctaneHitbox.png", true, false);
    const DumpedFrame frame = Frame(0.0f, 0.0f);
    const DumpedWindow* window = hostsim::FindWindow(frame, "InputCompass");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(DrawWith(*window, "OctaneHitbox.png"), nullptr) << "the car picture has a texture";
    const DumpedDraw* car = nullptr;
    for (const DumpedDraw& draw : window->draws) {
        if (draw.texture == nullptr) {
            car = &draw;
        }
    }
    ASSERT_NE(car, nullptr) << "no draw with a null texture";
    const Box carBox = Bounds(*car);
    EXPECT_EQ(carBox.maxX - carBox.minX, hitboxW) << "still drawn at its file size";
    EXPECT_EQ(carBox.maxY - carBox.minY, hitboxH);
    EXPECT_NE(DrawWith(*window, "red-up-arrow.png"), nullptr) << "the arrow is drawn as before";
}

TEST_F(OverlayTest, SnapIsWrittenBackAndHeldWhileFrozen) {
    OpenOverlay();
    Plugin().freezeWithoutFlip = true;
    const DumpedFrame first = Frame(-1.0f, 0.05f);
    EXPECT_EQ(Plugin().capturedInput.Load().Yaw, 0.0f) << "snapped and stored";
    EXPECT_EQ(Plugin().capturedInput.Load().Pitch, -1.0f);

    Loop().Post(hostsim::SetFlip{false});
    const DumpedFrame frozen = Frame(0.7f, -0.6f);
    const auto arrow = [](const DumpedFrame& frame) {
        return DrawWith(*hostsim::FindWindow(frame, "InputCompass"), "red-up-arrow.png")->vertices;
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(arrow(frozen)[i].pos.x, arrow(first)[i].pos.x);
        EXPECT_EQ(arrow(frozen)[i].pos.y, arrow(first)[i].pos.y);
    }
}

// The tick is the record's only writer, which is what lets it take the sequence lock with plain
// stores: a frame that snaps keeps the snap in its own slot and leaves the record, and its count,
// as the tick stored them. A frame that stored a record of its own would race a tick storing on
// the game thread at the same moment, and could overwrite the newer input with its older snap.
TEST_F(OverlayTest, SnapLeavesTheTicksRecord) {
    OpenOverlay();
    Loop().Post(hostsim::SetStick{-1.0f, 0.05f});
    host->RunQueuedCallbacks();
    host->FireTick();
    const std::uint64_t stored = Plugin().capturedInput.Read().version;
    host->DrawFrame();
    const auto seen = Plugin().capturedInput.Read();
    EXPECT_EQ(seen.input.Yaw, 0.0f) << "the frame snapped the stick";
    EXPECT_EQ(seen.input.Pitch, -1.0f);
    EXPECT_EQ(seen.version, stored) << "the frame stored a record of its own: only the tick may";
}

TEST_F(OverlayTest, ToggleRules) {
    OpenOverlay();
    host->RunFrame();
    EXPECT_TRUE(host->FrameCommands().empty()) << "open: nothing sent";

    // The host marks the window closed yet draws it once more: exactly one command.
    module->Window()->OnClose();
    module->windowOpen = true;
    host->RunFrame();
    ASSERT_EQ(host->FrameCommands().size(), 1u);
    EXPECT_EQ(host->FrameCommands()[0].text, "togglemenu InputCompass");
    EXPECT_FALSE(module->windowOpen) << "the host answered by closing";
    host->RunFrame();
    EXPECT_TRUE(host->FrameCommands().empty());

    // A frame in which Begin answers no sends nothing, even with the window marked closed. A
    // style alpha of 0 is one way a host hides every window: Begin then skips the window.
    host->RunQueuedCallbacks();
    ImGui::NewFrame();
    ImGui::GetStyle().Alpha = 0.0f;
    module->Window()->SetImGuiContext(reinterpret_cast<std::uintptr_t>(host->Context()));
    module->Window()->Render();
    ImGui::Render();
    ImGui::GetStyle().Alpha = 1.0f;
    EXPECT_FALSE(Plugin().windowOpen);
    EXPECT_TRUE(host->FrameCommands().empty());
    EXPECT_EQ(hostsim::FindWindow(hostsim::CaptureFrame(*host), "InputCompass"), nullptr)
        << "nothing of the window drawn";
}

}  // namespace
