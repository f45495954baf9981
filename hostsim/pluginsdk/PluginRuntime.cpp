// The plugins' hooks, deferred callbacks, faults, console and warning sinks, and data folder.

#include "PluginRuntime.h"

#include <algorithm>
#include <utility>

#include "ModuleCall.h"

#ifndef HOSTSIM_DEFAULT_DATA_DIR
// A relative path, so it resolves against the process's working directory; a build that defines
// the macro replaces it.
#define HOSTSIM_DEFAULT_DATA_DIR "data"
#endif

namespace hostsim {

// Keeps what plugins register, each entry tagged with its owner, and runs it for the host.
// FireEvent calls hooks at once, while Execute only queues a callback that a later RunQueued
// calls. Both go through CallIntoModule, and an exception that escapes marks the owner as failed,
// after which its hooks and callbacks are skipped until Reset or DropOwner. Commands and warnings
// go to the sinks bound last. Hooks, queue, faults and sinks each have their own mutex.
PluginRuntime::PluginRuntime() : dataFolder_(HOSTSIM_DEFAULT_DATA_DIR) {}

void PluginRuntime::Reset() {
    {
        std::lock_guard lock(hooksMutex_);
        hooks_.clear();
    }
    {
        std::lock_guard lock(queueMutex_);
        queue_.clear();
    }
    std::lock_guard lock(faultMutex_);
    failedOwners_.clear();
    faults_.clear();
    anyFailed_ = false;
}

void PluginRuntime::HookEvent(std::uintptr_t owner, std::string eventName,
                              std::function<void(std::string)> callback) {
    std::lock_guard lock(hooksMutex_);
    hooks_.push_back(Hook{owner, std::move(eventName), std::move(callback)});
}

void PluginRuntime::FireEvent(const std::string& eventName) {
    // Held while the callbacks run, so DropHooks on another thread returns only once a firing
    // under way has ended.
    std::lock_guard lock(hooksMutex_);
    // By index: a hook may add hooks while this runs.
    for (std::size_t i = 0; i < hooks_.size(); ++i) {
        if (hooks_[i].eventName != eventName) {
            continue;
        }
        const std::uintptr_t owner = hooks_[i].owner;
        // The atomic flag spares the lock and the search while no owner has failed. It is read
        // again for each hook: if an owner has two hooks of this event and the first throws, the
        // second is skipped.
        if (anyFailed_.load(std::memory_order_acquire) && Failed(owner)) {
            continue;
        }
        if (auto threw = CallIntoModule([&] { hooks_[i].callback(eventName); })) {
            RecordFault(owner, "its hook of " + eventName + " threw: " + *threw);
        }
    }
}

std::size_t PluginRuntime::HookCount(const std::string& eventName) const {
    std::lock_guard lock(hooksMutex_);
    return static_cast<std::size_t>(
        std::count_if(hooks_.begin(), hooks_.end(),
                      [&](const Hook& hook) { return hook.eventName == eventName; }));
}

void PluginRuntime::Execute(std::uintptr_t owner, GameWrapper* wrapper,
                            std::function<void(GameWrapper*)> cb) {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(Deferred{owner, wrapper, std::move(cb)});
}

std::size_t PluginRuntime::RunQueued() {
    const std::lock_guard run(runMutex_);
    {
        std::lock_guard lock(queueMutex_);
        // running_ is empty here, so the swap takes the whole queue and leaves an empty one for
        // new callbacks.
        running_.swap(queue_);
    }
    // Run outside the lock: a callback may queue another, which waits for the next call.
    for (Deferred& deferred : running_) {
        if (anyFailed_.load(std::memory_order_acquire) && Failed(deferred.owner)) {
            continue;
        }
        if (auto threw = CallIntoModule([&] { deferred.callback(deferred.wrapper); })) {
            RecordFault(deferred.owner, "a callback it handed to Execute threw: " + *threw);
        }
    }
    // Counts skipped callbacks too: three taken, one of them from a failed owner, gives 3.
    const std::size_t ran = running_.size();
    // Left filled, these callbacks would go back into queue_ at the next swap and run again.
    running_.clear();
    return ran;
}

std::size_t PluginRuntime::QueuedCount() const {
    std::lock_guard lock(queueMutex_);
    return queue_.size();
}

void PluginRuntime::DropHooks(std::uintptr_t owner) {
    std::lock_guard lock(hooksMutex_);
    std::erase_if(hooks_, [owner](const Hook& hook) { return hook.owner == owner; });
}

void PluginRuntime::DropOwner(std::uintptr_t owner) {
    DropHooks(owner);
    {
        // A callback already taken off the queue may be running on the game thread: wait for it.
        const std::lock_guard run(runMutex_);
        // Taken after runMutex_, the order RunQueued uses; the reverse order could deadlock with
        // it.
        std::lock_guard lock(queueMutex_);
        std::erase_if(queue_,
                      [owner](const Deferred& deferred) { return deferred.owner == owner; });
    }
    // The next module loaded may take the same owner tag.
    std::lock_guard lock(faultMutex_);
    std::erase(failedOwners_, owner);
    // Other owners may still be failed: with owners 1 and 2 failed, dropping 1 leaves the flag
    // set. Fault texts already recorded stay until TakeFaults or Reset.
    anyFailed_ = !failedOwners_.empty();
}

bool PluginRuntime::Failed(std::uintptr_t owner) const {
    std::lock_guard lock(faultMutex_);
    return std::find(failedOwners_.begin(), failedOwners_.end(), owner) != failedOwners_.end();
}

void PluginRuntime::MarkFailed(std::uintptr_t owner) {
    std::lock_guard lock(faultMutex_);
    // Keeps each owner in the list once, however often it fails.
    if (std::find(failedOwners_.begin(), failedOwners_.end(), owner) == failedOwners_.end()) {
        failedOwners_.push_back(owner);
    }
    anyFailed_ = true;
}

void PluginRuntime::RecordFault(std::uintptr_t owner, std::string what) {
    // MarkFailed locks faultMutex_ itself, so it has to return before the lock below is taken.
    MarkFailed(owner);
    std::lock_guard lock(faultMutex_);
    faults_.push_back(Fault{owner, std::move(what)});
}

std::vector<PluginRuntime::Fault> PluginRuntime::TakeFaults() {
    std::lock_guard lock(faultMutex_);
    std::vector<Fault> taken;
    // The swap empties faults_, so each fault is handed out once; its owner stays failed.
    taken.swap(faults_);
    return taken;
}

std::uint64_t PluginRuntime::BindSinks(ConsoleHandler console, WarningSink warn) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextSinksId_++;
    // The newest sinks go last, where ExecuteCommand and Warn look. Bind A, then B, and B
    // receives; unbind B, and A receives again.
    sinks_.push_back(Sinks{id, std::move(console), std::move(warn)});
    return id;
}

