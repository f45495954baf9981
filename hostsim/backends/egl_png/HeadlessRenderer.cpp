// The headless renderer: EGL on Mesa's surfaceless platform, an offscreen framebuffer, Dear
// ImGui's OpenGL3 backend and the GL textures of plugin pictures.

// [SECTION] EGL helpers
// [SECTION] State and textures
// [SECTION] Create: EGL, framebuffer, ImGui backend
// [SECTION] Teardown
// [SECTION] Render and read back

#include "HeadlessRenderer.h"

// First: it sets up the GL headers for the entry-point table.
#include "../gl/GlLoader.h"
// Then the rest.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <backends/imgui_impl_opengl3.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "../gl/GlTextureSet.h"
#include "host/Host.h"
#include "host/ImGuiContextScope.h"
#include "host/RendererTextures.h"
#include "text/Message.h"

namespace hostsim {

//------------------------------------------------------------------------------
// [SECTION] EGL helpers
//------------------------------------------------------------------------------

namespace {

// Our own GL calls go through eglGetProcAddress (Mesa and libglvnd resolve core functions there
// too), so that nothing but libEGL is linked.
void* EglProc(const char* name) {
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

// Takes the code as an argument because eglGetError clears the error it returns: the caller reads
// it once, right after the failing call, and passes it here.
std::string EglErrorName(EGLint code) {
    switch (code) {
        case EGL_SUCCESS:
            return "EGL_SUCCESS";
        case EGL_NOT_INITIALIZED:
            return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS:
            return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC:
            return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE:
            return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONFIG:
            return "EGL_BAD_CONFIG";
        case EGL_BAD_CONTEXT:
            return "EGL_BAD_CONTEXT";
        case EGL_BAD_CURRENT_SURFACE:
            return "EGL_BAD_CURRENT_SURFACE";
        case EGL_BAD_DISPLAY:
            return "EGL_BAD_DISPLAY";
        case EGL_BAD_MATCH:
            return "EGL_BAD_MATCH";
        case EGL_BAD_NATIVE_PIXMAP:
            return "EGL_BAD_NATIVE_PIXMAP";
        case EGL_BAD_NATIVE_WINDOW:
            return "EGL_BAD_NATIVE_WINDOW";
        case EGL_BAD_PARAMETER:
            return "EGL_BAD_PARAMETER";
        case EGL_BAD_SURFACE:
            return "EGL_BAD_SURFACE";
        case EGL_CONTEXT_LOST:
            return "EGL_CONTEXT_LOST";
        default: {
            // Enough for the longest text: 12 characters of prefix, at most 8 hex digits and the
            // terminator make 21.
            char text[32];
            std::snprintf(text, sizeof(text), "EGL error 0x%04x", static_cast<unsigned>(code));
            return text;
        }
    }
}

// Looks for `name` as a whole word in a space-separated list. A plain strstr would also accept a
// longer extension that merely begins with the name. A null list, which EGL returns when the query
// itself fails, counts as having no extensions.
bool HasExtension(const char* list, const char* name) {
    if (list == nullptr) {
        return false;
    }
    const std::size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        // The test against `list` comes first, so that p[-1] is not read before the start of the
        // string.
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[length] == '\0' || p[length] == ' ';
        if (starts && ends) {
            return true;
        }
    }
    return false;
}

constexpr const char* kMesaHint = " (install libegl-mesa0 and libgl1-mesa-dri)";

// Only one renderer at a time: Dear ImGui's OpenGL3 backend loads its GL entry points into
// process-wide state.
std::mutex gInstanceMutex;
// Guarded by gInstanceMutex. Create sets it and the destructor clears it, so the claim lasts as
// long as the renderer while the mutex is held just for the moment of the change.
bool gInstanceAlive = false;

// The calling thread's EGL binding, made ours for the lifetime of the scope, then put back.
class CurrentScope {
public:
    CurrentScope(EGLDisplay display, EGLContext context) : display_(display) {
        // The bound API is saved before it is changed, and the current context is asked for after,
        // because eglGetCurrentContext answers for the API bound at that moment.
        previousApi_ = eglQueryAPI();
        eglBindAPI(EGL_OPENGL_API);
        previousDisplay_ = eglGetCurrentDisplay();
        previousContext_ = eglGetCurrentContext();
        previousDraw_ = eglGetCurrentSurface(EGL_DRAW);
        previousRead_ = eglGetCurrentSurface(EGL_READ);
        // Already current on this thread, as in a scope inside another. Nothing is switched, so
        // switched_ stays false and the end of this scope leaves the context current for the outer
        // one.
        if (previousContext_ == context) {
            ok_ = true;
            return;
        }
        // No surfaces are given: drawing goes to the renderer's own framebuffer object. This is
        // why StartEgl insists on EGL_KHR_surfaceless_context.
        ok_ = eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
        switched_ = ok_;
        if (!ok_) {
            SayAs("hostsim: HeadlessRenderer",
                  "eglMakeCurrent failed (" + EglErrorName(eglGetError()) + ")");
        }
    }
    ~CurrentScope() {
        // Runs before the API is put back: releasing with EGL_NO_CONTEXT acts on the API bound at
        // the time, which must still be desktop OpenGL.
        if (switched_) {
            if (previousContext_ != EGL_NO_CONTEXT) {
                eglMakeCurrent(previousDisplay_, previousDraw_, previousRead_, previousContext_);
            } else {
                eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            }
        }
        eglBindAPI(previousApi_);
    }
    // A copy would put the previous binding back twice, the second time possibly over a newer one.
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;
    bool Ok() const { return ok_; }

private:
    EGLDisplay display_;
    EGLenum previousApi_ = EGL_OPENGL_ES_API;
    EGLDisplay previousDisplay_ = EGL_NO_DISPLAY;
    EGLContext previousContext_ = EGL_NO_CONTEXT;
    EGLSurface previousDraw_ = EGL_NO_SURFACE;
    EGLSurface previousRead_ = EGL_NO_SURFACE;
    // True when the context is current, whether this scope made it so or found it so. Callers must
    // check it before any GL call.
    bool ok_ = false;
    bool switched_ = false;
};

}  // namespace

//------------------------------------------------------------------------------
// [SECTION] State and textures
//------------------------------------------------------------------------------

struct HeadlessRenderer::State {
    // The handles and names below start as "none" and are filled in step by step. The destructor
    // reads them to tell how far Create got, so each must be stored as soon as its object exists.
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GlFunctions gl;
    GLuint framebuffer = 0;
    GLuint colour = 0;
    // Set as soon as the backend's Init succeeds, before its shaders and font texture are made, so
    // that a failure between the two still leads to its Shutdown.
    bool backendInitialised = false;
    // The font atlas's texture ID from before the backend started. The destructor puts it back, so
    // that the atlas does not keep the name of a deleted texture.
    ImTextureID previousFontTexture = nullptr;
    const char* glslVersion = "#version 330 core";
    // Guards GL use: pictures may be made from any thread.
    mutable std::recursive_mutex mutex;
    // Declared before `pictures`, so it is destroyed after it. The callbacks of `pictures` capture
    // this State's address, so a State must stay where it was built; the renderer holds it through
    // a unique_ptr.
    GlTextureSet textures{"hostsim: HeadlessRenderer"};
    // The plugin pictures' textures, installed in the host once the context is made.
    RendererTextures pictures{TextureBackend{
        [this](const unsigned char* rgba, int w, int h) { return CreateTexture(rgba, w, h); },
        [this](void* texture) { DestroyTexture(texture); },
    }};

