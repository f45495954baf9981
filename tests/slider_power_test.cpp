// The sliders' power argument, read where the plugin passes it. The plugin calls Dear ImGui's
// legacy slider overload, whose last argument is a float power; the host's older Dear ImGui takes
// any value and bends the slider's response by it, while Debian's 1.86 aborts on anything but 1.
// So the check cannot lean on either copy: the test binary links its calls to that overload
// through a probe of its own (`--wrap`, see tests/CMakeLists.txt), which notes every call and
// passes it on with a power of 1. Only the plugin's objects in this binary (the archive) are
// probed; the module keeps its own Dear ImGui, untouched.

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "InputCompass/InputCompass.h"
#include "support/TestSupport.h"

namespace {

struct SliderCall {
    std::string label;
    ImGuiDataType type;
    float min;
    float max;
    std::string format;
    float power;
};

// Where the probe notes calls while a test listens; null otherwise.
std::vector<SliderCall>* heard = nullptr;

}  // namespace

// The obsolete ImGui::SliderScalar(label, type, data, min, max, format, float power), by its
// linker name, and the probe that --wrap puts in front of it.
extern "C" bool __real__ZN5ImGui12SliderScalarEPKciPvPKvS4_S1_f(const char* label,
                                                                ImGuiDataType type, void* data,
                                                                const void* min, const void* max,
                                                                const char* format, float power);
extern "C" bool __wrap__ZN5ImGui12SliderScalarEPKciPvPKvS4_S1_f(const char* label,
                                                                ImGuiDataType type, void* data,
                                                                const void* min, const void* max,
                                                                const char* format, float power) {
    if (heard != nullptr) {
        const bool isFloat = type == ImGuiDataType_Float;
        heard->push_back(SliderCall{label, type, isFloat ? *static_cast<const float*>(min) : 0.0f,
                                    isFloat ? *static_cast<const float*>(max) : 0.0f,
                                    format != nullptr ? format : "", power});
    }
    return __real__ZN5ImGui12SliderScalarEPKciPvPKvS4_S1_f(label, type, data, min, max, format,
                                                           1.0f);
}

namespace {

TEST(SliderPower, EverySliderIsLinear) {
    ImGuiContext* context = testsupport::MakeBareContext();
    std::vector<SliderCall> calls;
    heard = &calls;
    {
        // The plugin's own code from the archive, against this binary's Dear ImGui.
        InputCompass plugin;
        ImGui::NewFrame();
        ImGui::Begin("settings");
        plugin.RenderSettings();
        ImGui::End();
        ImGui::Render();
    }
    heard = nullptr;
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
