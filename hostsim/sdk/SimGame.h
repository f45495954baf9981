// The simulated game behind libpluginsdk.so: what the SDK wrappers a plugin calls read and write.
// The stand-in host and the tests drive it; plugins only ever see it through hostsdk/.
//
// Threads: the game state (mode, car, flip, input) belongs to whichever thread fires the game
// events (the game thread). It changes only through Apply, on that thread; any other thread reads
// it through Snapshot. Hooks, queued callbacks, textures and the console are guarded and may be
// used from any thread.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "bakkesmod/wrappers/ControllerInput.h"

class GameWrapper;

namespace hostsim {

enum class GameMode { Freeplay, Training, Match };
// Absent: GetLocalCar gives a handle that tests false. Null: the handle passes the truth test but
// IsNull answers yes.
enum class CarPresence { Present, Absent, Null };

const char* ToString(GameMode mode);
const char* ToString(CarPresence car);

// What the plugin reads of the game through the wrappers.
struct GameState {
    GameMode mode = GameMode::Freeplay;
    CarPresence car = CarPresence::Present;
    bool hasFlip = true;
    ControllerInput input{};
};

// The changes a host, a trace or a window makes to the game, one value each. SimGame::Apply is
// the one function that applies them. Two are equal when they are the same bit for bit: -0 is not
// 0, and a NaN equals the same NaN.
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
        return std::bit_cast<std::uint32_t>(vertical) ==
                   std::bit_cast<std::uint32_t>(other.vertical) &&
               std::bit_cast<std::uint32_t>(horizontal) ==
                   std::bit_cast<std::uint32_t>(other.horizontal);
    }
};
// The whole controller record.
struct SetInput {
    ControllerInput input;
    bool operator==(const SetInput& other) const {
        return std::memcmp(&input, &other.input, sizeof input) == 0;
    }
};
using GameChange = std::variant<SetMode, SetCar, SetFlip, SetStick, SetInput>;

// Where ImageWrapper puts its pixels. The default keeps them in memory (no GPU needed); a renderer
// installs its own to upload real textures. `create` gets tightly packed 8-bit RGBA.
struct TextureBackend {
    std::function<void*(const unsigned char* rgba, int width, int height)> create;
    std::function<void(void* texture)> destroy;
};

// What ImageWrapper gives for a picture that failed to load: a 1 x 1 clear texture (the default),
// or no texture at all (a null ImTextureID). Either way its size is 0 x 0.
enum class MissingTexture { Clear, Null };

// What a plugin asked of a picture it loaded: its base file name and the two flags it passed to
// ImageWrapper. `imguiLoad` is what makes a Dear ImGui texture: without it GetImGuiTex gives none
// (null), and the picture is drawable only by the host's other renderer (`canvasLoad`).
struct PictureLoad {
    std::string name;
    bool canvasLoad = false;
    bool imguiLoad = false;
};

// A texture made by the default backend.
struct MemoryTexture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
};

// The default backend: MemoryTexture copies of the pixels, no GPU.
TextureBackend MemoryTextureBackend();

class SimGame {
public:
    // The one simulated game of the process.
    static SimGame& Get();

    // Back to the starting state: free play, car present with its flip, input zero, no hooks, no
    // queued callbacks, counters zero, records empty. Keeps the data folder, console handler,
    // texture backend, missing-texture choice and whether records are kept.
    void ResetGame();

    // ---- game state ----
    // For the game thread (the wrappers, inside a tick): no lock, since only that thread writes.
    const GameState& State() const { return state_; }
    // A copy, from any thread.
    GameState Snapshot() const;
    // Applies one change; on the game thread (or with no game thread running).
    void Apply(const GameChange& change);

    // Counters for tests: how the plugin used the game.
    struct Counters {
        std::atomic<long> getLocalCar{0};
        std::atomic<long> getInput{0};
        std::atomic<long> hasFlip{0};
        std::atomic<long> isInFreeplay{0};
        std::atomic<long> isInCustomTraining{0};
        std::atomic<long> dataFolder{0};
        // Actor handles alive right now.
        std::atomic<long> liveActors{0};
    };
    Counters counters;
    void ResetCounters();

    // ---- events ----
    void HookEvent(std::uintptr_t owner, std::string eventName,
                   std::function<void(std::string)> callback);
    // Calls every hook of `eventName`, in the order they were added, with the name by value.
    void FireEvent(const std::string& eventName);
    std::size_t HookCount(const std::string& eventName) const;

    // ---- deferred callbacks ----
    void Execute(std::uintptr_t owner, GameWrapper* wrapper, std::function<void(GameWrapper*)> cb);
    // Runs the callbacks queued before this call, on the calling thread (the game thread, when
    // one ticks; else the render thread at a frame's start); those they queue wait for the next
    // call.
    std::size_t RunQueued();
    std::size_t QueuedCount() const;

    // Forgets every hook and queued callback of `owner` (a module being unloaded), and that it
    // failed. Waits for a tick and for a run of queued callbacks in progress on another thread, so
    // that none of the module's code is running once it returns. Not for calling from inside a
    // hook or a callback.
    void DropOwner(std::uintptr_t owner);
    // Forgets the hooks of `owner` only; its queued callbacks stay.
    void DropHooks(std::uintptr_t owner);