    // The three start steps run in this order: the context must exist before the framebuffer, and
    // StartImGuiBackend uses the glslVersion that StartEgl chose.
    std::string StartEgl();
    std::string MakeFramebuffer(int width, int height);
    std::string StartImGuiBackend(ImGuiContext* hostContext);
    void* CreateTexture(const unsigned char* rgba, int width, int height);
    void DestroyTexture(void* texture);
};

void* HeadlessRenderer::State::CreateTexture(const unsigned char* rgba, int width, int height) {
    if (rgba == nullptr || width <= 0 || height <= 0) {
        return nullptr;
    }
    // The lock is taken before the context is made current and, as locals go in reverse order,
    // released after the old binding is back. A context can be current on one thread at a time, so
    // a second thread entering early would have its eglMakeCurrent refused.
    std::lock_guard lock(mutex);
    CurrentScope current(display, context);
    if (!current.Ok()) {
        return nullptr;
    }
    return textures.Create(rgba, width, height);
}

void HeadlessRenderer::State::DestroyTexture(void* texture) {
    std::lock_guard lock(mutex);
    // Asked before the context is switched, so that an unknown ID costs no EGL call and cannot
    // delete some other GL object that has the same number.
    if (!textures.Owns(texture)) {
        return;  // Not one of ours (null from a failed create).
    }
    CurrentScope current(display, context);
    if (current.Ok()) {
        textures.Destroy(texture);
    }
}

// Makes no EGL or GL object. Create does the work that can fail, on an object whose destructor can
// already clean up after it.
HeadlessRenderer::HeadlessRenderer(Host& host, int width, int height)
    : host_(host), width_(width), height_(height), state_(std::make_unique<State>()) {}

//------------------------------------------------------------------------------
// [SECTION] Create: EGL, framebuffer, ImGui backend
//------------------------------------------------------------------------------

// Step 1, EGL: the surfaceless platform and a desktop GL context. Returns why not, or empty.
std::string HeadlessRenderer::State::StartEgl() {
    // Asked of EGL_NO_DISPLAY, this lists the client extensions, which are known before any
    // display exists. An EGL without such a list returns null, and HasExtension then reports the
    // platform as absent.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!HasExtension(clientExtensions, "EGL_EXT_platform_base") ||
        !HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        return std::string("EGL: no surfaceless platform") + kMesaHint;
    }
    // An extension function, so it is looked up at run time by name.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        return "EGL: eglGetPlatformDisplayEXT is missing";
    }
    display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        return "EGL: no surfaceless display (" + EglErrorName(eglGetError()) + ")" + kMesaHint;
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (eglInitialize(display, &major, &minor) != EGL_TRUE) {
        // The error is read before any other EGL call can replace it. The display is then
        // forgotten, so that the destructor does not terminate one that was never initialised.
        const std::string reason = EglErrorName(eglGetError());
        display = EGL_NO_DISPLAY;
        return "EGL: cannot initialise the surfaceless display (" + reason + ")" + kMesaHint;
    }
    const char* displayExtensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!HasExtension(displayExtensions, "EGL_KHR_surfaceless_context")) {
        return "EGL: the display cannot make a context current without a surface "
               "(EGL_KHR_surfaceless_context)";
    }

    // The bound API is state of the calling thread and decides which kind of context
    // eglCreateContext makes. It is desktop OpenGL just for the calls below and goes back to the
    // caller's choice on the ways out after the switch.
    const EGLenum previousApi = eglQueryAPI();
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        return "EGL: desktop OpenGL is not available (" + EglErrorName(eglGetError()) + ")";
    }
    EGLConfig config = nullptr;
    // EGL_SURFACE_TYPE is set to 0 because its default asks for window support, which a config of
    // the surfaceless platform need not have.
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0,
                                       EGL_NONE};
    EGLint configCount = 0;
    if (eglChooseConfig(display, configAttributes, &config, 1, &configCount) != EGL_TRUE ||
        configCount < 1) {
        // No config is still workable: with EGL_KHR_no_config_context a null config is
        // EGL_NO_CONFIG_KHR, and the context is made without one. Without that extension this is
        // the end.
        config = nullptr;
        if (!HasExtension(displayExtensions, "EGL_KHR_no_config_context")) {
            eglBindAPI(previousApi);
            return "EGL: no config renders desktop OpenGL";
        }
    }
    // A 3.3 core profile first ("#version 330 core" shaders), else whatever the driver gives.
    const EGLint coreAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    glslVersion = "#version 330 core";
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, coreAttributes);
    if (context == EGL_NO_CONTEXT) {
        // GLSL 1.30 is the shading language of OpenGL 3.0, the lowest version Create accepts, so
        // the shaders compile on whatever context passes that check.
        glslVersion = "#version 130";
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    }
    eglBindAPI(previousApi);
    if (context == EGL_NO_CONTEXT) {
        return "EGL: cannot create a desktop OpenGL context (" + EglErrorName(eglGetError()) + ")";
    }
    return {};
}

