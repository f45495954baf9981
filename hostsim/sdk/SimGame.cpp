// The simulated game: its state and the one function that changes it, hooks, deferred callbacks,
// console and warning sinks, pictures and the release record.

#include "SimGame.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>
#include <utility>

#include "ModuleCall.h"

#ifndef HOSTSIM_DEFAULT_DATA_DIR
// A relative path, so without a build setting the folder is looked up from the process's working
// directory until SetDataFolder is called.
#define HOSTSIM_DEFAULT_DATA_DIR "data"
#endif

namespace hostsim {

const char* ToString(GameMode mode) {
    switch (mode) {
        case GameMode::Freeplay:
            return "freeplay";
        case GameMode::Training:
            return "training";
        case GameMode::Match:
            return "match";
    }
    // Reached only by a value that is none of the enumerators. With no default case, a compiler
    // can warn when a new mode is left out above.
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

TextureBackend MemoryTextureBackend() {
    return TextureBackend{
        [](const unsigned char* rgba, int width, int height) -> void* {
            auto* texture = new MemoryTexture;
            texture->width = width;
            texture->height = height;
            // The cast comes first so that the whole product is computed as size_t: 30000 x 30000
            // x 4 is 3,600,000,000, more than a 32-bit int holds.
            texture->rgba.assign(rgba, rgba + static_cast<std::size_t>(width) * height * 4);
            return texture;
        },
        [](void* texture) { delete static_cast<MemoryTexture*>(texture); },
    };
}

SimGame& SimGame::Get() {
    static SimGame game;
    return game;
}

SimGame::SimGame() : dataFolder_(HOSTSIM_DEFAULT_DATA_DIR), backend_(MemoryTextureBackend()) {}

// Each group is cleared under its own lock, one after the other and never two at once, so this
// adds no lock order to respect. Another thread can therefore see the new state while old hooks
// are still there. The sinks, the data folder, the texture backend and the texture names are kept.
void SimGame::ResetGame() {
    {
        std::lock_guard lock(stateMutex_);
        state_ = GameState{};
    }
    {
        std::lock_guard lock(hooksMutex_);
        hooks_.clear();
    }
    {
        std::lock_guard lock(queueMutex_);
        queue_.clear();
    }
    {
        std::lock_guard lock(mutex_);
        releases_.clear();
        pictureLoads_.clear();
    }
    {
        std::lock_guard lock(faultMutex_);
        failedOwners_.clear();
        faults_.clear();
        anyFailed_ = false;
    }
    ResetCounters();
}

// Returns a copy made under the lock, so its fields belong together and do not follow later
// changes.
GameState SimGame::Snapshot() const {
    std::lock_guard lock(stateMutex_);
    return state_;
}

void SimGame::Apply(const GameChange& change) {
    std::lock_guard lock(stateMutex_);
    std::visit(
        [this](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, SetMode>) {
                state_.mode = c.mode;
            } else if constexpr (std::is_same_v<C, SetCar>) {
                state_.car = c.car;
            } else if constexpr (std::is_same_v<C, SetFlip>) {
                state_.hasFlip = c.hasFlip;
            } else if constexpr (std::is_same_v<C, SetStick>) {
                // Only these two axes change and the rest of the input stays: vertical 0.5 and
                // horizontal -1 give Pitch 0.5 and Yaw -1. SetInput below replaces the whole
                // input.
                state_.input.Pitch = c.vertical;
                state_.input.Yaw = c.horizontal;
            } else {
                // A new kind of change without a branch of its own fails to compile here instead
                // of being taken for a SetInput.
                static_assert(std::is_same_v<C, SetInput>);
                state_.input = c.input;
            }
        },
        change);
}

void SimGame::ResetCounters() {
    counters.getLocalCar = 0;
    counters.getInput = 0;
    counters.hasFlip = 0;
    counters.isInFreeplay = 0;
    counters.isInCustomTraining = 0;
    counters.dataFolder = 0;
}

void SimGame::HookEvent(std::uintptr_t owner, std::string eventName,
                        std::function<void(std::string)> callback) {
    std::lock_guard lock(hooksMutex_);
    hooks_.push_back(Hook{owner, std::move(eventName), std::move(callback)});
}

// Runs the hooks with hooksMutex_ held, which is what makes DropHooks on another thread wait for
// the pass to end. The size is read anew on each turn, so a hook added for this event during the
// pass is called in the same pass.
void SimGame::FireEvent(const std::string& eventName) {
    std::lock_guard lock(hooksMutex_);
    // By index: a hook may add hooks while this runs.
    for (std::size_t i = 0; i < hooks_.size(); ++i) {
        if (hooks_[i].eventName != eventName) {
            continue;
        }
        const std::uintptr_t owner = hooks_[i].owner;
        // Checked before each hook, not once per event: if an owner's first hook throws, its
        // second is skipped in this same pass while other owners' hooks still run. The flag spares
        // the lock in Failed when nothing has failed.
        if (anyFailed_.load(std::memory_order_acquire) && Failed(owner)) {
            continue;
        }
        if (auto threw = CallIntoModule([&] { hooks_[i].callback(eventName); })) {
            RecordFault(owner, "its hook of " + eventName + " threw: " + *threw);
        }
    }
}

std::size_t SimGame::HookCount(const std::string& eventName) const {
    std::lock_guard lock(hooksMutex_);
    return static_cast<std::size_t>(
        std::count_if(hooks_.begin(), hooks_.end(),
                      [&](const Hook& hook) { return hook.eventName == eventName; }));
}

// Keeps the bare `wrapper` pointer until RunQueued hands it to the callback, so the wrapper must
// still exist then.
void SimGame::Execute(std::uintptr_t owner, GameWrapper* wrapper,
                      std::function<void(GameWrapper*)> cb) {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(Deferred{owner, wrapper, std::move(cb)});
}

std::size_t SimGame::RunQueued() {
    const std::lock_guard run(runMutex_);
    {
        std::lock_guard lock(queueMutex_);
        // running_ was emptied at the end of the previous run, so the swap also leaves queue_
        // empty for new callbacks.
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
    // Counts what was taken off the queue, skipped callbacks included: three queued, one of them
    // from a failed owner, still give 3.
    const std::size_t ran = running_.size();
    // Destroys the callbacks, and whatever they captured, while runMutex_ is still held, so
    // DropOwner cannot get past its wait before they are gone.
    running_.clear();
    return ran;
}

std::size_t SimGame::QueuedCount() const {
    std::lock_guard lock(queueMutex_);
    return queue_.size();
}

void SimGame::DropHooks(std::uintptr_t owner) {
    std::lock_guard lock(hooksMutex_);
    std::erase_if(hooks_, [owner](const Hook& hook) { return hook.owner == owner; });
}

void SimGame::DropOwner(std::uintptr_t owner) {
    DropHooks(owner);
    {
        // A callback already taken off the queue may be running on the game thread: wait for it.
        const std::lock_guard run(runMutex_);
        // Taken after runMutex_, the same order as in RunQueued, so the two cannot block each
        // other.
        std::lock_guard lock(queueMutex_);
        std::erase_if(queue_,
                      [owner](const Deferred& deferred) { return deferred.owner == owner; });
    }
    // The next module loaded may take the same owner tag.
    std::lock_guard lock(faultMutex_);
    std::erase(failedOwners_, owner);
    // Recomputed, not just cleared: with two failed owners, dropping one must leave the flag set
    // for the other.
    anyFailed_ = !failedOwners_.empty();
}

bool SimGame::Failed(std::uintptr_t owner) const {
    std::lock_guard lock(faultMutex_);
    return std::find(failedOwners_.begin(), failedOwners_.end(), owner) != failedOwners_.end();
}

void SimGame::MarkFailed(std::uintptr_t owner) {
    std::lock_guard lock(faultMutex_);
    // Keeps one entry per owner however often it is marked.
    if (std::find(failedOwners_.begin(), failedOwners_.end(), owner) == failedOwners_.end()) {
        failedOwners_.push_back(owner);
    }
    anyFailed_ = true;
}

void SimGame::RecordFault(std::uintptr_t owner, std::string what) {
    // MarkFailed takes faultMutex_ itself, so it has to return before the lock below is taken.
    MarkFailed(owner);
    std::lock_guard lock(faultMutex_);
    faults_.push_back(Fault{owner, std::move(what)});
}

std::vector<SimGame::Fault> SimGame::TakeFaults() {
    std::lock_guard lock(faultMutex_);
    std::vector<Fault> taken;
    // The swap empties faults_, so each fault is handed out once. failedOwners_ is untouched: the
    // owners stay skipped until DropOwner.
    taken.swap(faults_);
    return taken;
}

std::uint64_t SimGame::BindSinks(ConsoleHandler console, WarningSink warn) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextSinksId_++;
    sinks_.push_back(Sinks{id, std::move(console), std::move(warn)});
    return id;
}

// Finds the binding by id, as its position shifts when others are removed. An id that is not bound
// changes nothing.
void SimGame::UnbindSinks(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(sinks_, [id](const Sinks& sinks) { return sinks.id == id; });
}

void SimGame::ExecuteCommand(std::uintptr_t owner, const std::string& command, bool log) {
    ConsoleHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (!sinks_.empty()) {
            // Only the newest binding is asked. If it has no console, the command is dropped with
            // a warning, not passed to the binding beneath. The handler is copied so that it runs
            // after mutex_ is released and may itself call functions that take it, as Warn does.
            handler = sinks_.back().console;
        }
    }
    if (handler) {
        handler(owner, command, log);
    } else {
        Warn("no console: command \"" + command + "\" dropped");
    }
}

