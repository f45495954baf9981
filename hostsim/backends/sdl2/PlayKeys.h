// The window's keyboard mapping: SDL keys to the host's key names and io.KeysDown indexes
// (host/Keys.h holds the one table of those).
#pragma once

#include <SDL.h>

namespace hostsim::play {

// The host's name of an SDL key ("enter", "left", "a", "7", ...), or null for keys ImGui is not
// told about. Letters and digits are named by themselves.
const char* KeyNameOf(SDL_Keycode key);

// The io.KeysDown index of an SDL key, or -1 for keys ImGui is not told about.
int KeyIndexOf(SDL_Keycode key);

}  // namespace hostsim::play
