// The host's status line, the same text on every system: the Windows test program runs these
// too, where the C library writes infinities and NaNs its own way.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "host/StatusLine.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

TEST(Screen, TheStickReadsAlikeOnEverySystem) {
    struct Case {
        float vertical;
        float horizontal;
        const char* text;
    };
    const Case cases[] = {
        {-0.5f, 1.0f, "stick V -0.500 H +1.000"},
        {0.0f, -0.0f, "stick V +0.000 H -0.000"},
        {0.0004f, -0.0004f, "stick V +0.000 H -0.000"},
        {0.12345f, -123456.0f, "stick V +0.123 H -123456.000"},
        {-kInf, std::copysign(kNan, -1.0f), "stick V -inf H -nan"},
        {kInf, std::copysign(kNan, 1.0f), "stick V +inf H +nan"},
        {std::numeric_limits<float>::denorm_min(), -kInf, "stick V +0.000 H -inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        hostsim::InputRecord input{};
        input.Pitch = c.vertical;
        input.Yaw = c.horizontal;
        EXPECT_EQ(hostsim::StickText(input), c.text);
        hostsim::GameState state;
        state.mode = hostsim::GameMode::Training;
        state.car = hostsim::CarPresence::Null;
        state.hasFlip = false;
        state.input = input;
        EXPECT_EQ(hostsim::StatusLine(state),
                  std::string("training | car null | flip no | ") + c.text);
    }
}

}  // namespace
