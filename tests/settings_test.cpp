// The settings panel, used the way a person uses it: pointer, button and keyboard through the
// host's input, one frame at a time.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <optional>
#include <string>

#include "InputCompass/InputCompass.h"
#include "bakkesmod/wrappers/GameWrapper.h"
#include "host/ImGuiContextScope.h"
#include "outputs/FrameDump.h"
#include "support/TestSupport.h"

namespace {

using namespace testsupport::settings;

// The six float settings, for checking that a control changed only its own field.
constexpr float InputCompass::*kFloatFields[] = {
    &InputCompass::overlayX, &InputCompass::overlayY,   &InputCompass::arrowX,
    &InputCompass::arrowY,   &InputCompass::arrowWidth, &InputCompass::arrowHeight,
};

class SettingsTest : public testsupport::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        host->SetSettingsShown(true);
        host->RunFrame();
        current.emplace(host->Context());
    }
    void TearDown() override {
        current.reset();
        HostFixture::TearDown();
    }

    ImVec2 Point(const char* label, float fraction = 0.05f) {
        return testsupport::SettingsPoint(*host, label, fraction);
    }

    void Move(ImVec2 at) {
        host->Input().mouseX = at.x;
        host->Input().mouseY = at.y;
    }
    void Click(ImVec2 at, bool ctrl = false) {
        testsupport::Click(
            *host, at, [this] { host->RunFrame(); }, ctrl);
    }
    void Key(const char* name) {
        host->Input().keysDown = {hostsim::Host::KeyIndex(name)};
        host->RunFrame();
        host->Input().keysDown.clear();
        host->RunFrame();
    }

    // The host's context, current from SetUp to TearDown.
    std::optional<hostsim::ImGuiContextScope> current;
};

TEST_F(SettingsTest, ButtonSendsToggleOnlyWhenHostRunsCallback) {
    Click(Point(kButton));
    EXPECT_TRUE(host->FrameCommands().empty()) << "the panel itself sends nothing";
    EXPECT_EQ(Game().Runtime().QueuedCount(), 1u);
    EXPECT_FALSE(Plugin().windowOpen);

    host->RunFrame();
    ASSERT_EQ(host->FrameCommands().size(), 1u);
    EXPECT_EQ(host->FrameCommands()[0].text, "togglemenu InputCompass");
    EXPECT_TRUE(Plugin().windowOpen) << "the host answered by opening the overlay";
    host->RunFrame();
    EXPECT_TRUE(host->FrameCommands().empty()) << "once";
}

// Without the host's game the button has nobody to hand its callback to, so it does nothing (as a
// toggle does without the host's console).
TEST_F(SettingsTest, ButtonDoesNothingWithoutTheGame) {
    const std::shared_ptr<GameWrapper> game = std::move(Plugin().gameWrapper);
    Plugin().gameWrapper.reset();
    // Frames without a tick: the tick needs the game too.
    const auto frame = [&] {
        host->RunQueuedCallbacks();
        host->DrawFrame();
    };
    testsupport::Click(*host, Point(kButton), frame);
    frame();
    EXPECT_EQ(Game().Runtime().QueuedCount(), 0u) << "no callback handed over without gameWrapper";
    EXPECT_TRUE(host->FrameCommands().empty()) << "no toggle sent without gameWrapper";
    EXPECT_FALSE(Plugin().windowOpen);
    Plugin().gameWrapper = game;
}