// Step 2, with the context current: the offscreen framebuffer. Returns why not, or empty.
std::string HeadlessRenderer::State::MakeFramebuffer(int width, int height) {
    // Checked first so that an oversized picture gets a message with its numbers instead of a bare
    // GL error. Each side counts alone: with a limit of 16384, 20000 x 10 is refused.
    GLint maxSize = 0;
    gl.glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (width > maxSize || height > maxSize) {
        return "GL: framebuffer " + std::to_string(width) + " x " + std::to_string(height) +
               " exceeds the largest renderbuffer (" + std::to_string(maxSize) + ")";
    }
    // A renderbuffer is enough, since the picture is read back with glReadPixels and never
    // sampled. There is no depth or stencil attachment. Both names go straight into the State, so
    // the destructor deletes them even if the framebuffer turns out incomplete.
    gl.glGenRenderbuffers(1, &colour);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, colour);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    const GLenum status = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        char text[96];
        std::snprintf(text, sizeof(text), "GL: the offscreen framebuffer is incomplete (0x%04x)",
                      status);
        return text;
    }
    return {};
}

// Step 3, with the context current: Dear ImGui's OpenGL3 backend in the host's context. Returns
// why not, or empty.
std::string HeadlessRenderer::State::StartImGuiBackend(ImGuiContext* hostContext) {
    // Its loader resolves GL through libGL.so.1's glXGetProcAddressARB; with libglvnd that
    // hands out the same dispatch stubs as libEGL, so they reach our EGL context.
    if (void* libgl = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL)) {
        // The library is opened just to look for the symbol and closed again. The backend's Init
        // reports a failed loader as a plain false, so this check is what lets the message name
        // the cause.
        const bool hasLookup = dlsym(libgl, "glXGetProcAddressARB") != nullptr;
        dlclose(libgl);
        if (!hasLookup) {
            return "GL: libGL.so.1 has no glXGetProcAddressARB, which Dear ImGui's OpenGL3 "
                   "loader needs";
        }
    } else {
        return "GL: Dear ImGui's OpenGL3 loader needs libGL.so.1 (install libgl1): " +
               std::string(dlerror());
    }
    {
        const ImGuiContextScope imgui(hostContext);
        ImGuiIO& io = ImGui::GetIO();
        // Must be read before Init and CreateDeviceObjects: the latter stores the new font texture
        // in the same field.
        previousFontTexture = io.Fonts->TexID;
        if (!ImGui_ImplOpenGL3_Init(glslVersion)) {
            return "Dear ImGui: the OpenGL3 backend did not initialise (its loader failed)";
        }
        backendInitialised = true;
        // The backend would otherwise make these objects at its first frame. Making them here
        // turns a failure into a failed Create, and gives the atlas its texture ID before the host
        // builds frames to be drawn with it. An ID that is null or unchanged means that no font
        // texture was uploaded.
        if (!ImGui_ImplOpenGL3_CreateDeviceObjects() || io.Fonts->TexID == nullptr ||
            io.Fonts->TexID == previousFontTexture) {
            return "Dear ImGui: the OpenGL3 backend could not create its shaders and font "
                   "texture";
        }
    }
    // GL keeps an error until it is asked for, so this also catches one left by MakeFramebuffer,
    // whose calls are not checked one by one.
    const GLenum glError = gl.glGetError();
    if (glError != GL_NO_ERROR) {
        char text[96];
        std::snprintf(text, sizeof(text), "GL: error 0x%04x while setting up", glError);
        return text;
    }
    return {};
}