void SimGame::SetDataFolder(std::filesystem::path folder) {
    // The system's own separators (backslashes on Windows), as the plugin appends its own.
    folder.make_preferred();
    std::lock_guard lock(mutex_);
    dataFolder_ = std::move(folder);
}

std::filesystem::path SimGame::DataFolder() {
    ++counters.dataFolder;
    std::lock_guard lock(mutex_);
    return dataFolder_;
}

void SimGame::SetTextureBackend(TextureBackend backend) {
    std::lock_guard lock(mutex_);
    // A backend without a create function brings the memory one back.
    backend_ = backend.create ? std::move(backend) : MemoryTextureBackend();
}

void* SimGame::CreateTexture(const unsigned char* rgba, int width, int height,
                             const std::string& name) {
    std::lock_guard lock(mutex_);
    void* texture = backend_.create(rgba, width, height);
    // A texture the backend could not make is nobody's: no name stands for it.
    if (texture != nullptr) {
        textureNames_[texture] = name;
    }
    return texture;
}

void SimGame::DestroyTexture(void* texture) {
    std::lock_guard lock(mutex_);
    // The address may be given to a later texture, so the name must not outlive this one.
    // LiveTextures counts these names and would otherwise be one too high.
    textureNames_.erase(texture);
    backend_.destroy(texture);
}

