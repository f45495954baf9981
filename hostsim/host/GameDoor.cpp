// The inline and the threaded door to the simulated game.

#include "GameDoor.h"

#include <utility>

#include "GameThread.h"
#include "Host.h"

namespace hostsim {

void GameDoor::Post(const GameChange& change) {
    if (observer_) {
        observer_(change);
    }
    Deliver(change);
}

void GameDoor::SetObserver(std::function<void(const GameChange&)> observer) {
    observer_ = std::move(observer);
}

namespace {

class InlineGameDoor final : public GameDoor {
public:
    explicit InlineGameDoor(Host& host) : host_(host) {}
    void StartFrame() override { host_.RunQueuedCallbacks(); }
    void Tick() override { host_.FireTick(); }

protected:
    void Deliver(const GameChange& change) override { SimGame::Get().Apply(change); }

private:
    Host& host_;
};

class ThreadedGameDoor final : public GameDoor {
public:
    ThreadedGameDoor(Host& host, double ticksPerSecond)
        : host_(host),
          ticksPerSecond_(ticksPerSecond),
          thread_(std::make_unique<GameThread>(ticksPerSecond)) {}
    void StartFrame() override { host_.StartFrame(); }
    void Tick() override {
        if (thread_) {
            thread_->WaitTicks(1);
        }
        // What the callbacks of that tick sent is answered in this frame, before it is drawn.
        host_.AnswerQueuedCommands();
    }
    // The thread's destructor applies what is still pending.
    void Pause() override { thread_.reset(); }
    void Resume() override {
        if (!thread_) {
            thread_ = std::make_unique<GameThread>(ticksPerSecond_);
        }
    }

protected:
    void Deliver(const GameChange& change) override {
        if (thread_) {
            thread_->Post(change);
        } else {
            // Paused: nothing ticks, so the change is the game's at once.
            SimGame::Get().Apply(change);
        }
    }

private:
    Host& host_;
    double ticksPerSecond_;
    std::unique_ptr<GameThread> thread_;
};

}  // namespace

std::unique_ptr<GameDoor> MakeInlineGameDoor(Host& host) {
    return std::make_unique<InlineGameDoor>(host);
}

std::unique_ptr<GameDoor> MakeThreadedGameDoor(Host& host, double ticksPerSecond) {
    return std::make_unique<ThreadedGameDoor>(host, ticksPerSecond);
}

std::unique_ptr<GameDoor> MakeGameDoor(Host& host, bool threaded, double ticksPerSecond) {
    if (threaded) {
        return MakeThreadedGameDoor(host, ticksPerSecond);
    }
    return MakeInlineGameDoor(host);
}

}  // namespace hostsim