Result<std::unique_ptr<HeadlessRenderer>> HeadlessRenderer::Create(Host& host, int width,
                                                                   int height) {
    const auto fail = [](std::string reason) -> Result<std::unique_ptr<HeadlessRenderer>> {
        return Failure{std::move(reason)};
    };
    // Refused before the instance slot is claimed, so there is nothing to release on this way out.
    if (width <= 0 || height <= 0) {
        return fail("HeadlessRenderer: bad framebuffer size " + std::to_string(width) + " x " +
                    std::to_string(height));
    }
    {
        // The lock covers the test and the claim together, so that of two threads calling Create
        // at once one gets the slot and the other an immediate failure.
        std::lock_guard lock(gInstanceMutex);
        if (gInstanceAlive) {
            return fail(
                "HeadlessRenderer: one already exists; only one may exist at a time (Dear ImGui's "
                "OpenGL3 backend keeps process-wide state)");
        }
        gInstanceAlive = true;
    }
    // From here on the destructor releases whatever was made, including the instance slot.
    std::unique_ptr<HeadlessRenderer> renderer(new HeadlessRenderer(host, width, height));
    State& s = *renderer->state_;

    // Pictures made before the renderer have IDs from another backend, which are not texture names
    // of this GL context and could not be drawn with it.
    if (const std::size_t live = LivePictures(host); live != 0) {
        return fail("HeadlessRenderer: " + std::to_string(live) +
                    " picture(s) already exist; create the renderer before loading modules");
    }
    {
        // A Dear ImGui context takes one renderer backend, and Init asserts when
        // BackendRendererUserData is already set. Asking first gives a message with the other
        // backend's name instead.
        const ImGuiContextScope imgui(host.Context());
        if (ImGui::GetIO().BackendRendererUserData != nullptr) {
            return fail(std::string("HeadlessRenderer: the host's ImGui context already has a "
                                    "renderer backend (") +
                        (ImGui::GetIO().BackendRendererName != nullptr
                             ? ImGui::GetIO().BackendRendererName
                             : "unnamed") +
                        ")");
        }
    }

    if (std::string why = s.StartEgl(); !why.empty()) {
        return fail(why);
    }

    // GL set-up under the renderer's lock, released before the registry goes in: the texture slot
    // calls the backend with its own lock held, so the order is always the slot's lock, then the
    // renderer's.
    {
        // On a failed return from this block the binding and the lock are released first and the
        // renderer is destroyed after them, so its destructor can take the lock and make the
        // context current again by itself.
        std::lock_guard lock(s.mutex);
        CurrentScope current(s.display, s.context);
        if (!current.Ok()) {
            return fail("EGL: cannot make the context current (" + EglErrorName(eglGetError()) +
                        ")");
        }
        // Must come before any call through s.gl, whose pointers are filled here. On failure it
        // returns the name of the function that was not found.
        if (const char* missing = s.gl.Load(EglProc)) {
            return fail(std::string("GL: no entry point ") + missing);
        }
        const auto* glRenderer = reinterpret_cast<const char*>(s.gl.glGetString(GL_RENDERER));
        const auto* glVersion = reinterpret_cast<const char*>(s.gl.glGetString(GL_VERSION));
        renderer->description_ = std::string(glRenderer != nullptr ? glRenderer : "?") + ", " +
                                 (glVersion != nullptr ? glVersion : "?");
        // Starts at 0 for a reason: GL_MAJOR_VERSION is itself new in OpenGL 3.0, so an older
        // context raises an error and leaves the variable as it was, and 0 is refused below.
        GLint glMajor = 0;
        s.gl.glGetIntegerv(GL_MAJOR_VERSION, &glMajor);
        if (glMajor < 3) {
            return fail("GL: version 3.0 or later needed, the context has " +
                        renderer->description_);
        }

        if (std::string why = s.MakeFramebuffer(width, height); !why.empty()) {
            return fail(why);
        }
        if (std::string why = s.StartImGuiBackend(host.Context()); !why.empty()) {
            return fail(why);
        }
        // The texture set gets the GL table once the context has passed all its checks, and before
        // the pictures are installed and can ask for a texture.
        s.textures.Use(s.gl);
    }

    // The last step, so a Create that fails has changed nothing in the host's picture table, and
    // Installed() tells the destructor so.
    s.pictures.Install(host);
    return renderer;
}

