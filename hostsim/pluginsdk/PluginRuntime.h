// What the simulated game runs of the plugins and offers them: the hooks of game events, the
// callbacks handed to Execute, the record of modules that failed in them, the console and warning
// sinks, and the data folder. A part of the simulated game (SimGame.h); the host is handed it.
//
// Threads: every function may be called from any thread. FireEvent runs the hooks on the calling
// thread (the game thread, when one ticks), RunQueued the callbacks likewise; DropOwner waits for
// both.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class GameWrapper;

namespace hostsim {

class PluginRuntime {
public:
    PluginRuntime();

    // Forgets every hook, queued callback and fault. Keeps the sinks and the data folder.
    void Reset();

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
    // The faults since the last call, oldest first.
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
    // others as they were. A binding with no console drops commands with a warning; with none
    // bound, commands and warnings are dropped. The host binds its message writer (Say) beneath
    // the hosts' own bindings, so that the SDK writes nothing itself.
    std::uint64_t BindSinks(ConsoleHandler console, WarningSink warn);
    void UnbindSinks(std::uint64_t id);
    void ExecuteCommand(std::uintptr_t owner, const std::string& command, bool log);
    // Where the SDK reports a host-side problem (a picture that did not load): the bound warning
    // sink.
    void Warn(const std::string& message);

    // ---- data folder ----
    void SetDataFolder(std::filesystem::path folder);
    std::filesystem::path DataFolder() const;

private:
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
    struct Sinks {
        std::uint64_t id;
        ConsoleHandler console;
        WarningSink warn;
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

    // The sinks and the data folder.
    mutable std::mutex mutex_;
    std::vector<Sinks> sinks_;
    std::uint64_t nextSinksId_ = 1;
    std::filesystem::path dataFolder_;
};

}  // namespace hostsim