std::string SimGame::TextureName(void* texture) const {
    std::lock_guard lock(mutex_);
    const auto found = textureNames_.find(texture);
    return found == textureNames_.end() ? std::string() : found->second;
}

std::size_t SimGame::LiveTextures() const {
    std::lock_guard lock(mutex_);
    return textureNames_.size();
}

void SimGame::RecordPictureLoad(PictureLoad load) {
    // Returns before the lock, so the list does not grow when no records are kept.
    if (!KeepsRecords()) {
        return;
    }
    std::lock_guard lock(mutex_);
    pictureLoads_.push_back(std::move(load));
}

std::vector<PictureLoad> SimGame::PictureLoads() const {
    std::lock_guard lock(mutex_);
    return pictureLoads_;
}

void SimGame::RecordRelease(std::string what) {
    if (!KeepsRecords()) {
        return;
    }
    std::lock_guard lock(mutex_);
    releases_.push_back(std::move(what));
}

std::vector<std::string> SimGame::Releases() const {
    std::lock_guard lock(mutex_);
    return releases_;
}

void SimGame::Warn(const std::string& message) {
    WarningSink sink;
    {
        std::lock_guard lock(mutex_);
        if (!sinks_.empty()) {
            // Copied and called outside the lock, as in ExecuteCommand. If the newest binding has
            // no warning sink, the message goes to stderr, even when an older binding has one.
            sink = sinks_.back().warn;
        }
    }
    if (sink) {
        sink(message);
    } else {
        std::fprintf(stderr, "hostsim: %s\n", message.c_str());
    }
}

}  // namespace hostsim