//------------------------------------------------------------------------------
// [SECTION] Teardown
//------------------------------------------------------------------------------

HeadlessRenderer::~HeadlessRenderer() {
    // Also runs for a renderer that Create gave up halfway, so each part is released only if it
    // was made. The host must still exist: its picture table and its ImGui context are both used
    // here.
    State& s = *state_;
    if (s.pictures.Installed()) {
        // Pictures still alive hold our texture names: they are freed with the context below,
        // and destroying one through the host afterwards does nothing.
        s.pictures.Remove();
        // Counted after Remove and under the lock. Remove itself is called without it, which keeps
        // the lock order that Create sets out.
        std::size_t alive = 0;
        {
            std::lock_guard lock(s.mutex);
            alive = s.textures.Size();
        }
        if (alive != 0) {
            SayAs("hostsim: HeadlessRenderer", "destroyed with " + std::to_string(alive) +
                                                   " picture(s) alive; unload the modules first");
        }
    }
    if (s.context != EGL_NO_CONTEXT) {
        std::lock_guard lock(s.mutex);
        {
            // In a block of its own, so that the caller's binding is back before the context is
            // destroyed; EGL puts off destroying a context that is still current.
            CurrentScope current(s.display, s.context);
            if (current.Ok()) {
                // Shutdown deletes GL objects and finds its data through the current ImGui
                // context, so it needs both contexts current. The atlas gets its old texture ID
                // after it, because Shutdown clears that field.
                if (s.backendInitialised) {
                    const ImGuiContextScope imgui(host_.Context());
                    ImGui_ImplOpenGL3_Shutdown();
                    ImGui::GetIO().Fonts->SetTexID(s.previousFontTexture);
                }
                if (s.framebuffer != 0) {
                    s.gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
                    s.gl.glDeleteFramebuffers(1, &s.framebuffer);
                }
                if (s.colour != 0) {
                    s.gl.glDeleteRenderbuffers(1, &s.colour);
                }
                s.textures.DeleteAll();
            }
        }
        eglDestroyContext(s.display, s.context);
    }
    if (s.display != EGL_NO_DISPLAY) {
        eglTerminate(s.display);
    }
    eglReleaseThread();
    // The slot is given back last, so that another thread's Create cannot start its backend while
    // this one is still shutting down.
    std::lock_guard lock(gInstanceMutex);
    gInstanceAlive = false;
}

