// The game state and the one function that changes it.

#include "GameStateStore.h"

#include <type_traits>

namespace hostsim {

// Names the game's modes and car states, and keeps the one game state behind a mutex. Apply writes
// the part of the state that the type held by the change selects, and Reset puts the defaults
// back. Both write under the lock that Copy takes, so a copy never holds half of a change.
const char* ToString(GameMode mode) {
    switch (mode) {
        case GameMode::Freeplay:
            return "freeplay";
        case GameMode::Training:
            return "training";
        case GameMode::Match:
            return "match";
    }
    return "?";
}

const char* ToString(CarPresence car) {
    switch (car) {
        case CarPresence::Present:
            return "present";
        case CarPresence::Absent:
            return "absent";
        case CarPresence::Null:
            return "null";
    }
    return "?";
}

GameState GameStateStore::Copy() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void GameStateStore::Apply(const GameChange& change) {
    std::lock_guard lock(mutex_);
    std::visit(
        [this](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            // With a plain if, each branch would have to compile for each type, and SetCar has no
            // mode.
            if constexpr (std::is_same_v<C, SetMode>) {
                state_.mode = c.mode;
            } else if constexpr (std::is_same_v<C, SetCar>) {
                state_.car = c.car;
            } else if constexpr (std::is_same_v<C, SetFlip>) {
                state_.hasFlip = c.hasFlip;
            } else if constexpr (std::is_same_v<C, SetStick>) {
                state_.input.Pitch = c.vertical;
                state_.input.Yaw = c.horizontal;
            } else {
                // A type added to GameChange without a branch of its own stops the build here.
                static_assert(std::is_same_v<C, SetInput>);
                state_.input = c.input;
            }
        },
        change);
}

void GameStateStore::Reset() {
    std::lock_guard lock(mutex_);
    state_ = GameState{};
}

}  // namespace hostsim
