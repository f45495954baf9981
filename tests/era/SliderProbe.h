// The probe in front of Dear ImGui's float slider with a power argument, one source file per
// Dear ImGui era (chosen in tests/CMakeLists.txt), for tests/slider_power_test.cpp:
//
//   SliderProbeBefore178.cpp  the host's era: SliderFloat(label, v, min, max, format, power) is
//                             the release's own function, the power passed on as the plugin gave
//                             it (the release bends the response by any power);
//   SliderProbe186.cpp        1.86: SliderFloat with a power is an inline of the header that
//                             calls the obsolete SliderScalar(..., float power), which aborts on
//                             anything but 1, so the probe passes 1 on.
//
// The test binary's link puts the probe in front of the era's function (`--wrap`): only the
// plugin's objects in this binary (the archive) are probed; the module keeps its own Dear ImGui.
#pragma once

#include <imgui.h>

#include <string>
#include <vector>

namespace testsupport {

struct SliderCall {
    std::string label;
    ImGuiDataType type;
    float min;
    float max;
    std::string format;
    float power;
};

// Where the probe notes calls while a test listens; null otherwise.
extern std::vector<SliderCall>* sliderCallsHeard;

}  // namespace testsupport