//------------------------------------------------------------------------------
// [SECTION] Render and read back
//------------------------------------------------------------------------------

void HeadlessRenderer::Render(ImVec4 clear) {
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    CurrentScope current(s.display, s.context);
    if (!current.Ok()) {
        return;
    }
    // Framebuffer, viewport and clear colour are set on each call, so a frame does not depend on
    // what earlier GL work left bound.
    s.gl.glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    s.gl.glViewport(0, 0, width_, height_);
    s.gl.glClearColor(clear.x, clear.y, clear.z, clear.w);
    s.gl.glClear(GL_COLOR_BUFFER_BIT);
    ImDrawData* data = host_.DrawData();
    // Before the host has finished a frame there is no valid draw data; the result is then a
    // picture of the clear colour alone. The ImGui scope is needed because the backend looks up
    // its state in the current ImGui context.
    if (data != nullptr && data->Valid) {
        const ImGuiContextScope imgui(host_.Context());
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplOpenGL3_RenderDrawData(data);
    }
    // Waits until the GPU or software driver is done, so the picture is complete when Render
    // returns.
    s.gl.glFinish();
}

std::vector<unsigned char> HeadlessRenderer::ReadPixels() const {
    State& s = *state_;
    // Widened before multiplying, so that large sizes do not overflow an int. At 1280 x 720 a row
    // is 5120 bytes and the picture 3,686,400.
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
    std::vector<unsigned char> bottomUp(rowBytes * static_cast<std::size_t>(height_));
    std::lock_guard lock(s.mutex);
    CurrentScope current(s.display, s.context);
    if (!current.Ok()) {
        // An empty vector means failure; a real picture is never empty, since Create refuses sizes
        // below 1.
        return {};
    }
    s.gl.glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    // Rows are packed without gaps, whatever pack state was set before, so the read fills the
    // buffer exactly and does not run past its end.
    s.gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    s.gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    s.gl.glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<unsigned char> topDown(bottomUp.size());
    // GL returns the bottom row first, while the result starts at the top. With a height of 720,
    // row 0 is copied from row 719 and row 719 from row 0.
    for (int y = 0; y < height_; ++y) {
        std::memcpy(&topDown[static_cast<std::size_t>(y) * rowBytes],
                    &bottomUp[static_cast<std::size_t>(height_ - 1 - y) * rowBytes], rowBytes);
    }
    return topDown;
}

bool HeadlessRenderer::OwnsTexture(void* texture) const {
    // Other threads may be adding or removing textures, so even this lookup takes the lock. The
    // context is not made current for it.
    std::lock_guard lock(state_->mutex);
    return state_->textures.Owns(texture);
}

}  // namespace hostsim
