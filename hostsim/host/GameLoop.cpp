// The inline and the threaded game loop.

#include "GameLoop.h"

#include <utility>

#include "GameThread.h"
#include "Host.h"

namespace hostsim {

// Carries posted changes and frame ticks to the game state, on the caller's thread or through a
// GameThread. Post calls the observer, if one is set, and then the virtual Deliver, where the two
// loops differ: the inline one applies the change itself, the threaded one queues it while it has
// a thread.
void GameLoop::Post(const GameChange& change) {
    if (observer_) {
        observer_(change);
    }
    Deliver(change);
}

// An empty function removes the observer. No lock guards it, so it must not be swapped while
// another thread posts.
void GameLoop::SetObserver(std::function<void(const GameChange&)> observer) {
    observer_ = std::move(observer);
}

namespace {

class InlineGameLoop final : public GameLoop {
public:
    explicit InlineGameLoop(Host& host) : GameLoop(host.Parts().state), host_(host) {}
    void StartFrame() override { host_.RunQueuedCallbacks(); }
    void Tick() override { host_.FireTick(); }

protected:
    void Deliver(const GameChange& change) override { state_.Apply(change); }

private:
    Host& host_;
};

class ThreadedGameLoop final : public GameLoop {
public:
    ThreadedGameLoop(Host& host, double ticksPerSecond)
        : GameLoop(host.Parts().state),
          host_(host),
          ticksPerSecond_(ticksPerSecond),
          thread_(MakeThread()) {}
    void StartFrame() override { host_.StartFrame(); }
    void Tick() override {
        if (thread_) {
            // With 7 ticks done this waits for tick 9 (7 + 1 + 1), since tick 8 may already have
            // taken its changes before the last Post.
            thread_->WaitTicks(1);
        }
        // What the callbacks of that tick sent is answered in this frame, before it is drawn.
        host_.AnswerQueuedCommands();
    }
    // The thread's destructor applies what is still pending.
    void Pause() override { thread_.reset(); }
    void Resume() override {
        // A running thread is kept: assigning over it would start the new one before the old one
        // had stopped.
        if (!thread_) {
            thread_ = MakeThread();
        }
    }

protected:
    void Deliver(const GameChange& change) override {
        if (thread_) {
            thread_->Post(change);
        } else {
            // Paused: nothing ticks, so the change is the game's at once.
            state_.Apply(change);
        }
    }

private:
    // The constructor's initializer list calls this, so the members it reads must stay declared
    // before `thread_`.
    std::unique_ptr<GameThread> MakeThread() {
        return std::make_unique<GameThread>(state_, host_.Parts().runtime, ticksPerSecond_);
    }

    Host& host_;
    double ticksPerSecond_;
    std::unique_ptr<GameThread> thread_;
};

}  // namespace

std::unique_ptr<GameLoop> MakeInlineGameLoop(Host& host) {
    return std::make_unique<InlineGameLoop>(host);
}

std::unique_ptr<GameLoop> MakeThreadedGameLoop(Host& host, double ticksPerSecond) {
    return std::make_unique<ThreadedGameLoop>(host, ticksPerSecond);
}

std::unique_ptr<GameLoop> MakeGameLoop(Host& host, bool threaded, double ticksPerSecond) {
    if (threaded) {
        return MakeThreadedGameLoop(host, ticksPerSecond);
    }
    return MakeInlineGameLoop(host);
}

}  // namespace hostsim
