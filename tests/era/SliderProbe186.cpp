// The slider probe for Dear ImGui 1.86 (see SliderProbe.h): in front of the obsolete
// ImGui::SliderScalar(label, type, data, min, max, format, float power), by its linker name.

#include "SliderProbe.h"

namespace testsupport {
// Null means nobody is listening: the wrapper below then records nothing and only forwards the
// call. The vector belongs to whoever set the pointer; it is never freed here.
std::vector<SliderCall>* sliderCallsHeard = nullptr;
}  // namespace testsupport

// With the linker's --wrap option for this symbol, callers land in the __wrap_ function, and the
// __real_ name reaches ImGui's own definition.
extern "C" bool __real__ZN5ImGui12SliderScalarEPKciPvPKvS4_S1_f(const char* label,
                                                                ImGuiDataType type, void* data,
                                                                const void* min, const void* max,
                                                                const char* format, float power);
extern "C" bool __wrap__ZN5ImGui12SliderScalarEPKciPvPKvS4_S1_f(const char* label,
                                                                ImGuiDataType type, void* data,
                                                                const void* min, const void* max,
                                                                const char* format, float power) {
    if (testsupport::sliderCallsHeard != nullptr) {
        // min and max point to values of the kind `type` names, so they are read only as floats
        // when it is float; other types record 0.0f for both.
        const bool isFloat = type == ImGuiDataType_Float;
        testsupport::sliderCallsHeard->push_back(
            testsupport::SliderCall{label, type, isFloat ? *static_cast<const float*>(min) : 0.0f,
                                    isFloat ? *static_cast<const float*>(max) : 0.0f,
                                    format != nullptr ? format : "", power});
    }
    // The record keeps the caller's power, but ImGui gets 1.0f: this obsolete overload asserts on
    // any other power. A call with 2.0f is heard as 2.0f and drawn as a linear slider.
    return __real__ZN5ImGui12SliderScalarEPKciPvPKvS4_S1_f(label, type, data, min, max, format,
                                                           1.0f);
}
