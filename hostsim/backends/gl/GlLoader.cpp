// Fills the GL entry-point table through the backend's get-proc-address function.
#include "GlLoader.h"

namespace hostsim {

// The macro expands to one lookup and check per listed name, in list order. On a missing name it
// returns at once: earlier entries stay filled and later ones are not looked up.
const char* GlFunctions::Load(GlGetProcAddress getProcAddress) {
    if (getProcAddress == nullptr) {
        return "a get-proc-address function";
    }
#define HOSTSIM_GL_LOADER_LOAD(name)                                \
    name = reinterpret_cast<decltype(name)>(getProcAddress(#name)); \
    if (name == nullptr) {                                          \
        return #name;                                               \
    }
    HOSTSIM_GL_LOADER_FUNCTIONS(HOSTSIM_GL_LOADER_LOAD)
#undef HOSTSIM_GL_LOADER_LOAD
    return nullptr;
}

}  // namespace hostsim
