// The one door through which every change to the simulated game passes, and the game's tick of
// each drawn frame. Two kinds: inline (a change applies at once, the tick fires on the caller's
// thread) and threaded (a game thread of its own ticks at a fixed rate and applies the changes
// just before its next tick). A trace, the play window and the tests change the game only here;
// an observer sees every change once, in the order posted.
//
// The door also decides where the callbacks plugins hand to Execute run. Inline: on the render
// thread at the start of each frame (StartFrame), then the tick. Threaded: on the game thread at
// its next tick, before the tick event; a console command such a callback sends is queued by the
// host and answered on the render thread, at the start of the next frame (StartFrame) or, in a
// frame that waits for its tick (Tick), as soon as that tick has run.
#pragma once

#include <functional>
#include <memory>

#include "../sdk/SimGame.h"

namespace hostsim {

class Host;

class GameDoor {
public:
    virtual ~GameDoor() = default;
    GameDoor(const GameDoor&) = delete;
    GameDoor& operator=(const GameDoor&) = delete;

    // Hands one change to the game: the observer sees it, then the game gets it, before its next
    // tick at the latest.
    void Post(const GameChange& change);
    // Called for every change posted, on the posting thread, before the game gets it.
    void SetObserver(std::function<void(const GameChange&)> observer);

    // The start of one drawn frame, on the render thread, before Tick. Inline: the host forgets
    // the last frame's commands and runs the queued callbacks (Host::RunQueuedCallbacks).
    // Threaded: the host forgets the last frame's commands and answers those the game thread sent
    // (Host::StartFrame); the callbacks are the game thread's.
    virtual void StartFrame() = 0;
    // The tick of one drawn frame. Inline: one tick now. Threaded: waits until every change posted
    // so far has been applied and a tick has run after it (so every callback queued so far has
    // run), then has the host answer the commands those callbacks sent.
    virtual void Tick() = 0;
    // Stops ticking while the module changes: every change posted so far is applied first, none
    // is dropped, and no callback is running once it returns (queued ones stay queued). Resume
    // starts again. Inline, there is nothing to stop.
    virtual void Pause() {}
    virtual void Resume() {}

    // The game state, from any thread.
    GameState State() const { return SimGame::Get().Snapshot(); }

protected:
    GameDoor() = default;
    virtual void Deliver(const GameChange& change) = 0;

private:
    std::function<void(const GameChange&)> observer_;
};

// Applies each change at once; Tick fires the host's viewport tick on the calling thread.
std::unique_ptr<GameDoor> MakeInlineGameDoor(Host& host);
// Starts a game thread ticking at `ticksPerSecond`; destroying the door stops it, applying the
// changes still pending. `host` answers the commands the game thread's callbacks send.
std::unique_ptr<GameDoor> MakeThreadedGameDoor(Host& host, double ticksPerSecond);
// The one choice between the two.
std::unique_ptr<GameDoor> MakeGameDoor(Host& host, bool threaded, double ticksPerSecond);

}  // namespace hostsim
