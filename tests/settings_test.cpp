// The settings panel, used the way a person uses it: pointer, button and keyboard through the
// host's input, one frame at a time.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>

#include "InputCompass/InputCompass.h"
#include "host/FrameDump.h"
#include "support/TestSupport.h"

namespace {

using Row = testsupport::SettingsRow;
constexpr Row kButton = Row::Button;
constexpr Row kCheckbox = Row::Checkbox;
constexpr Row kOverlayX = Row::OverlayX;
constexpr Row kArrowY = Row::ArrowY;
constexpr Row kArrowHeight = Row::ArrowHeight;

class SettingsTest : public testsupport::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        host->SetSettingsShown(true);
        host->RunFrame();
        ImGui::SetCurrentContext(host->Context());
    }
    void TearDown() override {
        ImGui::SetCurrentContext(nullptr);
        HostFixture::TearDown();
    }

    ImVec2 Point(Row row, float fraction = 0.05f) {
        return testsupport::SettingsPoint(*host, row, fraction);
    }

    void Move(ImVec2 at) {
        host->Input().mouseX = at.x;
        host->Input().mouseY = at.y;
    }
    void Click(ImVec2 at, bool ctrl = false) {
        Move(at);
        host->Input().ctrl = ctrl;
        host->Input().mouseDown = true;
        host->RunFrame();
        host->Input().mouseDown = false;
        host->RunFrame();
        host->Input().ctrl = false;
    }
    void Key(const char* name) {
        host->Input().keysDown = {hostsim::Host::KeyIndex(name)};
        host->RunFrame();
        host->Input().keysDown.clear();
        host->RunFrame();
    }
};

TEST_F(SettingsTest, ButtonSendsToggleOnlyWhenHostRunsCallback) {
    Move(Point(kButton));
    host->Input().mouseDown = true;
    host->RunFrame();
    host->Input().mouseDown = false;
    host->RunFrame();
    EXPECT_TRUE(host->FrameCommands().empty()) << "the panel itself sends nothing";
    EXPECT_EQ(Game().QueuedCount(), 1u);
    EXPECT_FALSE(Plugin().windowOpen);

    host->RunFrame();
    ASSERT_EQ(host->FrameCommands().size(), 1u);
    EXPECT_EQ(host->FrameCommands()[0].text, "togglemenu InputCompass");
    EXPECT_TRUE(Plugin().windowOpen) << "the host answered by opening the overlay";
    host->RunFrame();
    EXPECT_TRUE(host->FrameCommands().empty()) << "once";
}

TEST_F(SettingsTest, CheckboxFreezesFromNextTickOnceFlipSpent) {
    Game().hasFlip = false;
    Game().input.Yaw = 0.4f;
    host->RunFrame();
    EXPECT_EQ(Plugin().capturedInput.Load().Yaw, 0.4f) << "freeze off: follows the stick";

    Click(Point(kCheckbox, 0.5f));
    EXPECT_TRUE(Plugin().freezeWithoutFlip);
    Game().input.Yaw = -0.8f;
    host->RunFrame();
    EXPECT_EQ(Plugin().capturedInput.Load().Yaw, 0.4f) << "frozen while the flip is spent";
    Game().hasFlip = true;
    host->RunFrame();
    EXPECT_EQ(Plugin().capturedInput.Load().Yaw, -0.8f);

    Click(Point(kCheckbox, 0.5f));
    EXPECT_FALSE(Plugin().freezeWithoutFlip);
}

TEST_F(SettingsTest, DraggingSliderMovesOverlayOnNextFrame) {
    OpenOverlay();
    Move(Point(kOverlayX, 0.1f));
    host->Input().mouseDown = true;
    host->RunFrame();
    Move(Point(kOverlayX, 0.4f));
    host->RunFrame();
    host->Input().mouseDown = false;
    host->RunFrame();

    const float x = Plugin().overlayX;
    EXPECT_GT(x, 1000.0f);
    EXPECT_LT(x, 2000.0f);
    EXPECT_EQ(std::round(x * 1000.0f) / 1000.0f, x) << "rounded to the format's three decimals";
    EXPECT_EQ(Plugin().overlayY, 50.0f);
    host->RunFrame();
    EXPECT_EQ(hostsim::FindWindow(hostsim::CaptureFrame(*host), "InputCompass")->pos.x, x);
}

TEST_F(SettingsTest, TypedValuesOutsideRangeAreStoredAsTyped) {
    struct Case {
        Row row;
        const char* typed;
        float InputCompass::*field;
        float expected;
    };
    const Case cases[] = {
        {kOverlayX, "5000", &InputCompass::overlayX, 5000.0f},
        {kArrowHeight, "-20.5", &InputCompass::arrowHeight, -20.5f},
        {kArrowY, "123456", &InputCompass::arrowY, 123456.0f},
        // The largest finite floats are stored too; past them the field keeps what it held
        // (the defaults here), since infinity is no place or size.
        {Row::ArrowX, "3e38", &InputCompass::arrowX, 3e38f},
        {Row::ArrowWidth, "1e39", &InputCompass::arrowWidth, 25.0f},
        {Row::ArrowX, "-1e39", &InputCompass::arrowX, 3e38f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Click(Point(c.row, 0.5f), /*ctrl=*/true);
        for (const char* p = c.typed; *p != '\0'; ++p) {
            host->Input().text.push_back(static_cast<char32_t>(*p));
        }
        host->RunFrame();
        Key("enter");
        EXPECT_EQ(Plugin().*c.field, c.expected) << "the typed value was not stored as it should";
    }
    EXPECT_EQ(Plugin().overlayY, 50.0f) << "the other fields stay";
    EXPECT_EQ(Plugin().arrowHeight, -20.5f) << "the other fields stay";
}

}  // namespace
