// The arrow's angle from the stick: the snap onto an axis, its write-back, and the angle itself.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>

#include "InputCompass/InputCompass.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kDenormal = std::numeric_limits<float>::denorm_min();

// A float's bit pattern as hex, so that a failure shows which bits differ.
std::string Bits(float value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", std::bit_cast<std::uint32_t>(value));
    return text;
}

struct HeadingRow {
    float v;
    float h;
    float snappedV;
    float snappedH;
    // The angle's exact 32-bit pattern, from the documented steps: the snap tests in double,
    // atan2f, the widening to degrees in double rounded to float, then 6.28 / 360 / 3.14 in float.
    std::uint32_t angleBits;
    const char* points;
};

// clang-format off
const HeadingRow kRows[] = {
    {-1.0f,  0.0f,   -1.0f, 0.0f,   0xC0C8F5C3u, "up (-6.28)"},
    { 1.0f,  0.0f,    1.0f, 0.0f,   0xC048F5C3u, "down (-3.14)"},
    // -4.71, a little short of -3*pi/2: the fixed constants, not pi.
    { 0.0f,  1.0f,    0.0f, 1.0f,   0xC096B852u, "right (-4.71)"},
    { 0.0f, -1.0f,    0.0f, -1.0f,  0xBFC8F5C3u, "left (-1.57)"},
    {-1.0f,  1.0f,   -1.0f, 1.0f,   0xC0AFD70Au, "up and right (-5.495)"},
    { 0.5f, -0.5f,    0.5f, -0.5f,  0xC016B852u, "down and left (-2.355)"},
    // The last step in double would round these one bit away.
    {-1.0f,  0.1f,   -1.0f, 0.1f,   0xC0C5C5B1u, "just right of up (-6.18, 0.1f is above 0.1 x 1)"},
    { 0.1f, -1.0f,    0.1f, -1.0f,  0xBFD5B60Du, "just below left (-1.67)"},
    // Degrees rounded from double, not multiplied in float.
    {-1.0f, -0.85f,  -1.0f, -0.85f, 0xBF344254u, "up and left (-0.704)"},
    {-1.0f,  0.35f,  -1.0f, 0.35f,  0xC0BE311Eu, "up, a little right (-5.943)"},
    // atan2f, not atan2 in double.
    {-1.0f, -0.9f,   -1.0f, -0.9f,  0xBF3B8168u, "up and left (-0.732)"},
    {-0.95f, 0.7f,   -0.95f, 0.7f,  0xC0B4A643u, "up and right (-5.645)"},
    // Near an axis: snapped, and only one component.
    {-1.0f,  0.05f,  -1.0f, 0.0f,   0xC0C8F5C3u, "up (snapped)"},
    {-1.0f,  0.0999f,-1.0f, 0.0f,   0xC0C8F5C3u, "up (just inside the snap)"},
    { 0.05f, 1.0f,    0.0f, 1.0f,   0xC096B852u, "right (vertical snapped)"},
    // 1.7f x 0.1 in double is above 0.17f, in float it is not: the snap compares in double.
    { 1.7f,  0.17f,   1.7f, 0.0f,   0xC048F5C3u, "down (horizontal snapped in double)"},
    { 0.17f, 1.7f,    0.0f, 1.7f,   0xC096B852u, "right (vertical snapped in double)"},
    // Centred, with either sign of zero.
    { 0.0f,  0.0f,    0.0f, 0.0f,   0xC0C8F5C3u, "up (centred)"},
    {-0.0f,  0.0f,   -0.0f, 0.0f,   0xC0C8F5C3u, "up (negative zero)"},
    { 0.0f, -0.0f,    0.0f, -0.0f,  0xC0C8F5C3u, "up (negative zero)"},
    // Hard inputs: NaN counts as centred on its axis; infinities and denormals keep their
    // direction.
    {kNaN,   1.0f,    0.0f, 1.0f,   0xC096B852u, "right (NaN vertical)"},
    {-1.0f,  kNaN,   -1.0f, 0.0f,   0xC0C8F5C3u, "up (NaN horizontal)"},
    {kNaN,   kNaN,    0.0f, 0.0f,   0xC0C8F5C3u, "up (both NaN)"},
    {kInf,   1.0f,    kInf, 0.0f,   0xC048F5C3u, "down (infinite vertical)"},
    {-kInf,  kInf,   -kInf, kInf,   0xC0AFD70Au, "up and right (both infinite)"},
    {1e30f, -1e30f,   1e30f, -1e30f,0xC016B852u, "down and left (huge)"},
    {kDenormal, 0.0f, kDenormal, 0.0f, 0xC048F5C3u, "down (denormal)"},
};
// clang-format on

