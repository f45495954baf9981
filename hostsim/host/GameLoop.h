// The game's loop: where each drawn frame's tick and the callbacks plugins hand to Execute run,
// and the one door through which every change to the game state passes. Two kinds: inline (a
// change applies at once, the tick fires on the caller's thread) and threaded (a game thread of
// its own ticks at a fixed rate and applies the changes just before its next tick). A trace, the
// play window and the tests change the game only here; an observer sees every change once, in
// the order posted.
//
// Inline, the callbacks run on the render thread at the start of each frame (StartFrame), then
// the tick. Threaded, they run on the game thread at its next tick, before the tick event; a
// console command such a callback sends is queued by the host and answered on the render thread,
// at the start of the next frame (StartFrame) or, in a frame that waits for its tick (Tick), as
// soon as that tick has run.
#pragma once

#include <functional>
#include <memory>

#include "pluginsdk/GameStateStore.h"

namespace hostsim {

class Host;

class GameLoop {
public:
    virtual ~GameLoop() = default;
    GameLoop(const GameLoop&) = delete;
    GameLoop& operator=(const GameLoop&) = delete;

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

    // A copy of the game state, from any thread.
    GameState State() const { return state_.Copy(); }

protected:
    explicit GameLoop(GameStateStore& state) : state_(state) {}
    virtual void Deliver(const GameChange& change) = 0;

    GameStateStore& state_;

private:
    std::function<void(const GameChange&)> observer_;
};

// The loops over the game state `host` was handed (Host::Parts).
// Applies each change at once; Tick fires the host's viewport tick on the calling thread.
std::unique_ptr<GameLoop> MakeInlineGameLoop(Host& host);
// Starts a game thread ticking at `ticksPerSecond`; destroying the loop stops it, applying the
// changes still pending. `host` answers the commands the game thread's callbacks send.
std::unique_ptr<GameLoop> MakeThreadedGameLoop(Host& host, double ticksPerSecond);
// The one choice between the two.
std::unique_ptr<GameLoop> MakeGameLoop(Host& host, bool threaded, double ticksPerSecond);

}  // namespace hostsim
