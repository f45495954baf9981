// Inputs a long session can throw at the plugin: stick values no controller should give, broken
// pictures, placements far off the screen. None may crash or poison later frames.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image_write.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "InputCompass/InputCompass.h"
#include "bakkesmod/wrappers/ImageWrapper.h"
#include "outputs/FrameDump.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Drives the plugin through a simulated host with inputs that should never come and checks what
// the next frames draw. Each test opens the overlay, changes the stick, the picture file or the
// overlay position, and runs a frame. The stick and picture tests read the arrow back through the
// fixture, which dumps the frame and measures the arrow's corners; the placement test reads the
// dumped window itself. The rows of a test share one running plugin, so a row that leaves bad
// state behind also shows up in the rows after it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

enum class Points { Up, Right, Down, Left, DownLeft };

class HardInput : public testsupport::HostFixture {
protected:
    // The arrow of the last frame: whether all its corners are finite, and where its tip points.
    struct Arrow {
        // The defaults stand when no arrow is found. A tip at 0, 0 matches no direction in
        // PointsAt, so only this flag would pass by itself.
        bool finite = true;
        float tipX = 0;
        float tipY = 0;
    };
    Arrow LastArrow() {
        const hostsim::DumpedFrame frame = hostsim::CaptureFrame(*host);
        const hostsim::DumpedWindow* window = hostsim::FindWindow(frame, "InputCompass");
        Arrow arrow;
        if (window == nullptr) {
            // A fatal ASSERT needs a function returning void, so this records the failure and
            // returns the default arrow; the calling test goes on.
            ADD_FAILURE() << "no overlay drawn";
            return arrow;
        }
        for (const hostsim::DumpedDraw& draw : window->draws) {
            // The window holds other draws too. The arrow is the one with this texture drawn as a
            // single quad, and the first match is taken.
            if (draw.textureName != "red-up-arrow.png" || draw.vertices.size() != 4) {
                continue;
            }
            const testsupport::ArrowPose pose = testsupport::PoseOf(draw.vertices);
            arrow.finite = pose.finite;
            arrow.tipX = pose.tipX;
            arrow.tipY = pose.tipY;
            return arrow;
        }
        ADD_FAILURE() << "no arrow drawn";
        return arrow;
    }
    // Compares the tip with a point 50 pixels from the origin of the pose, within 1 pixel on each
    // axis. Screen y grows downwards, so up is 0, -50. A NaN tip makes each comparison false and
    // so matches nothing.
    static bool PointsAt(const Arrow& arrow, Points points) {
        const float d = 50.0f;
        const float e = 1.0f;
        // A diagonal tip splits the 50 pixels evenly: 50 / 1.414 is about 35.36, so down and left
        // is near -35.36, 35.36.
        const float diag = d / std::sqrt(2.0f);
        switch (points) {
            case Points::Up:
                return std::abs(arrow.tipX) < e && std::abs(arrow.tipY + d) < e;
            case Points::Right:
                return std::abs(arrow.tipX - d) < e && std::abs(arrow.tipY) < e;
            case Points::Down:
                return std::abs(arrow.tipX) < e && std::abs(arrow.tipY - d) < e;
            case Points::Left:
                return std::abs(arrow.tipX + d) < e && std::abs(arrow.tipY) < e;
            case Points::DownLeft:
                return std::abs(arrow.tipX + diag) < e && std::abs(arrow.tipY - diag) < e;
        }
        return false;
    }
};

TEST_F(HardInput, StickValuesNoControllerGives) {
    struct Row {
        const char* name;
        float v;
        float h;
        Points points;
    };
    // Positive vertical points down and positive horizontal points right. A NaN counts as zero on
    // its own axis, so NaN with 1 points right and NaN on both gives the centred arrow, up. The
    // huge pair has equal magnitudes just under the float maximum, so it must stay an exact
    // diagonal.
    const Row rows[] = {
        {"NaN vertical", kNaN, 1.0f, Points::Right},
        {"NaN both", kNaN, kNaN, Points::Up},
        {"NaN horizontal", 1.0f, -kNaN, Points::Down},
        {"+inf vertical", kInf, 0.0f, Points::Down},
        {"-inf vertical", -kInf, 0.3f, Points::Up},
        {"+inf horizontal", 0.2f, kInf, Points::Right},
        {"huge", 3e38f, -3e38f, Points::DownLeft},
        {"denormal", std::numeric_limits<float>::denorm_min(), 0.0f, Points::Down},
        {"negative zeros", -0.0f, -0.0f, Points::Up},
    };
    OpenOverlay();
    // Frozen, the bad record stays captured frame after frame: it must keep drawing the same.
    Plugin().freezeWithoutFlip = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Loop().Post(hostsim::SetFlip{true});
        Loop().Post(hostsim::SetStick{row.v, row.h});
        host->RunFrame();
        Arrow arrow = LastArrow();
        EXPECT_TRUE(arrow.finite);
        EXPECT_TRUE(PointsAt(arrow, row.points)) << arrow.tipX << ", " << arrow.tipY;

        Loop().Post(hostsim::SetFlip{false});
        // Down and right is expected by no row, so if this sample were captured despite the
        // freeze, the check below would fail.
        Loop().Post(hostsim::SetStick{0.5f, 0.5f});
        host->RunFrame();
        arrow = LastArrow();
        EXPECT_TRUE(arrow.finite && PointsAt(arrow, row.points)) << "held while frozen";

        // A good sample afterwards draws as if nothing had happened.
        Loop().Post(hostsim::SetFlip{true});
        // No row expects left either, so an arrow left over from the bad sample cannot pass here.
        Loop().Post(hostsim::SetStick{0.0f, -1.0f});
        host->RunFrame();
        EXPECT_TRUE(PointsAt(LastArrow(), Points::Left));
    }
}

