// The sliders' power argument, read where the plugin passes it. The plugin calls Dear ImGui's
// float slider with a power argument; the host's older Dear ImGui takes any value and bends the
// slider's response by it, while Debian's 1.86 aborts on anything but 1. So the check cannot lean
// on either copy: the test binary links the plugin's calls through a probe of its own, in front
// of the era's slider function (era/SliderProbe.h), which notes every call.

#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

#include "InputCompass/InputCompass.h"
#include "era/SliderProbe.h"
#include "support/TestSupport.h"

namespace {

TEST(SliderPower, EverySliderIsLinear) {
    ImGuiContext* context = testsupport::MakeBareContext();
    std::vector<testsupport::SliderCall> calls;
    testsupport::sliderCallsHeard = &calls;
    {
        // The plugin's own code from the archive, against this binary's Dear ImGui.
        InputCompass plugin;
        ImGui::NewFrame();
        ImGui::Begin("settings");
        plugin.RenderSettings();
        ImGui::End();
        ImGui::Render();
    }
    testsupport::sliderCallsHeard = nullptr;
    ImGui::DestroyContext(context);

    struct Expected {
        const char* label;
        float max;
    };
    const Expected expected[] = {
        {"Overlay Location X", 3840.0f}, {"Overlay Location Y", 2160.0f},
        {"Arrow Location X", 500.0f},    {"Arrow Location Y", 500.0f},
        {"Arrow Width", 500.0f},         {"Arrow Height", 500.0f},
    };
    ASSERT_EQ(calls.size(), std::size(expected)) << "not every slider went through the probe";
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].label);
        EXPECT_EQ(calls[i].label, expected[i].label);
        EXPECT_EQ(calls[i].type, ImGuiDataType_Float);
        EXPECT_EQ(calls[i].min, 0.0f);
        EXPECT_EQ(calls[i].max, expected[i].max);
        EXPECT_EQ(calls[i].format, "%.3f");
        EXPECT_EQ(calls[i].power, 1.0f) << "a slider that is not linear";
    }
}

}  // namespace
