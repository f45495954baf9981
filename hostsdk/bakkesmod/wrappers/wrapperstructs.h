// The SDK's plain structs: values passed to and from the wrappers.
#pragma once

#include <cstddef>

// A 2D float vector.
struct Vector2F {
    float X = 0.0f;
    float Y = 0.0f;
};

// A car's controller input for one game tick, as the game keeps it: 32 bytes.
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
    // One bit each, in the record's last four bytes; their meaning is the game's.
    unsigned long Handbrake : 1 = 0;
    unsigned long Jump : 1 = 0;
    unsigned long ActivateBoost : 1 = 0;
    unsigned long HoldingBoost : 1 = 0;
    unsigned long Jumped : 1 = 0;
};

static_assert(sizeof(ControllerInput) == 32);
static_assert(offsetof(ControllerInput, Pitch) == 8);
static_assert(offsetof(ControllerInput, Yaw) == 12);
