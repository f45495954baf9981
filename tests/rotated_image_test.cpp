// DrawRotatedImage one call at a time, against the host's own Dear ImGui (no host, no module): the
// quad's corners and texture coordinates, the texture switch for the quad alone, and a zero size.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <numbers>

#include "InputCompass/InputCompass.h"
#include "era/DrawListEra.h"
#include "support/TestSupport.h"

namespace {

// Checks the raw geometry that DrawRotatedImage appends to a draw list, without rendering
// anything. Each test gets a bare context with a frame and a window open, and keeps that window's
// draw list for its whole body. Draw makes one call, expects exactly four new vertices and six new
// indices, and hands back a copy for the test to compare.
class RotatedQuad : public ::testing::Test {
protected:
    void SetUp() override {
        context = testsupport::MakeBareContext();
        // Set before Begin, so the window's draw list starts on this texture and has it to return
        // to.
        ImGui::GetIO().Fonts->SetTexID(&fontStandIn);
        ImGui::NewFrame();
        ImGui::Begin("probe");
        list = ImGui::GetWindowDrawList();
    }
    void TearDown() override {
        ImGui::End();
        ImGui::EndFrame();
        ImGui::DestroyContext(context);
    }
    // The quad the last call added: its four vertices and six indices, rebased.
    struct Quad {
        ImDrawVert v[4];
        ImDrawIdx idx[6];
    };
    Quad Draw(float angle, float width = 20.0f, float height = 40.0f) {
        const int vtxBefore = list->VtxBuffer.Size;
        const int idxBefore = list->IdxBuffer.Size;
        inputcompass::DrawRotatedImage(&arrowStandIn, 100.0f, 200.0f, width, height, angle);
        EXPECT_EQ(list->VtxBuffer.Size - vtxBefore, 4);
        EXPECT_EQ(list->IdxBuffer.Size - idxBefore, 6);
        Quad quad{};
        for (int i = 0; i < 4; ++i) {
            // Copied out, because a later Draw can grow the buffer and move its storage, while a
            // test may hold two quads.
            quad.v[i] = list->VtxBuffer[vtxBefore + i];
        }
        for (int i = 0; i < 6; ++i) {
            quad.idx[i] =
                static_cast<ImDrawIdx>(list->IdxBuffer[idxBefore + i] - vtxBefore -
                                       static_cast<int>(list->CmdBuffer.back().VtxOffset));
        }
        return quad;
    }

    ImGuiContext* context = nullptr;
    ImDrawList* list = nullptr;
    // Only the addresses of these two matter: they serve as distinct texture ids.
    int fontStandIn = 0;
    int arrowStandIn = 0;
};

struct Corner {
    float x;
    float y;
    float u;
    float v;
};

TEST_F(RotatedQuad, CornersAndTextureCoordinates) {
    constexpr float kQuarter = std::numbers::pi_v<float> / 2.0f;
    struct Row {
        float angle;
        // Listed from the image's own top left, clockwise. With y pointing down, a quarter turn
        // takes an offset (x, y) to (-y, x): (-10, -20) becomes (20, -10), so corner 0 lands on
        // (120, 190).
        Corner corners[4];
    };
    // Centre (100, 200), 20 x 40. A quarter turn clockwise puts the top edge on the right.
    const Row rows[] = {
        {0.0f, {{90, 180, 0, 0}, {110, 180, 1, 0}, {110, 220, 1, 1}, {90, 220, 0, 1}}},
        {kQuarter, {{120, 190, 0, 0}, {120, 210, 1, 0}, {80, 210, 1, 1}, {80, 190, 0, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.angle);
        const Quad quad = Draw(row.angle);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(quad.v[i].pos.x, row.corners[i].x, 1e-4f) << "corner " << i;
            EXPECT_NEAR(quad.v[i].pos.y, row.corners[i].y, 1e-4f) << "corner " << i;
            EXPECT_EQ(quad.v[i].uv.x, row.corners[i].u);
            EXPECT_EQ(quad.v[i].uv.y, row.corners[i].v);
            EXPECT_EQ(quad.v[i].col, IM_COL32_WHITE);
        }
        // Two triangles sharing the diagonal from corner 0 to corner 2.
        const ImDrawIdx expected[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(quad.idx[i], expected[i]);
        }
        // The top centre ends where the quarter turn puts it.
        const float topX = (quad.v[0].pos.x + quad.v[1].pos.x) / 2.0f;
        const float topY = (quad.v[0].pos.y + quad.v[1].pos.y) / 2.0f;
        if (row.angle != 0.0f) {
            EXPECT_NEAR(topX, 120.0f, 1e-4f);
            EXPECT_NEAR(topY, 200.0f, 1e-4f);
        }
    }
}

TEST_F(RotatedQuad, SwitchesTextureForTheQuadOnly) {
    Draw(0.3f);
    // Guards the index below: restoring the window's texture leaves a newer command last, so the
    // quad's is the one before it.
    ASSERT_GE(list->CmdBuffer.Size, 2);
    const ImDrawCmd& quadCmd = list->CmdBuffer[list->CmdBuffer.Size - 2];
    EXPECT_EQ(quadCmd.TextureId, &arrowStandIn);
    // Six indices mean the command holds this quad and nothing else.
    EXPECT_EQ(quadCmd.ElemCount, 6u);
    EXPECT_EQ(testsupport::CurrentTexture(*list), &fontStandIn) << "back to the window's texture";
}

TEST_F(RotatedQuad, ZeroSizeIsStillAddedAndStyleAlphaIgnored) {
    ImGui::GetStyle().Alpha = 0.5f;
    const Quad flat = Draw(1.0f, 0.0f, 40.0f);
    const Quad empty = Draw(1.0f, 0.0f, 0.0f);
    for (int i = 0; i < 4; ++i) {
        // Exact comparison works here, since zero offsets stay zero at any angle and every corner
        // falls on the centre.
        EXPECT_EQ(empty.v[i].pos.x, 100.0f);
        EXPECT_EQ(empty.v[i].pos.y, 200.0f);
        EXPECT_EQ(flat.v[i].col, IM_COL32_WHITE) << "style alpha 0.5 leaves the arrow opaque";
    }
}

}  // namespace
