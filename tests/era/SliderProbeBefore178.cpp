// The slider probe for the host's era (see SliderProbe.h): in front of the release's own
// ImGui::SliderFloat(label, v, min, max, format, float power), by its linker name.

#include "SliderProbe.h"

namespace testsupport {
std::vector<SliderCall>* sliderCallsHeard = nullptr;
}  // namespace testsupport

extern "C" bool __real__ZN5ImGui11SliderFloatEPKcPfffS1_f(const char* label, float* v, float min,
                                                          float max, const char* format,
                                                          float power);
extern "C" bool __wrap__ZN5ImGui11SliderFloatEPKcPfffS1_f(const char* label, float* v, float min,
                                                          float max, const char* format,
                                                          float power) {
    if (testsupport::sliderCallsHeard != nullptr) {
        testsupport::sliderCallsHeard->push_back(testsupport::SliderCall{
            label, ImGuiDataType_Float, min, max, format != nullptr ? format : "", power});
    }
    return __real__ZN5ImGui11SliderFloatEPKcPfffS1_f(label, v, min, max, format, power);
}
