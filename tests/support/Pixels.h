// Pixels of RGBA8 images as the rendering and PNG tests read them: one pixel's colour, and whether
// it is near an expected one.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

struct Rgb {
    int r, g, b;
};

inline std::string ToString(const Rgb& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

inline Rgb PixelAt(const std::vector<unsigned char>& rgba, int width, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return Rgb{rgba[i], rgba[i + 1], rgba[i + 2]};
}

inline ::testing::AssertionResult Near(const Rgb& actual, const Rgb& expected, int tolerance) {
    const bool near = std::abs(actual.r - expected.r) <= tolerance &&
                      std::abs(actual.g - expected.g) <= tolerance &&
                      std::abs(actual.b - expected.b) <= tolerance;
    if (near) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "pixel " << ToString(actual) << ", expected "
                                         << ToString(expected) << " +- " << tolerance;
}

// Pixels in [x0, x1) x [y0, y1) brighter than `threshold` in every channel.
inline int BrightPixels(const std::vector<unsigned char>& rgba, int width, int x0, int y0, int x1,
                        int y1, int threshold) {
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const Rgb c = PixelAt(rgba, width, x, y);
            if (c.r > threshold && c.g > threshold && c.b > threshold) {
                ++count;
            }
        }
    }
    return count;
}

}  // namespace testsupport