// Each control, top to bottom: the label it shows is the identifier ImGui gives it within the
// plugin's part of the page, and, for a slider, it edits its own field, with the top of its range
// reached by dragging past its right end.
TEST_F(SettingsTest, ControlsHaveTheirLabelsFieldsAndRanges) {
    struct Control {
        const char* label;
        float InputCompass::*field;
        float max;
    };
    const Control controls[] = {
        {kButton, nullptr, 0.0f},
        {kCheckbox, nullptr, 0.0f},
        {kOverlayX, &InputCompass::overlayX, 3840.0f},
        {kOverlayY, &InputCompass::overlayY, 2160.0f},
        {kArrowX, &InputCompass::arrowX, 500.0f},
        {kArrowY, &InputCompass::arrowY, 500.0f},
        {kArrowWidth, &InputCompass::arrowWidth, 500.0f},
        {kArrowHeight, &InputCompass::arrowHeight, 500.0f},
    };
    const ImGuiWindow* page = ImGui::FindWindowByName(hostsim::kSettingsWindowName);
    ASSERT_NE(page, nullptr);
    const ImGuiID pluginScope = ImHashStr("InputCompass", 0, page->ID);
    float above = 0.0f;
    for (const Control& control : controls) {
        SCOPED_TRACE(control.label);
        const ImVec2 at = Point(control.label, 0.5f);
        EXPECT_GT(at.y, above) << "not below the control listed before it";
        above = at.y;
        Move(at);
        host->RunFrame();
        EXPECT_EQ(ImGui::GetCurrentContext()->HoveredId, ImHashStr(control.label, 0, pluginScope))
            << "the control by this label has another identifier";
        if (control.field == nullptr) {
            continue;
        }
        float before[std::size(kFloatFields)];
        for (std::size_t i = 0; i < std::size(kFloatFields); ++i) {
            before[i] = Plugin().*kFloatFields[i];
        }
        host->Input().mouseDown = true;
        host->RunFrame();
        Move(Point(control.label, 1.5f));
        host->RunFrame();
        host->Input().mouseDown = false;
        host->RunFrame();
        EXPECT_EQ(Plugin().*control.field, control.max) << "the slider's range ends elsewhere";
        for (std::size_t i = 0; i < std::size(kFloatFields); ++i) {
            if (kFloatFields[i] != control.field) {
                EXPECT_EQ(Plugin().*kFloatFields[i], before[i])
                    << "the slider edits another field (setting " << i << ")";
            }
        }
    }
}

TEST_F(SettingsTest, CheckboxFreezesFromNextTickOnceFlipSpent) {
    Loop().Post(hostsim::SetFlip{false});
    Loop().Post(hostsim::SetStick{0.0f, 0.4f});
    host->RunFrame();
    EXPECT_EQ(Plugin().capturedInput.Load().Yaw, 0.4f) << "freeze off: follows the stick";

    Click(Point(kCheckbox, 0.5f));
    EXPECT_TRUE(Plugin().freezeWithoutFlip);
    Loop().Post(hostsim::SetStick{0.0f, -0.8f});
    host->RunFrame();
    EXPECT_EQ(Plugin().capturedInput.Load().Yaw, 0.4f) << "frozen while the flip is spent";
    Loop().Post(hostsim::SetFlip{true});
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
    EXPECT_EQ(hostsim::FindWindow(hostsim::CaptureFrame(*host), "InputCompass")->pos.y, 50.0f)
        << "Overlay Location Y unchanged";

    // A drag that ends between tenths: "%.3f" keeps the hundredths, "%.1f" would not.
    Move(Point(kArrowWidth, 0.1f));
    host->Input().mouseDown = true;
    host->RunFrame();
    Move(Point(kArrowWidth, 0.43f));
    host->RunFrame();
    host->Input().mouseDown = false;
    host->RunFrame();
    const float width = Plugin().arrowWidth;
    EXPECT_EQ(std::round(width * 1000.0f) / 1000.0f, width) << "rounded to three decimals";
    EXPECT_NE(std::round(width * 10.0f) / 10.0f, width) << "rounded to one decimal, not three";
}

TEST_F(SettingsTest, TypedValuesOutsideRangeAreStoredAsTyped) {
    struct Case {
        const char* label;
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
        {kArrowX, "3e38", &InputCompass::arrowX, 3e38f},
        {kArrowWidth, "1e39", &InputCompass::arrowWidth, 25.0f},
        {kArrowX, "-1e39", &InputCompass::arrowX, 3e38f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Click(Point(c.label, 0.5f), /*ctrl=*/true);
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

// Dear ImGui's shortcuts reach a typed value: Ctrl+A selects what was typed, so the next text
// replaces it instead of going after it.
TEST_F(SettingsTest, CtrlASelectsATypedValueWhole) {
    const auto type = [&](const char* text) {
        for (const char* p = text; *p != '\0'; ++p) {
            host->Input().text.push_back(static_cast<char32_t>(*p));
        }
        host->RunFrame();
    };
    Click(Point(kArrowX, 0.5f), /*ctrl=*/true);
    type("12");
    host->Input().ctrl = true;
    Key("a");
    host->Input().ctrl = false;
    type("7");
    Key("enter");
    EXPECT_EQ(Plugin().arrowX, 7.0f) << "Ctrl+A did not select the typed value";
}

}  // namespace
