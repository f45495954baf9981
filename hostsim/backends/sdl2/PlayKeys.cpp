// SDL keys to the host's key names and io.KeysDown indexes.
#include "PlayKeys.h"

#include <array>

#include "host/Keys.h"

namespace hostsim::play {

namespace {

struct SdlKey {
    SDL_Keycode key;
    const char* name;
};

constexpr SdlKey kSdlKeys[] = {
    {SDLK_TAB, "tab"},       {SDLK_LEFT, "left"},     {SDLK_RIGHT, "right"},
    {SDLK_UP, "up"},         {SDLK_DOWN, "down"},     {SDLK_HOME, "home"},
    {SDLK_END, "end"},       {SDLK_DELETE, "delete"}, {SDLK_BACKSPACE, "backspace"},
    {SDLK_SPACE, "space"},   {SDLK_RETURN, "enter"},  {SDLK_KP_ENTER, "enter"},
    {SDLK_ESCAPE, "escape"}, {SDLK_PERIOD, "period"}, {SDLK_MINUS, "minus"},
};

// "a".."z" and "0".."9", each a string of its own, in keycode order (SDL's keycodes for them are
// their ASCII codes).
constexpr std::array<char[2], 36> kLettersAndDigits = [] {
    std::array<char[2], 36> names{};
    for (int i = 0; i < 26; ++i) {
        names[i][0] = static_cast<char>('a' + i);
    }
    for (int i = 0; i < 10; ++i) {
        names[26 + i][0] = static_cast<char>('0' + i);
    }
    return names;
}();

}  // namespace

const char* KeyNameOf(SDL_Keycode key) {
    for (const SdlKey& each : kSdlKeys) {
        if (each.key == key) {
            return each.name;
        }
    }
    if (key >= SDLK_a && key <= SDLK_z) {
        return kLettersAndDigits[key - SDLK_a];
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return kLettersAndDigits[26 + (key - SDLK_0)];
    }
    return nullptr;
}

int KeyIndexOf(SDL_Keycode key) {
    const char* name = KeyNameOf(key);
    return name != nullptr ? KeyIndexOfName(name) : -1;
}

}  // namespace hostsim::play