void PluginRuntime::UnbindSinks(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(sinks_, [id](const Sinks& sinks) { return sinks.id == id; });
}

void PluginRuntime::ExecuteCommand(std::uintptr_t owner, const std::string& command, bool log) {
    ConsoleHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (!sinks_.empty()) {
            // Copied so that it can be called after the lock is released; a handler may then call
            // Warn or BindSinks, which lock mutex_ too.
            handler = sinks_.back().console;
        }
    }
    if (handler) {
        handler(owner, command, log);
    } else {
        Warn("no console: command \"" + command + "\" dropped");
    }
}

void PluginRuntime::Warn(const std::string& message) {
    WarningSink sink;
    {
        std::lock_guard lock(mutex_);
        if (!sinks_.empty()) {
            sink = sinks_.back().warn;
        }
    }
    // With no sink bound the message is dropped.
    if (sink) {
        sink(message);
    }
}

void PluginRuntime::SetDataFolder(std::filesystem::path folder) {
    // The system's own separators (backslashes on Windows), as the plugin appends its own.
    folder.make_preferred();
    std::lock_guard lock(mutex_);
    dataFolder_ = std::move(folder);
}

std::filesystem::path PluginRuntime::DataFolder() const {
    std::lock_guard lock(mutex_);
    return dataFolder_;
}

}  // namespace hostsim
