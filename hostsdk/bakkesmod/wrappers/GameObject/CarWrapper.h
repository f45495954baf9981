// The local car: whether it still has its flip, and this tick's controller input.
#pragma once

#include <cstdint>

#include "../../plugin/bakkesmodsdk.h"
#include "../Engine/ActorWrapper.h"
#include "../wrapperstructs.h"

// An actor with a rigid body.
class BAKKESMOD_PLUGIN_IMPORT RBActorWrapper : public ActorWrapper {
public:
    explicit RBActorWrapper(std::uintptr_t mem);
    RBActorWrapper(const RBActorWrapper& other);
    RBActorWrapper& operator=(RBActorWrapper rhs);
    ~RBActorWrapper();
};

// A vehicle.
class BAKKESMOD_PLUGIN_IMPORT VehicleWrapper : public RBActorWrapper {
public:
    explicit VehicleWrapper(std::uintptr_t mem);
    VehicleWrapper(const VehicleWrapper& other);
    VehicleWrapper& operator=(VehicleWrapper rhs);
    ~VehicleWrapper();
};

class BAKKESMOD_PLUGIN_IMPORT CarWrapper : public VehicleWrapper {
public:
    explicit CarWrapper(std::uintptr_t mem);
    CarWrapper(const CarWrapper& other);
    CarWrapper& operator=(CarWrapper rhs);
    ~CarWrapper();

    // Non-zero while the car can still flip (dodge).
    unsigned long HasFlip();
    // The car's input of the current tick, by value.
    ControllerInput GetInput();
};
