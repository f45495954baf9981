// The arrow's angle from the stick: the snap onto an axis, its write-back, and the angle itself.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "InputCompass/InputCompass.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kDenormal = std::numeric_limits<float>::denorm_min();

struct HeadingRow {
    float v;
    float h;
    float snappedV;
    float snappedH;
    float angle;
    // Exact rows compare bit for bit; the others within a rounding of the listed value.
    bool exact;
    const char* points;
};

// clang-format off
const HeadingRow kRows[] = {
    {-1.0f,  0.0f,   -1.0f, 0.0f,   -6.28f,  true,  "up"},
    { 1.0f,  0.0f,    1.0f, 0.0f,   -3.14f,  true,  "down"},
    { 0.0f,  1.0f,    0.0f, 1.0f,   -4.71f,  false, "right"},
    { 0.0f, -1.0f,    0.0f, -1.0f,  -1.57f,  false, "left"},
    {-1.0f,  1.0f,   -1.0f, 1.0f,   -5.495f, false, "up and right"},
    { 0.5f, -0.5f,    0.5f, -0.5f,  -2.355f, false, "down and left"},
    // Near an axis: snapped, and only one component.
    {-1.0f,  0.05f,  -1.0f, 0.0f,   -6.28f,  true,  "up (snapped)"},
    {-1.0f,  0.0999f,-1.0f, 0.0f,   -6.28f,  true,  "up (just inside the snap)"},
    // 0.1f is a little more than 0.1 x 1 in double: no snap.
    {-1.0f,  0.1f,   -1.0f, 0.1f,   -6.18f,  false, "just right of up"},
    { 0.05f, 1.0f,    0.0f, 1.0f,   -4.71f,  false, "right (vertical snapped)"},
    { 0.1f, -1.0f,    0.1f, -1.0f,  -1.67f,  false, "just below left"},
    // Centred, with either sign of zero.
    { 0.0f,  0.0f,    0.0f, 0.0f,   -6.28f,  true,  "up (centred)"},
    {-0.0f,  0.0f,   -0.0f, 0.0f,   -6.28f,  true,  "up (negative zero)"},
    { 0.0f, -0.0f,    0.0f, -0.0f,  -6.28f,  true,  "up (negative zero)"},
    // Hard inputs: NaN counts as centred on its axis; infinities and denormals keep their
    // direction.
    {kNaN,   1.0f,    0.0f, 1.0f,   -4.71f,  false, "right (NaN vertical)"},
    {-1.0f,  kNaN,   -1.0f, 0.0f,   -6.28f,  true,  "up (NaN horizontal)"},
    {kNaN,   kNaN,    0.0f, 0.0f,   -6.28f,  true,  "up (both NaN)"},
    {kInf,   1.0f,    kInf, 0.0f,   -3.14f,  true,  "down (infinite vertical)"},
    {-kInf,  kInf,   -kInf, kInf,   -5.495f, false, "up and right (both infinite)"},
    {1e30f, -1e30f,   1e30f, -1e30f,-2.355f, false, "down and left (huge)"},
    {kDenormal, 0.0f, kDenormal, 0.0f, -3.14f, true, "down (denormal)"},
};
// clang-format on

TEST(ArrowHeading, Table) {
    for (const HeadingRow& row : kRows) {
        SCOPED_TRACE(::testing::Message() << "v=" << row.v << " h=" << row.h << " " << row.points);
        float v = row.v;
        float h = row.h;
        const float angle = inputcompass::ComputeArrowHeading(v, h);
        EXPECT_EQ(std::signbit(v), std::signbit(row.snappedV));
        EXPECT_EQ(std::signbit(h), std::signbit(row.snappedH));
        EXPECT_EQ(v, row.snappedV);
        EXPECT_EQ(h, row.snappedH);
        if (row.exact) {
            EXPECT_EQ(angle, row.angle);
        } else {
            EXPECT_NEAR(angle, row.angle, 0.006f);
        }
        // Snapped values give the same angle again.
        float v2 = v;
        float h2 = h;
        EXPECT_EQ(inputcompass::ComputeArrowHeading(v2, h2), angle);
    }
}

// The listed constants, not pi: a right-pointing stick is a little short of -3*pi/2.
TEST(ArrowHeading, UsesTheFixedConstants) {
    float v = 0.0f;
    float h = 1.0f;
    const float angle = inputcompass::ComputeArrowHeading(v, h);
    const float expected =
        ((static_cast<float>(std::atan2(1.0f, 0.0f) * 57.29577951308232) * 6.28f) / 360.0f +
         3.14f) *
        -1.0f;
    EXPECT_EQ(angle, expected);
    EXPECT_GT(angle, static_cast<float>(-1.5 * M_PI));
}

}  // namespace