    // ---- modules that failed ----
    // A hook or a queued callback that lets an exception out stops there: FireEvent and RunQueued
    // go on with the others, and keep the fault for TakeFaults. From then on the owner's hooks and
    // callbacks are skipped until DropOwner, so a failed module is not called again while the
    // host unloads it.
    struct Fault {
        std::uintptr_t owner;
        // What failed and what it threw, ready for "plugin module FILE failed: ..." (the thrown
        // text as the module gave it, not escaped).
        std::string what;
    };
    // The faults since the last call, oldest first; from any thread.
    std::vector<Fault> TakeFaults();
    // Skips `owner`'s hooks and callbacks from now on, as after a fault of its own (the host
    // calls it for a module that failed in a call the host made).
    void MarkFailed(std::uintptr_t owner);

    // ---- console ----
    // `log` is the flag the plugin passed with the command.
    using ConsoleHandler =
        std::function<void(std::uintptr_t owner, const std::string& command, bool log)>;
    using WarningSink = std::function<void(const std::string&)>;
    // Makes `console` and `warn` the sinks until UnbindSinks(id) with the id returned. Bindings
    // stack: the newest one still bound is in force, and removing one, in any order, leaves the
    // others as they were. With none bound, commands are dropped with a warning and warnings go
    // to stderr.
    std::uint64_t BindSinks(ConsoleHandler console, WarningSink warn);
    void UnbindSinks(std::uint64_t id);
    void ExecuteCommand(std::uintptr_t owner, const std::string& command, bool log);

    // ---- data folder ----
    void SetDataFolder(std::filesystem::path folder);
    std::filesystem::path DataFolder();

    // ---- pictures ----
    void SetTextureBackend(TextureBackend backend);
    // Kept by ResetGame, like the backend.
    void SetMissingTexture(MissingTexture missing) { missingTexture_.store(missing); }
    MissingTexture GetMissingTexture() const { return missingTexture_.load(); }
    // Null when the backend cannot make it (too large for the GPU, say); only a texture made is
    // named.
    void* CreateTexture(const unsigned char* rgba, int width, int height, const std::string& name);
    void DestroyTexture(void* texture);
    // The base file name of the picture behind `texture`, or an empty string.
    std::string TextureName(void* texture) const;
    std::size_t LiveTextures() const;

    // ---- records for tests ----
    // Whether the two records below are kept; off until a test asks, and ResetGame leaves the
    // choice as it is. Each load and unload adds to them and only tests read them: a host that
    // cycles a module all day keeps nothing per cycle. While off, nothing is added.
    void KeepRecords(bool keep) { keepRecords_.store(keep, std::memory_order_relaxed); }
    bool KeepsRecords() const { return keepRecords_.load(std::memory_order_relaxed); }

    // Every picture an ImageWrapper was made for, in order, with the flags it was asked for.
    // ResetGame empties it.
    void RecordPictureLoad(PictureLoad load);
    std::vector<PictureLoad> PictureLoads() const;

    // The release record: the host objects and pictures the SDK made, in the order they were
    // destroyed: "CVarManagerWrapper OWNER" and "GameWrapper OWNER" (OWNER the owner tag in
    // decimal), and "ImageWrapper FILE" (the picture's base file name). ResetGame empties it.
    void RecordRelease(std::string what);
    std::vector<std::string> Releases() const;

    // Where the SDK reports a host-side problem (a picture that did not load): the bound warning
    // sink, stderr when none is bound.
    void Warn(const std::string& message);

private:
    SimGame();

    struct Hook {
        std::uintptr_t owner;
        std::string eventName;
        std::function<void(std::string)> callback;
    };
    bool Failed(std::uintptr_t owner) const;
    void RecordFault(std::uintptr_t owner, std::string what);
    struct Deferred {
        std::uintptr_t owner;
        GameWrapper* wrapper;
        std::function<void(GameWrapper*)> callback;
    };

    // Held while hooks run, so that unloading waits for a tick in progress; recursive so that a
    // hook may add hooks.
    mutable std::recursive_mutex hooksMutex_;
    std::deque<Hook> hooks_;

    // Held while a run of queued callbacks goes on (running_ belongs to its holder), so that
    // DropOwner waits for it. Taken before queueMutex_, never while holding it or hooksMutex_.
    std::mutex runMutex_;
    mutable std::mutex queueMutex_;
    std::vector<Deferred> queue_;
    std::vector<Deferred> running_;

    // The owners that failed, and the faults not taken yet. `anyFailed_` is only a hint that
    // lets a tick with no failed module skip the lock.
    mutable std::mutex faultMutex_;
    std::vector<std::uintptr_t> failedOwners_;
    std::vector<Fault> faults_;
    std::atomic<bool> anyFailed_{false};

    struct Sinks {
        std::uint64_t id;
        ConsoleHandler console;
        WarningSink warn;
    };

    // Written under stateMutex_ by the game thread alone; read by it without the lock.
    GameState state_;
    mutable std::mutex stateMutex_;

    mutable std::mutex mutex_;
    std::vector<Sinks> sinks_;
    std::uint64_t nextSinksId_ = 1;
    std::filesystem::path dataFolder_;
    TextureBackend backend_;
    std::unordered_map<void*, std::string> textureNames_;
    std::vector<std::string> releases_;
    std::vector<PictureLoad> pictureLoads_;
    std::atomic<MissingTexture> missingTexture_{MissingTexture::Clear};
    std::atomic<bool> keepRecords_{false};
};

}  // namespace hostsim
