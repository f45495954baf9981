// The local car: whether it still has its flip, and this tick's controller input.
#pragma once

#include <cstdint>

#include "ActorWrapper.h"
#include "ControllerInput.h"

class CarWrapper : public ActorWrapper {
public:
    explicit CarWrapper(std::uintptr_t mem);

    // Non-zero while the car can still flip (dodge).
    std::uint32_t HasFlip();
    // The car's input of the current tick, by value.
    ControllerInput GetInput();
};
