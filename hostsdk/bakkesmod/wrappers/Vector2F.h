// A 2D float vector of the host SDK.
#pragma once

struct Vector2F {
    float X = 0.0f;
    float Y = 0.0f;
};
