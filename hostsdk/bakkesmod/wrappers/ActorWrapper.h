// A handle to a game actor. Handles are cheap values: copying one does not copy the actor.
#pragma once

#include <cstdint>

class ActorWrapper {
public:
    explicit ActorWrapper(std::uintptr_t mem);
    ActorWrapper(const ActorWrapper& other);
    ActorWrapper& operator=(const ActorWrapper& other);
    ~ActorWrapper();

    // False when the handle refers to no actor at all; test this before anything else.
    explicit operator bool() const;
    // True when the handle refers to an actor the game is tearing down: it passes the truth test
    // but has no state worth reading.
    bool IsNull() const;

protected:
    std::uintptr_t memory_address;
};
