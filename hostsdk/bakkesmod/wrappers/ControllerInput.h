// A car's controller input for one game tick, as the game keeps it: 32 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

struct ControllerInput {
    float Throttle = 0.0f;
    float Steer = 0.0f;
    // The left stick: Pitch is its vertical axis (stick up gives a negative value), Yaw its
    // horizontal axis (stick right gives a positive value).
    float Pitch = 0.0f;
    float Yaw = 0.0f;
    float Roll = 0.0f;
    float DodgeForward = 0.0f;
    float DodgeStrafe = 0.0f;
    // Button bits (handbrake, jump, boost and so on); their meaning is the game's.
    std::uint32_t Buttons = 0;
};

static_assert(sizeof(ControllerInput) == 32);
static_assert(offsetof(ControllerInput, Pitch) == 8);
static_assert(offsetof(ControllerInput, Yaw) == 12);
