// The OpenGL entry points the GL backends call themselves (Dear ImGui's OpenGL3 backend loads its
// own), in one table filled through whatever get-proc-address function the backend's context
// comes with: SDL_GL_GetProcAddress for the window, eglGetProcAddress headless. Nothing links a
// GL library for these.
#pragma once

// The prototypes are only read by decltype: every entry point is looked up at run time. Include
// this header before anything else that includes GL/gl.h.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES
#endif
#include <GL/gl.h>
#include <GL/glext.h>

namespace hostsim {

// clang-format off
#define HOSTSIM_GL_LOADER_FUNCTIONS(X) \
    X(glGetError) \
    X(glGetString) \
    X(glGetIntegerv) \
    X(glViewport) \
    X(glClearColor) \
    X(glClear) \
    X(glFinish) \
    X(glPixelStorei) \
    X(glReadPixels) \
    X(glGenTextures) \
    X(glDeleteTextures) \
    X(glBindTexture) \
    X(glTexParameteri) \
    X(glTexImage2D) \
    X(glGenFramebuffers) \
    X(glDeleteFramebuffers) \
    X(glBindFramebuffer) \
    X(glFramebufferRenderbuffer) \
    X(glCheckFramebufferStatus) \
    X(glGenRenderbuffers) \
    X(glDeleteRenderbuffers) \
    X(glBindRenderbuffer) \
    X(glRenderbufferStorage)
// clang-format on

// Looks up one GL entry point by name; null if the context has none of that name.
using GlGetProcAddress = void* (*)(const char* name);

struct GlFunctions {
#define HOSTSIM_GL_LOADER_DECLARE(name) decltype(&::name) name = nullptr;
    HOSTSIM_GL_LOADER_FUNCTIONS(HOSTSIM_GL_LOADER_DECLARE)
#undef HOSTSIM_GL_LOADER_DECLARE

    // Fills every entry point through `getProcAddress` (with the context current). Returns the
    // name of the first one that is missing, or null when all were found.
    const char* Load(GlGetProcAddress getProcAddress);
};

}  // namespace hostsim