TEST_F(HardInput, BrokenPictures) {
    const testsupport::TestDir pictures("inputcompass-pictures");
    const fs::path& root = pictures.Path();
    // The parent folder is made each time because the loop deletes the whole root. The stream is a
    // temporary, closed at the end of its statement, so the bytes are on disk before the plugin
    // loads them.
    const auto write = [](const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    };
    // Encodes an opaque white picture in memory; the callback appends each chunk the writer hands
    // over to the string.
    const auto png = [](int w, int h) {
        std::vector<unsigned char> pixels(static_cast<std::size_t>(w * h * 4), 255);
        std::string bytes;
        stbi_write_png_to_func(
            [](void* out, void* data, int size) {
                static_cast<std::string*>(out)->append(static_cast<const char*>(data),
                                                       static_cast<std::size_t>(size));
            },
            &bytes, w, h, 4, pixels.data(), w * 4);
        return bytes;
    };
    std::string zeroWide = png(2, 2);
    // IHDR's width field, big-endian at byte 16.
    zeroWide[16] = zeroWide[17] = zeroWide[18] = zeroWide[19] = 0;

    struct Row {
        const char* name;
        // Content of OctaneHitbox.png; null for no file at all.
        const char* kind;
        float width;
        float height;
        // Whether the log must name the picture's full path after loading.
        bool reported;
    };
    const Row rows[] = {
        {"missing data folder", nullptr, 0, 0, true},
        {"truncated", "truncated", 0, 0, true},
        {"not a PNG", "text", 0, 0, true},
        {"0 x 0", "zero", 0, 0, true},
        {"1 x 1", "one", 1, 1, false},
    };
    OpenOverlay();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, the picture of the row before would still be there.
        fs::remove_all(root);
        // The absent folder is never created, so the missing row tests a data folder that does not
        // exist, not just a missing file.
        const fs::path folder = row.kind == nullptr ? root / "absent" : root;
        const fs::path picture = root / "InputCompass" / "OctaneHitbox.png";
        if (row.kind != nullptr) {
            const std::string kind = row.kind;
            // The first 60 bytes hold the 8-byte signature and the 25-byte header chunk, so the
            // size still reads as 40 x 40 while the image data breaks off.
            write(picture, kind == "truncated" ? png(40, 40).substr(0, 60)
                           : kind == "text"    ? std::string("this is not a picture\n")
                           : kind == "zero"    ? zeroWide
                                               : png(1, 1));
        }
        Game().Runtime().SetDataFolder(folder);
        // The broken rows share one path, so a line left from the row before would make the 1 x 1
        // picture look reported.
        host->ClearLog();
        // Loads again on the plugin already running, after the folder is set, so that hitboxImage
        // comes from this row's file.
        module->Plugin().onLoad();
        const Vector2F size = Plugin().hitboxImage->GetSizeF();
        EXPECT_EQ(size.X, row.width);
        EXPECT_EQ(size.Y, row.height);
        bool reported = false;
        for (const std::string& line : host->Log()) {
            reported =
                reported || line.find((folder / "InputCompass" / "OctaneHitbox.png").string()) !=
                                std::string::npos;
        }
        EXPECT_EQ(reported, row.reported);
        // The frame still draws: the picture at its size, the arrow over it.
        host->RunFrame();
        EXPECT_TRUE(LastArrow().finite);
    }
}

TEST_F(HardInput, PlacementFarOffScreen) {
    OpenOverlay();
    struct Row {
        float x;
        float y;
        // Dear ImGui snaps window positions to whole pixels through int, so a position beyond
        // int's range lands somewhere far off the screen rather than where asked.
        bool exact;
    };
    for (const Row row :
         {Row{3840.0f, 2160.0f, true}, Row{-5000.0f, 0.0f, true}, Row{1e30f, -1e30f, false}}) {
        SCOPED_TRACE(row.x);
        Plugin().overlayX = row.x;
        Plugin().overlayY = row.y;
        host->RunFrame();
        const hostsim::DumpedFrame frame = hostsim::CaptureFrame(*host);
        const hostsim::DumpedWindow* window = hostsim::FindWindow(frame, "InputCompass");
        // Fatal, since the pointer is read below.
        ASSERT_NE(window, nullptr);
        if (row.exact) {
            EXPECT_EQ(window->pos.x, row.x) << "not clamped to the screen";
            EXPECT_EQ(window->pos.y, row.y);
        } else {
            // Only x is checked here, and either side of the 1280-pixel width will do.
            EXPECT_TRUE(window->pos.x < 0.0f || window->pos.x > 1280.0f) << window->pos.x;
        }
        // The width must not shrink or grow with the position.
        EXPECT_EQ(window->size.x, 345.0f);
        EXPECT_TRUE(frame.commands.empty());
    }
    // Back on screen, everything as before.
    Plugin().overlayX = 50.0f;
    Plugin().overlayY = 50.0f;
    host->RunFrame();
    const hostsim::DumpedFrame frame = hostsim::CaptureFrame(*host);
    const hostsim::DumpedWindow* window = hostsim::FindWindow(frame, "InputCompass");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->pos.x, 50.0f);
    EXPECT_EQ(window->size.x, 345.0f);
}

}  // namespace
