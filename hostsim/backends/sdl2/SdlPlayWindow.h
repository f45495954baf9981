// The SDL2 window of `hostsim play` (SdlPlayWindow.cpp, reached through ../PlayWindow.h), and the
// one step of it that tests take apart: the next event of a frame from SDL's queue.
#pragma once

#include "../PlayWindow.h"
#include "PlayInput.h"
#include "PlayPad.h"

namespace hostsim::play {

// The next event in SDL's queue, through `input` and then `pad`, into `intents`; false once this
// frame took a left-button change (the events after it wait in the queue for the next frame) or
// the queue is empty. PlayWindow::NextEvent of the SDL2 window.
bool NextFrameEvent(PlayInput& input, PlayPad& pad, const KeyContext& keys, EventIntents& intents);

}  // namespace hostsim::play