// The rows' bits are glibc's: its atan2f rounds correctly. Another C runtime's atan2f (msvcrt's,
// in the Windows test build) may round its last bits otherwise. There a row that differs is
// shown with its measured difference and passes only when that runtime's atan2f explains it
// alone: the documented steps from this runtime's atan2f give the plugin's angle bit for bit,
// within kRuntimeUlps of the row.
#if defined(_WIN32)
constexpr bool kRowsAreThisRuntimes = false;
#else
constexpr bool kRowsAreThisRuntimes = true;
#endif
constexpr std::int64_t kRuntimeUlps = 8;

// How many floats lie between a and b (both finite, same sign).
std::int64_t UlpsApart(float a, float b) {
    const auto ia = static_cast<std::int64_t>(std::bit_cast<std::int32_t>(a));
    const auto ib = static_cast<std::int64_t>(std::bit_cast<std::int32_t>(b));
    return ia > ib ? ia - ib : ib - ia;
}

// The angle's steps after the snap, from an atan2f result.
float StepsFrom(float theta) {
    const float degrees = static_cast<float>(static_cast<double>(theta) * 57.29577951308232);
    return ((degrees * 6.28f) / 360.0f + 3.14f) * -1.0f;
}

TEST(ArrowHeading, Table) {
    int runtimeRows = 0;
    for (const HeadingRow& row : kRows) {
        SCOPED_TRACE(::testing::Message() << "v=" << row.v << " h=" << row.h << " " << row.points);
        float v = row.v;
        float h = row.h;
        const float angle = inputcompass::ComputeArrowHeading(v, h);
        EXPECT_EQ(std::signbit(v), std::signbit(row.snappedV)) << "sign of the stored vertical";
        EXPECT_EQ(std::signbit(h), std::signbit(row.snappedH)) << "sign of the stored horizontal";
        EXPECT_EQ(v, row.snappedV) << "vertical snapped and stored back";
        EXPECT_EQ(h, row.snappedH) << "horizontal snapped and stored back";
        const float expected = std::bit_cast<float>(row.angleBits);
        if (kRowsAreThisRuntimes || Bits(angle) == Bits(expected)) {
            EXPECT_EQ(Bits(angle), Bits(expected))
                << "angle " << angle << " is not the one the float steps give";
        } else {
            const float steps = StepsFrom(std::atan2(h, v));
            EXPECT_EQ(Bits(angle), Bits(steps))
                << "angle " << angle << " is not the one the float steps give from this "
                << "runtime's atan2f";
            const std::int64_t ulps = UlpsApart(angle, expected);
            EXPECT_LE(ulps, kRuntimeUlps) << "this runtime's atan2f is further from the row";
            ++runtimeRows;
            std::printf(
                "[ RUNTIME  ] ArrowHeading row \"%s\": %s here, %s in the row: %lld ulp "
                "apart, from this runtime's atan2f (bound %lld)\n",
                row.points, Bits(angle).c_str(), Bits(expected).c_str(),
                static_cast<long long>(ulps), static_cast<long long>(kRuntimeUlps));
        }
        // Snapped values give the same angle again.
        float v2 = v;
        float h2 = h;
        EXPECT_EQ(Bits(inputcompass::ComputeArrowHeading(v2, h2)), Bits(angle))
            << "the stored, snapped stick draws the same arrow";
    }
    if (!kRowsAreThisRuntimes) {
        std::printf("[ RUNTIME  ] ArrowHeading: %d of %zu rows differ by this runtime's atan2f\n",
                    runtimeRows, std::size(kRows));
    }
}

}  // namespace
