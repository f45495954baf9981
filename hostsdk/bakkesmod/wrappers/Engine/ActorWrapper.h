// Handles to game objects. A handle is a cheap value, the address of the game's object: copying
// one does not copy the object. Each handle class's constructor, copy, assignment and destructor
// are the SDK library's.
#pragma once

#include <cstdint>

#include "../../plugin/bakkesmodsdk.h"

// The root of every wrapper.
class BAKKESMOD_PLUGIN_IMPORT ObjectWrapper {
public:
    explicit ObjectWrapper(std::uintptr_t mem);

    std::uintptr_t memory_address;
};

// A game actor.
class BAKKESMOD_PLUGIN_IMPORT ActorWrapper : public ObjectWrapper {
public:
    explicit ActorWrapper(std::uintptr_t mem);
    ActorWrapper(const ActorWrapper& other);
    ActorWrapper& operator=(ActorWrapper rhs);
    ~ActorWrapper();

    // True when the handle refers to no actor, or to one the game is tearing down: it has no
    // state worth reading.
    bool IsNull();
    bool IsNull() const;
    // False when the handle refers to no actor at all; test this before anything else.
    explicit operator bool();
    explicit operator bool() const;
};
