// SDL video, the OpenGL context, Dear ImGui's OpenGL3 renderer and the texture backend of play.
#include "PlayVideo.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "text/Message.h"

namespace hostsim::play {

void PlayVideo::Close() {
    pictures_.Remove();
    if (glContext_ != nullptr) {
        SDL_GL_DeleteContext(glContext_);
        glContext_ = nullptr;
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (sdlStarted_) {
        SDL_Quit();
        sdlStarted_ = false;
    }
}

namespace {

bool EnvironmentNames(const char* name) {
    const char* value = SDL_getenv(name);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

bool PlayVideo::Open(int width, int height) {
    // Unless a video driver is named, look for a display before SDL does: SDL tries each of its
    // drivers in turn, and libwayland-client, asked for its default display, prints its own
    // complaint ("XDG_RUNTIME_DIR is invalid or not set in the environment.") when that is unset.
    // With an X display and no Wayland one SDL tries X alone, so that an X server that cannot be
    // reached ends here too, not in Wayland's probe or a fallback driver.
    if (!EnvironmentNames("SDL_VIDEODRIVER")) {
        if (!EnvironmentNames("DISPLAY") && !EnvironmentNames("WAYLAND_DISPLAY")) {
            SayAs("hostsim play",
                  "no display: neither DISPLAY nor WAYLAND_DISPLAY is set; run it under "
                  "xvfb-run -a, set DISPLAY, or name SDL's video driver in SDL_VIDEODRIVER");
            return false;
        }
        if (!EnvironmentNames("WAYLAND_DISPLAY")) {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        }
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        const std::string why = SDL_GetError();
        // Without a pad subsystem the window is still useful.
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            SayAs("hostsim play", std::string("cannot start SDL video: ") + SDL_GetError() +
                                      " (no display? run it under xvfb-run -a, or set DISPLAY)");
            return false;
        }
        SayAs("hostsim play", "no game controllers: " + why);
    }
    sdlStarted_ = true;
    // With no display SDL falls back to drivers that show nothing and take no keys: a window
    // nobody can see or quit. Only use them when asked to by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && asked == nullptr &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        SayAs("hostsim play", std::string("no display (SDL found only its \"") + driver +
                                  "\" video driver); set DISPLAY or run it under xvfb-run -a");
        return false;
    }

    // A 3.2 core profile first, else whatever the driver gives.
    glslVersion_ = "#version 150";
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    window_ =
        SDL_CreateWindow("hostsim play", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                         height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (window_ == nullptr) {
        SayAs("hostsim play", "cannot open a " + std::to_string(width) + " x " +
                                  std::to_string(height) + " OpenGL window: " + SDL_GetError());
        return false;
    }
    glContext_ = SDL_GL_CreateContext(window_);
    if (glContext_ == nullptr) {
        const std::string why = SDL_GetError();
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        glslVersion_ = "#version 130";
        glContext_ = SDL_GL_CreateContext(window_);
        if (glContext_ == nullptr) {
            SayAs("hostsim play", "cannot create an OpenGL context (3.2 core: " + why +
                                      "; default: " + SDL_GetError() +
                                      "); install libgl1-mesa-dri for Mesa's software renderer");
            return false;
        }
    }
    SDL_GL_MakeCurrent(window_, glContext_);
    SDL_GL_SetSwapInterval(1);
    if (const char* missing = gl_.Load(SDL_GL_GetProcAddress)) {
        SayAs("hostsim play", std::string("the OpenGL context lacks ") + missing);
        return false;
    }
    GLint major = 0;
    gl_.glGetIntegerv(GL_MAJOR_VERSION, &major);
    if (major < 3) {
        const auto* version = reinterpret_cast<const char*>(gl_.glGetString(GL_VERSION));
        SayAs("hostsim play", std::string("OpenGL 3.0 or later needed, the context has ") +
                                  (version != nullptr ? version : "an unknown version"));
        return false;
    }
    return true;
}

bool PlayVideo::StartRenderer() {
    if (!ImGui_ImplOpenGL3_Init(glslVersion_)) {
        SayAs("hostsim play",
              std::string("Dear ImGui's OpenGL3 backend did not start (") + glslVersion_ + ")");
        return false;
    }
    rendererStarted_ = true;
    // Uploads the font atlas the host built, in place of its stand-in.
    if (!ImGui_ImplOpenGL3_CreateDeviceObjects()) {
        SayAs("hostsim play", "Dear ImGui's OpenGL3 backend cannot make its shaders");
        return false;
    }
    return true;
}

void PlayVideo::InstallTextures(const Host& host) {
    textures_.Use(gl_);
    owner_ = std::this_thread::get_id();
    pictures_.Install(host);
}

void PlayVideo::StopRenderer(ImGuiContext* context) {
    if (rendererStarted_) {
        ImGui::SetCurrentContext(context);
        ImGui_ImplOpenGL3_Shutdown();
        rendererStarted_ = false;
    }
    pictures_.Remove();
}

void* PlayVideo::CreateTexture(const unsigned char* rgba, int width, int height) {
    if (std::this_thread::get_id() != owner_) {
        SayAs("hostsim play", "a picture was made off the main thread; it stays blank");
        return nullptr;
    }
    return textures_.Create(rgba, width, height);
}

void PlayVideo::DestroyTexture(void* texture) {
    if (std::this_thread::get_id() != owner_) {
        return;
    }
    textures_.Destroy(texture);
}

void PlayVideo::UpdateDisplay() const {
    int windowWidth = 0;
    int windowHeight = 0;
    int drawableWidth = 0;
    int drawableHeight = 0;
    SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
    SDL_GL_GetDrawableSize(window_, &drawableWidth, &drawableHeight);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(windowWidth), static_cast<float>(windowHeight));
    if (windowWidth > 0 && windowHeight > 0) {
        io.DisplayFramebufferScale =
            ImVec2(static_cast<float>(drawableWidth) / static_cast<float>(windowWidth),
                   static_cast<float>(drawableHeight) / static_cast<float>(windowHeight));
    }
}

void PlayVideo::BeginFrame() const {
    ImGui_ImplOpenGL3_NewFrame();
}

void PlayVideo::Present(ImDrawData* drawData) const {
    int drawableWidth = 0;
    int drawableHeight = 0;
    SDL_GL_GetDrawableSize(window_, &drawableWidth, &drawableHeight);
    gl_.glViewport(0, 0, drawableWidth, drawableHeight);
    gl_.glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
    gl_.glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(drawData);
    SDL_GL_SwapWindow(window_);
}

}  // namespace hostsim::play
