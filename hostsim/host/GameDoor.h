// The one door through which every change to the simulated game passes, and the game's tick of
// each drawn frame. Two kinds: inline (a change applies at once, the tick fires on the caller's
// thread) and threaded (a game thread of its own ticks at a fixed rate and applies the changes
// just before its next tick). A trace, the play window and the tests change the game only here;
// an observer sees every change once, in the order posted.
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

    // The tick of one drawn frame. Inline: one tick now. Threaded: waits until every change posted
    // so far has been applied and a tick has run after it.
    virtual void Tick() = 0;
    // Stops ticking while the module changes: every change posted so far is applied first, none
    // is dropped. Resume starts again. Inline, there is nothing to stop.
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
// changes still pending.
std::unique_ptr<GameDoor> MakeThreadedGameDoor(double ticksPerSecond);
// The one choice between the two.
std::unique_ptr<GameDoor> MakeGameDoor(Host& host, bool threaded, double ticksPerSecond);

}  // namespace hostsim
