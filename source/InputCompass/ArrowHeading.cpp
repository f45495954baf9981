// The arrow's angle from the stick. The constants and the order of the float operations are part
// of the overlay's look (6.28 and 3.14 rather than 2*pi and pi), so keep them as they are.

#include <cmath>

#include "InputCompass.h"

namespace inputcompass {

float ComputeArrowHeading(float& inputVertical, float& inputHorizontal) {
    // A NaN would turn the whole quad into NaN vertices; treat that axis as centred instead.
    if (std::isnan(inputVertical)) {
        inputVertical = 0.0f;
    }
    if (std::isnan(inputHorizontal)) {
        inputHorizontal = 0.0f;
    }

    // Snap a nearly straight input onto its axis. The vertical test uses the horizontal value as
    // snapped just before, so at most one component is zeroed.
    const float vertical = inputVertical;
    if (std::fabs(static_cast<double>(vertical)) * 0.1 >
        std::fabs(static_cast<double>(inputHorizontal))) {
        inputHorizontal = 0.0f;
    }
    if (std::fabs(static_cast<double>(inputHorizontal)) * 0.1 >
        std::fabs(static_cast<double>(vertical))) {
        inputVertical = 0.0f;
    }

    // atan2f(0, 0) would point the arrow down; a centred stick shows it upright instead.
    if (inputHorizontal == 0.0f && inputVertical == 0.0f) {
        return -6.28f;
    }

    const float theta = std::atan2(inputHorizontal, inputVertical);
    const float degrees = static_cast<float>(static_cast<double>(theta) * 57.29577951308232);
    return ((degrees * 6.28f) / 360.0f + 3.14f) * -1.0f;
}

}  // namespace inputcompass
