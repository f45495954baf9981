// The game state the SDK wrappers read (mode, car, flip, input) and the one function that changes
// it. A part of the simulated game (SimGame.h); the host reaches it through its GameLoop.
//
// Threads: the state belongs to whichever thread fires the game events (the game thread). It
// changes only through Apply, on that thread (or with no game thread running), and that thread
// reads it through Current without a lock; any other thread reads it through Copy.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <variant>

#include "bakkesmod/wrappers/wrapperstructs.h"

namespace hostsim {

enum class GameMode { Freeplay, Training, Match };
// Absent: GetLocalCar gives a handle that tests false. Null: the handle passes the truth test but
// IsNull answers yes.
enum class CarPresence { Present, Absent, Null };

// The car's controller record as the simulated game keeps it: ControllerInput's 32 bytes, the
// last four as one plain word. ControllerInput keeps its five button bits in one-bit fields, and
// a copy of it need not keep the other bits of their word; this record keeps every bit a trace
// sets, and GetInput hands all 32 bytes over (ToControllerInput).
struct InputRecord {
    float Throttle = 0.0f;
    float Steer = 0.0f;
    float Pitch = 0.0f;
    float Yaw = 0.0f;
    float Roll = 0.0f;
    float DodgeForward = 0.0f;
    float DodgeStrafe = 0.0f;
    // The button bits (the SDK's five one-bit fields are its bits 0 to 4) and the rest of their
    // word.
    std::uint32_t buttonWord = 0;
};
static_assert(sizeof(InputRecord) == sizeof(ControllerInput));
static_assert(offsetof(InputRecord, Pitch) == offsetof(ControllerInput, Pitch));
static_assert(offsetof(InputRecord, Yaw) == offsetof(ControllerInput, Yaw));
static_assert(offsetof(InputRecord, DodgeStrafe) == offsetof(ControllerInput, DodgeStrafe));

// The record's 32 bytes as the SDK's type.
inline ControllerInput ToControllerInput(const InputRecord& record) {
    ControllerInput input;
    std::memcpy(static_cast<void*>(&input), &record, sizeof input);
    return input;
}

const char* ToString(GameMode mode);
const char* ToString(CarPresence car);

// What the plugin reads of the game through the wrappers.
struct GameState {
    GameMode mode = GameMode::Freeplay;
    CarPresence car = CarPresence::Present;
    bool hasFlip = true;
    InputRecord input{};
};

// Whether two floats are the same bit for bit: -0 is not 0, and a NaN equals the same NaN.
inline bool SameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The changes a host, a trace or a window makes to the game, one value each. GameStateStore::Apply
// is the one function that applies them. Two are equal when they are the same bit for bit
// (SameBits).
struct SetMode {
    GameMode mode;
    bool operator==(const SetMode&) const = default;
};
struct SetCar {
    CarPresence car;
    bool operator==(const SetCar&) const = default;
};
struct SetFlip {
    bool hasFlip;
    bool operator==(const SetFlip&) const = default;
};
// The left stick alone: pitch (up negative) and yaw (right positive); the rest of the record stays.
struct SetStick {
    float vertical;
    float horizontal;
    bool operator==(const SetStick& other) const {
        return SameBits(vertical, other.vertical) && SameBits(horizontal, other.horizontal);
    }
};
// The whole controller record.
struct SetInput {
    InputRecord input;
    bool operator==(const SetInput& other) const {
        return std::memcmp(&input, &other.input, sizeof input) == 0;
    }
};
using GameChange = std::variant<SetMode, SetCar, SetFlip, SetStick, SetInput>;

class GameStateStore {
public:
    // For the game thread (the wrappers, inside a tick): no lock, since only that thread writes.
    const GameState& Current() const { return state_; }
    // A copy, from any thread.
    GameState Copy() const;
    // Applies one change; on the game thread (or with no game thread running).
    void Apply(const GameChange& change);
    // Back to the starting state: free play, car present with its flip, input zero.
    void Reset();

private:
    // Written under mutex_ by the game thread alone; read by it without the lock.
    GameState state_;
    mutable std::mutex mutex_;
};

}  // namespace hostsim
