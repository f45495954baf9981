/*
 * Runs the simulated game in a live window: SDL supplies events and an OpenGL context, and Dear
 * ImGui draws. RunPlay builds a PlaySession, whose Run starts video, loads the module and then
 * loops; video comes first because the module's pictures become textures of the window's context.
 * Each pass of Loop turns SDL events into ImGui input and game actions, draws one frame, then runs
 * a pending console command and logs what changed. Once the game thread exists, changes to the
 * game are posted to it, not written from here. The destructor undoes whatever part of the
 * start-up was reached.
 */
#include "Play.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>

#include "../GlTexture.h"
#include "PlayControls.h"
#include "host/GameThread.h"
#include "host/Host.h"
#include "host/Screen.h"
#include "sdk/SimGame.h"

namespace hostsim {

namespace {

// Nothing derives this text from the key handling: a key changed in HandleKey, GameKey or
// CurrentStick has to be changed here by hand. It serves both the help window and PlayKeyHelp.
constexpr const char* kKeyHelp =
    "Arrows / WASD    stick (full deflection while held)\n"
    "Right-drag       stick with the mouse\n"
    "Pad left stick   stick; pad A jumps, pad B lands\n"
    "Space            jump; again in the air spends the flip\n"
    "L                land now (the flip comes back)\n"
    "1 / 2 / 3        free play / custom training / match\n"
    "C                car: present / absent / null\n"
    "F2               plugin-settings page (the host's menu key)\n"
    "` or F6          console line: Enter runs it, Escape closes\n"
    "F1               this help\n"
    "Escape / Q       quit\n"
    "\n"
    "The overlay was opened at start with the console command\n"
    "\"togglemenu InputCompass\"; run it again to close or reopen\n"
    "the overlay, or use the button on the F2 page.";

// Frames are paced to about this rate when the driver does not wait for the display.
constexpr double kFrameSeconds = 1.0 / 60.0;
// Mouse travel, in pixels, of a full right-drag stick deflection.
constexpr float kDragRange = 100.0f;

// The GL entry points we call ourselves; Dear ImGui's OpenGL3 backend loads its own.
#define HOSTSIM_PLAY_GL_FUNCTIONS(X) \
    X(glGetError)                    \
    X(glGetString)                   \
    X(glGetIntegerv)                 \
    X(glViewport)                    \
    X(glClearColor)                  \
    X(glClear)                       \
    X(glPixelStorei)                 \
    X(glGenTextures) X(glDeleteTextures) X(glBindTexture) X(glTexParameteri) X(glTexImage2D)

// One macro list yields both the pointer members and the loader, so an entry point added to
// HOSTSIM_PLAY_GL_FUNCTIONS is declared and looked up together. The pointers are null until Load
// fills them, which needs a current GL context.
struct GlFunctions {
// The leading :: picks the global declaration from the GL header, whose type the member takes; a
// bare name would refer to the member itself.
#define HOSTSIM_PLAY_GL_DECLARE(name) decltype(&::name) name = nullptr;
    HOSTSIM_PLAY_GL_FUNCTIONS(HOSTSIM_PLAY_GL_DECLARE)
#undef HOSTSIM_PLAY_GL_DECLARE

    // Returns the name of the first entry point that is missing, or null.
    const char* Load() {
// Returns at the first null, leaving the later entries unset, so the caller must treat a non-null
// result as fatal.
#define HOSTSIM_PLAY_GL_LOAD(name)                                         \
    name = reinterpret_cast<decltype(name)>(SDL_GL_GetProcAddress(#name)); \
    if (name == nullptr) {                                                 \
        return #name;                                                      \
    }
        HOSTSIM_PLAY_GL_FUNCTIONS(HOSTSIM_PLAY_GL_LOAD)
#undef HOSTSIM_PLAY_GL_LOAD
        return nullptr;
    }
};

// The io.KeysDown index (Host::KeyIndex) of an SDL key, or -1 for keys ImGui is not told about.
int KeyIndexOf(SDL_Keycode key) {
    switch (key) {
        case SDLK_TAB:
            return Host::KeyIndex("tab");
        case SDLK_LEFT:
            return Host::KeyIndex("left");
        case SDLK_RIGHT:
            return Host::KeyIndex("right");
        case SDLK_UP:
            return Host::KeyIndex("up");
        case SDLK_DOWN:
            return Host::KeyIndex("down");
        case SDLK_HOME:
            return Host::KeyIndex("home");
        case SDLK_END:
            return Host::KeyIndex("end");
        case SDLK_DELETE:
            return Host::KeyIndex("delete");
        case SDLK_BACKSPACE:
            return Host::KeyIndex("backspace");
        case SDLK_SPACE:
            return Host::KeyIndex("space");
        // Both Enter keys share one index, so ImGui cannot tell them apart.
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return Host::KeyIndex("enter");
        case SDLK_ESCAPE:
            return Host::KeyIndex("escape");
        case SDLK_PERIOD:
            return Host::KeyIndex("period");
        case SDLK_MINUS:
            return Host::KeyIndex("minus");
        default:
            break;
    }
    // SDL's keycodes for letters and digits are their lowercase ASCII values, so SDLK_k turns into
    // the string "k".
    if ((key >= SDLK_a && key <= SDLK_z) || (key >= SDLK_0 && key <= SDLK_9)) {
        return Host::KeyIndex(std::string(1, static_cast<char>(key)));
    }
    return -1;
}

// SDL's text events carry UTF-8; ImGui takes code points. Malformed bytes are dropped.
std::u32string DecodeUtf8(const char* text) {
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        // The lead byte says how many continuation bytes follow, and each of those adds six bits.
        // For the bytes C3 A9, C3 & 1F leaves 3 with one extra byte, and 3 << 6 | 29 (hex) gives
        // code point E9.
        char32_t c = *p;
        int extra = 0;
        if (c < 0x80) {
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            c &= 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            c &= 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            c &= 0x07;
            extra = 3;
        } else {
            // A stray continuation byte or an impossible lead byte: step over it alone and start
            // again at the next one.
            ++p;
            continue;
        }
        ++p;
        bool ok = true;
        for (int i = 0; i < extra; ++i) {
            // The byte that breaks the sequence is not consumed, so the outer loop reads it as a
            // new lead. The terminating zero fails this test as well, which keeps a cut-off
            // sequence from running past the end of the string.
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (*p & 0x3F);
            ++p;
        }
        if (ok) {
            out.push_back(c);
        }
    }
    return out;
}

// Key and button state as ImGui is to see it. A press released before the frame that would have
// shown it is kept down for that one frame, so that quick taps (and scripted key events, which
// come in pairs) still reach the widgets.
class ButtonFeed {
public:
    // Key repeats arrive here too; the sets absorb the duplicates.
    void KeyDown(int index) {
        held_.insert(index);
        pressedThisFrame_.insert(index);
    }
    // For a tap of Space with both events in one poll, KeyDown fills held_ and pressedThisFrame_,
    // KeyUp only notes the key in releaseLater_, Apply still reports it down for that frame, and
    // EndFrame erases it, so the next frame sees it up. A key pressed in an earlier frame is
    // released at once.
    void KeyUp(int index) {
        if (pressedThisFrame_.count(index) != 0) {
            releaseLater_.insert(index);
        } else {
            held_.erase(index);
        }
    }
    void MouseDown() {
        mouseDown_ = true;
        mousePressedThisFrame_ = true;
    }
    void MouseUp() {
        if (mousePressedThisFrame_) {
            mouseReleaseLater_ = true;
        } else {
            mouseDown_ = false;
        }
    }
    // Has to run after the frame's events and before the host draws. Ctrl is read from SDL on the
    // spot, left or right, instead of being tracked through KeyDown and KeyUp.
    void Apply(InputState& input) const {
        input.keysDown.assign(held_.begin(), held_.end());
        input.mouseDown = mouseDown_;
        input.ctrl = (SDL_GetModState() & KMOD_CTRL) != 0;
    }
    // After the frame that showed this frame's presses.
    void EndFrame() {
        // Only now may the deferred releases take effect: run before the frame is drawn, this
        // would swallow the very taps the class exists to keep.
        for (int index : releaseLater_) {
            held_.erase(index);
        }
        releaseLater_.clear();
        pressedThisFrame_.clear();
        if (mouseReleaseLater_) {
            mouseDown_ = false;
        }
        mouseReleaseLater_ = false;
        mousePressedThisFrame_ = false;
    }
    // Forgets everything held (the window lost the keyboard).
    void ReleaseAll() {
        held_.clear();
        pressedThisFrame_.clear();
        releaseLater_.clear();
        mouseDown_ = false;
        mousePressedThisFrame_ = false;
        mouseReleaseLater_ = false;
    }

private:
    std::set<int> held_;
    std::set<int> pressedThisFrame_;
    std::set<int> releaseLater_;
    bool mouseDown_ = false;
    bool mousePressedThisFrame_ = false;
    bool mouseReleaseLater_ = false;
};

// Plugin pictures as GL textures of the window's context. The context is current on the main
// thread only, so that is the only thread that may make or free them.
struct GlTextures {
    // Borrowed from the session's gl_; set, like owner, before the callbacks that use it are
    // installed.
    GlFunctions* gl = nullptr;
    std::thread::id owner;
    // Ids handed out by Create and not yet freed; Destroy acts on nothing else.
    std::unordered_set<void*> live;

    // Returns null on failure, and such a picture never enters live, so destroying it later does
    // nothing.
    void* Create(const unsigned char* rgba, int width, int height) {
        if (std::this_thread::get_id() != owner) {
            std::fprintf(stderr,
                         "hostsim play: a picture was made off the main thread; it stays blank\n");
            return nullptr;
        }
        if (rgba == nullptr || width <= 0 || height <= 0) {
            return nullptr;
        }
        // UploadRgbaTexture reports failure as texture 0, with the GL error left in status for the
        // message.
        GLenum status = GL_NO_ERROR;
        const GLuint texture = UploadRgbaTexture(*gl, rgba, width, height, &status);
        if (texture == 0) {
            std::fprintf(stderr, "hostsim play: %d x %d texture failed (GL error 0x%04x)\n", width,
                         height, status);
            return nullptr;
        }
        void* id = ToTextureId(texture);
        live.insert(id);
        return id;
    }

    void Destroy(void* texture) {
        // erase doubles as the ownership test: an unknown id, or one already freed, removes
        // nothing and returns 0, so no texture is deleted twice. The thread test comes first, so a
        // call from another thread leaves the set untouched.
        if (std::this_thread::get_id() != owner || live.erase(texture) == 0) {
            return;
        }
        DeleteTexture(*gl, texture);
    }
};

// Owns everything one play run needs, from the SDL window to the game thread. Its methods run on
// the thread that called RunPlay, and the closures it posts to the game thread carry plain values,
// not pointers back to the session.
class PlaySession {
public:
    explicit PlaySession(const PlayOptions& options) : options_(options) {}
    ~PlaySession();
    // The texture callbacks and the host's hooks capture this, so the object must stay at one
    // address.
    PlaySession(const PlaySession&) = delete;
    PlaySession& operator=(const PlaySession&) = delete;

    int Run();

private:
    // Returns 0, or the exit status after printing why it could not start.
    int StartVideo();
    int LoadModule();
    void Loop();

    void HandleEvent(const SDL_Event& event);
    void HandleKey(const SDL_KeyboardEvent& key);
    void GameKey(SDL_Keycode key);
    void Jump();
    void Land();
    void CarEvent(play::CarModel::Event event);
    void ToggleSettings();
    void SetConsoleOpen(bool open);
    void OpenPad(int deviceIndex);
    void ClosePad();
    play::Stick CurrentStick() const;

    void DrawHostWindows();
    void DrawHelp();
    void DrawConsole();
    void AfterFrame();

    double Now() const {
        // The counters are subtracted as integers before the conversion, so no precision is lost
        // however large the raw counter is.
        return static_cast<double>(SDL_GetPerformanceCounter() - startCounter_) /
               static_cast<double>(SDL_GetPerformanceFrequency());
    }

    PlayOptions options_;
    play::PlayLog log_;

    bool sdlStarted_ = false;
    SDL_Window* window_ = nullptr;
    SDL_GLContext glContext_ = nullptr;
    GlFunctions gl_;
    GlTextures textures_;
    // This flag and the other "started" ones record how far start-up came, so the destructor
    // undoes only what was done.
    bool textureBackendInstalled_ = false;
    bool imguiRendererStarted_ = false;
    std::unique_ptr<Host> host_;
    std::unique_ptr<GameThread> gameThread_;
    SDL_GameController* pad_ = nullptr;
    // The joystick instance id, which removal and button events carry; it is not the device index
    // that OpenPad takes.
    SDL_JoystickID padId_ = -1;
    std::string padName_;

    Uint64 startCounter_ = 0;
    // Cleared to leave Loop; each place that clears it also sets quitReason_ for the log's last
    // line.
    bool running_ = true;
    std::string quitReason_;
    ButtonFeed buttons_;
    // ImGui wanted the keyboard in the last frame (a text field or a held widget).
    bool imguiWantsKeys_ = false;

    bool helpShown_ = true;
    bool consoleOpen_ = false;
    // A one-shot request: the next DrawConsole gives the text field the keyboard and clears it.
    bool consoleFocus_ = false;
    // The console's field had the keyboard in the last frame.
    bool consoleActive_ = false;
    // Text typed while the console is open but its field is not yet active; Loop hands it over
    // once the field is.
    std::u32string consoleHeldText_;
    // Set when the backquote key toggles the console, so that the text event of the same key press
    // is not typed into the line.
    bool swallowBackquote_ = false;
    std::array<char, 256> consoleLine_{};
    // Set while the console is drawn, run and emptied by AfterFrame.
    std::string pendingCommand_;
    std::string lastCommandResult_;

    bool dragging_ = false;
    float dragStartX_ = 0.0f;
    float dragStartY_ = 0.0f;
    play::Stick drag_;

    play::CarModel car_;
    CarPresence carPresence_ = CarPresence::Present;
    // The last stick sent to the game thread; Loop posts only when the current one differs.
    play::Stick postedStick_;
    GameState loggedState_;
    // Open state last logged for each window, by menu name.
    std::map<std::string, bool> windowsOpen_;
};

// Has to cope with every stage at which StartVideo or LoadModule can give up, hence the test
// before each step.
PlaySession::~PlaySession() {
    // The game thread first: it fires the plugin's hooks. Then the modules, whose pictures are
    // textures of our GL context, while that context still exists.
    gameThread_.reset();
    if (host_) {
        host_->UnloadAll();
    }
    // The flag is set only once host_ exists, so host_ is not null here. The shutdown works on the
    // current ImGui context and frees GL objects, so it must come before the GL context is
    // deleted.
    if (imguiRendererStarted_) {
        ImGui::SetCurrentContext(host_->Context());
        ImGui_ImplOpenGL3_Shutdown();
    }
    // The installed callbacks capture this session; left in place, they would point at a dead
    // object after it ends.
    if (textureBackendInstalled_) {
        SimGame::Get().SetTextureBackend({});
    }
    // The pad must be closed while SDL's controller subsystem is still up, so before SDL_Quit.
    ClosePad();
    if (glContext_ != nullptr) {
        SDL_GL_DeleteContext(glContext_);
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
    }
    if (sdlStarted_) {
        SDL_Quit();
    }
    // Unset the context before its host goes, so that ImGui's global pointer does not outlive it.
    // RunPlay then puts the caller's context back.
    if (host_ && ImGui::GetCurrentContext() == host_->Context()) {
        ImGui::SetCurrentContext(nullptr);
    }
    host_.reset();
}

int PlaySession::StartVideo() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        // Copied at once, since the second SDL_Init can replace SDL's error text.
        const std::string why = SDL_GetError();
        // Without a pad subsystem the window is still useful.
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            std::fprintf(stderr,
                         "hostsim play: cannot start SDL video: %s (no display? run it under "
                         "xvfb-run -a, or set DISPLAY)\n",
                         SDL_GetError());
            return 3;
        }
        std::fprintf(stderr, "hostsim play: no game controllers: %s\n", why.c_str());
    }
    // Set right after SDL starts, so that any later return still ends in SDL_Quit.
    sdlStarted_ = true;
    // With no display SDL falls back to drivers that show nothing and take no keys: a window
    // nobody can see or quit. Only use them when asked to by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    // Whether the user named a driver decides the case: SDL_VIDEODRIVER=dummy is accepted, while
    // dummy as SDL's own fallback is refused.
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && asked == nullptr &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        std::fprintf(stderr,
                     "hostsim play: no display (SDL found only its \"%s\" video driver); set "
                     "DISPLAY or run it under xvfb-run -a\n",
                     driver);
        return 3;
    }

    // A 3.2 core profile first, else whatever the driver gives.
    const char* glslVersion = "#version 150";
    // SDL reads these attributes when it makes the window and the context, so they must be set
    // before both. Drawing flat windows needs neither a depth nor a stencil buffer, hence the
    // zeros.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    window_ = SDL_CreateWindow("hostsim play", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               options_.width, options_.height,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (window_ == nullptr) {
        std::fprintf(stderr, "hostsim play: cannot open a %d x %d OpenGL window: %s\n",
                     options_.width, options_.height, SDL_GetError());
        return 3;
    }
    glContext_ = SDL_GL_CreateContext(window_);
    if (glContext_ == nullptr) {
        // The first error is kept so that the final message can give the reasons for both
        // attempts. Resetting the attributes drops the 3.2 core request, and the shader version
        // falls with it: GLSL 150 belongs to OpenGL 3.2, GLSL 130 to 3.0.
        const std::string why = SDL_GetError();
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        glslVersion = "#version 130";
        glContext_ = SDL_GL_CreateContext(window_);
        if (glContext_ == nullptr) {
            std::fprintf(stderr,
                         "hostsim play: cannot create an OpenGL context (3.2 core: %s; default: "
                         "%s); install libgl1-mesa-dri for Mesa's software renderer\n",
                         why.c_str(), SDL_GetError());
            return 3;
        }
    }
    SDL_GL_MakeCurrent(window_, glContext_);
    // Asks the driver to wait for the display. The result is not checked, because Loop paces the
    // frames itself when the swap does not wait.
    SDL_GL_SetSwapInterval(1);
    if (const char* missing = gl_.Load()) {
        std::fprintf(stderr, "hostsim play: the OpenGL context lacks %s\n", missing);
        return 3;
    }
    // Contexts older than 3.0 do not know GL_MAJOR_VERSION and leave the variable alone, so the 0
    // it starts with makes the check below fail as it should.
    GLint major = 0;
    gl_.glGetIntegerv(GL_MAJOR_VERSION, &major);
    if (major < 3) {
        const auto* version = reinterpret_cast<const char*>(gl_.glGetString(GL_VERSION));
        std::fprintf(stderr, "hostsim play: OpenGL 3.0 or later needed, the context has %s\n",
                     version != nullptr ? version : "an unknown version");
        return 3;
    }

    // The renderer keeps its state in the current ImGui context, so the host's context has to
    // exist and be current before the Init call.
    host_ = std::make_unique<Host>(options_.width, options_.height);
    ImGui::SetCurrentContext(host_->Context());
    if (!ImGui_ImplOpenGL3_Init(glslVersion)) {
        std::fprintf(stderr, "hostsim play: Dear ImGui's OpenGL3 backend did not start (%s)\n",
                     glslVersion);
        return 3;
    }
    imguiRendererStarted_ = true;
    // Uploads the font atlas the host built, in place of its stand-in.
    if (!ImGui_ImplOpenGL3_CreateDeviceObjects()) {
        std::fprintf(stderr,
                     "hostsim play: Dear ImGui's OpenGL3 backend cannot make its shaders\n");
        return 3;
    }

    // Before the module loads: its pictures must become textures of this context.
    textures_.gl = &gl_;
    textures_.owner = std::this_thread::get_id();
    SimGame::Get().SetTextureBackend(
        TextureBackend{[this](const unsigned char* rgba, int width, int height) {
                           return textures_.Create(rgba, width, height);
                       },
                       [this](void* texture) { textures_.Destroy(texture); }});
    textureBackendInstalled_ = true;
    return 0;
}

// Returns 0, or 1 after printing and logging why the module did not load; the game thread does not
// exist in that case.
int PlaySession::LoadModule() {
    SimGame& game = SimGame::Get();
    // The game is reset and its data folder set directly, which is possible only because the game
    // thread is not running yet, and both are in place before the module loads.
    game.ResetGame();
    if (!options_.dataFolder.empty()) {
        game.SetDataFolder(options_.dataFolder);
    }
    std::filesystem::path module = options_.module;
#ifdef HOSTSIM_DEFAULT_MODULE
    // A module given in the options wins; the path built into the program only fills an empty one.
    if (module.empty()) {
        module = HOSTSIM_DEFAULT_MODULE;
    }
#endif
    std::string message;
    LoadedModule* loaded = host_->Load(module, &message);
    if (loaded == nullptr) {
        std::fprintf(stderr, "hostsim: %s\n", message.c_str());
        log_.Line("load failed: " + message);
        return 1;
    }
    // The lambda looks gameThread_ up when it is called. The thread is made further down, so
    // nothing may ask for the state before that.
    SetUpScreen(*host_, [this] { return gameThread_->State(); });
    // The earlier status function is moved into the wrapper that replaces it. Calling
    // host_->statusText from inside the wrapper instead would recurse without end.
    auto status = std::move(host_->statusText);
    host_->statusText = [this, status = std::move(status)] {
        return status() + (car_.Airborne() ? " | in the air" : " | on the ground");
    };
    host_->hostWindows = [this] { DrawHostWindows(); };

    gameThread_ = std::make_unique<GameThread>(options_.ticksPerSecond);
    // The baseline for AfterFrame, which then logs only what differs from this starting state.
    loggedState_ = gameThread_->State();

    // The overlay starts closed, as in the real host: open it at once so that it shows.
    for (const auto& each : host_->Modules()) {
        // Entered as closed before the command below runs, so that AfterFrame sees the opening as
        // a change and logs it.
        if (each->Window() != nullptr) {
            windowsOpen_[each->MenuName()] = false;
        }
    }
    if (loaded->Window() != nullptr) {
        host_->RunCommand("togglemenu " + loaded->MenuName());
    }
    return 0;
}

// Returns the process's exit status: 3 when video cannot start, 1 when the module cannot load, 0
// after a normal quit.
int PlaySession::Run() {
    std::filesystem::path logPath = options_.log;
    // The log path in the options comes before the HOSTSIM_PLAY_LOG variable. Failing to open the
    // log is reported but does not stop the session.
    if (logPath.empty()) {
        if (const char* fromEnvironment = std::getenv("HOSTSIM_PLAY_LOG")) {
            logPath = fromEnvironment;
        }
    }
    if (!log_.Open(logPath)) {
        std::fprintf(stderr, "hostsim play: cannot write the play log %s\n", logPath.c_str());
    }
    // Now() counts from here, so this must come before the first use of the clock.
    startCounter_ = SDL_GetPerformanceCounter();
    if (const int status = StartVideo(); status != 0) {
        log_.Line("video failed");
        return status;
    }
    if (const int status = LoadModule(); status != 0) {
        return status;
    }
    // SDL sends SDL_TEXTINPUT events, the source of all typed text here, only while text input is
    // on.
    SDL_StartTextInput();
    SDL_RaiseWindow(window_);
    Loop();
    return 0;
}

// The order within a pass matters: events first, then the car and the stick, then the drawn frame,
// then EndFrame and AfterFrame, which rely on that frame having been built.
void PlaySession::Loop() {
    bool firstFrame = true;
    double last = Now();
    while (running_) {
        const double frameStart = Now();
        // Keeps the step between 1 ms and 100 ms: the first pass, with almost no time gone, counts
        // as 0.001, and a stall of 3 seconds counts as 0.1 instead of making animations leap.
        const float dt = static_cast<float>(std::clamp(frameStart - last, 0.001, 0.1));
        last = frameStart;

        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            HandleEvent(event);
        }
        // An event may have ended the session; leave before posting or drawing anything more.
        if (!running_) {
            break;
        }

        // The car model can also change with time alone, so Update is asked every frame and its
        // event takes the same path as those from Jump and Land.
        CarEvent(car_.Update(Now()));
        const play::Stick stick = CurrentStick();
        if (stick != postedStick_) {
            postedStick_ = stick;
            // The stick is captured by value, so the closure needs nothing from this loop when the
            // game thread runs it.
            gameThread_->Post([stick](SimGame& game) {
                game.input.Pitch = stick.vertical;
                game.input.Yaw = stick.horizontal;
            });
        }

        host_->RunQueuedCallbacks();

        int windowWidth = 0;
        int windowHeight = 0;
        int drawableWidth = 0;
        int drawableHeight = 0;
        SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
        SDL_GL_GetDrawableSize(window_, &drawableWidth, &drawableHeight);
        {
            // DisplaySize stays in window units, the same ones the mouse events use, and the scale
            // carries the difference to real pixels: an 800 x 600 window with a 1600 x 1200
            // drawable gives a scale of 2 x 2. A window of size zero keeps the previous scale,
            // which avoids dividing by zero.
            ImGuiIO& io = ImGui::GetIO();
            io.DisplaySize =
                ImVec2(static_cast<float>(windowWidth), static_cast<float>(windowHeight));
            if (windowWidth > 0 && windowHeight > 0) {
                io.DisplayFramebufferScale =
                    ImVec2(static_cast<float>(drawableWidth) / static_cast<float>(windowWidth),
                           static_cast<float>(drawableHeight) / static_cast<float>(windowHeight));
            }
        }
        buttons_.Apply(host_->Input());
        // The held text was typed before anything now in Input().text, so it goes in at the front
        // to keep the typing order.
        if (consoleActive_ && !consoleHeldText_.empty()) {
            host_->Input().text.insert(0, consoleHeldText_);
            consoleHeldText_.clear();
        }
        ImGui_ImplOpenGL3_NewFrame();
        host_->DrawFrame(dt);
        {
            // Read after the frame is built; HandleKey and CurrentStick use it in the next pass to
            // decide whether keys belong to ImGui or to the game.
            const ImGuiIO& io = ImGui::GetIO();
            imguiWantsKeys_ = io.WantTextInput || io.WantCaptureKeyboard;
        }
        buttons_.EndFrame();
        AfterFrame();

        // The viewport is in drawable pixels, not window units.
        gl_.glViewport(0, 0, drawableWidth, drawableHeight);
        gl_.glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
        gl_.glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(host_->DrawData());
        SDL_GL_SwapWindow(window_);
        if (firstFrame) {
            firstFrame = false;
            log_.Line("ready");
        }

        // When the swap waited for the display, the time is already used up and there is no delay.
        // After 4 ms of work, 16.67 - 4 leaves 12.67, which the cast cuts to 12 ms, so the delay
        // asked for errs on the short side.
        const double spent = Now() - frameStart;
        if (spent < kFrameSeconds) {
            SDL_Delay(static_cast<Uint32>((kFrameSeconds - spent) * 1000.0));
        }
    }
    log_.Line("quit" + (quitReason_.empty() ? std::string() : " (" + quitReason_ + ")"));
}

void PlaySession::HandleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            // The last window closed, or an interrupt (SDL turns SIGINT into this).
            running_ = false;
            quitReason_ = "quit requested";
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                running_ = false;
                quitReason_ = "window closed";
            } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                // Releases that happen while another window has the keyboard may not arrive here,
                // so nothing is left held.
                buttons_.ReleaseAll();
                dragging_ = false;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            HandleKey(event.key);
            break;
        case SDL_TEXTINPUT:
            // Compares the text as well as the flag, so only the backquote itself is dropped and
            // other text passes.
            if (swallowBackquote_ && std::strcmp(event.text.text, "`") == 0) {
                swallowBackquote_ = false;
                break;
            }
            if (consoleOpen_ && !consoleActive_) {
                // The console's field takes the keyboard a frame or two after it opens (and
                // after each command): keep what is typed meanwhile for it.
                consoleHeldText_ += DecodeUtf8(event.text.text);
            } else {
                host_->Input().text += DecodeUtf8(event.text.text);
            }
            break;
        case SDL_MOUSEMOTION:
            host_->Input().mouseX = static_cast<float>(event.motion.x);
            host_->Input().mouseY = static_cast<float>(event.motion.y);
            if (dragging_) {
                drag_ =
                    play::DragStick(static_cast<float>(event.motion.x) - dragStartX_,
                                    static_cast<float>(event.motion.y) - dragStartY_, kDragRange);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            host_->Input().mouseX = static_cast<float>(event.button.x);
            host_->Input().mouseY = static_cast<float>(event.button.y);
            if (event.button.button == SDL_BUTTON_LEFT) {
                buttons_.MouseDown();
            } else if (event.button.button == SDL_BUTTON_RIGHT) {
                // The drag is measured from this point, so the stick starts centred wherever the
                // button goes down.
                dragging_ = true;
                dragStartX_ = static_cast<float>(event.button.x);
                dragStartY_ = static_cast<float>(event.button.y);
                drag_ = {};
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT) {
                buttons_.MouseUp();
            } else if (event.button.button == SDL_BUTTON_RIGHT) {
                dragging_ = false;
                drag_ = {};
            }
            break;
        case SDL_CONTROLLERDEVICEADDED:
            // One pad is used at a time; others are ignored while it is open. SDL also sends this
            // event for pads plugged in before the start, so no separate search is needed. Here
            // "which" is a device index.
            if (pad_ == nullptr) {
                OpenPad(event.cdevice.which);
            }
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            // For removal "which" is an instance id, hence the comparison with padId_. ClosePad
            // clears pad_, and the loop then takes the first remaining controller that opens,
            // skipping joysticks that SDL has no controller mapping for.
            if (pad_ != nullptr && event.cdevice.which == padId_) {
                ClosePad();
                log_.Line("pad disconnected");
                for (int i = 0; i < SDL_NumJoysticks() && pad_ == nullptr; ++i) {
                    if (SDL_IsGameController(i)) {
                        OpenPad(i);
                    }
                }
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            if (pad_ != nullptr && event.cbutton.which == padId_) {
                if (event.cbutton.button == SDL_CONTROLLER_BUTTON_A) {
                    Jump();
                } else if (event.cbutton.button == SDL_CONTROLLER_BUTTON_B) {
                    Land();
                }
            }
            break;
        default:
            break;
    }
}

void PlaySession::HandleKey(const SDL_KeyboardEvent& key) {
    const SDL_Keycode sym = key.keysym.sym;
    const int index = KeyIndexOf(sym);
    if (key.type == SDL_KEYUP) {
        // Releases reach the feed whoever has the keyboard, or a key pressed before the console
        // opened would stay down.
        if (index >= 0) {
            buttons_.KeyUp(index);
        }
        return;
    }
    // Every key reaches ImGui; only those it does not want reach the game.
    if (index >= 0) {
        buttons_.KeyDown(index);
    }
    // A new key press cancels a swallow that no text event used up; otherwise a backquote typed
    // much later would vanish.
    swallowBackquote_ = false;
    // Repeats are good for ImGui, for example to hold Backspace, but must not toggle windows or
    // jump again, so they stop here.
    if (key.repeat != 0) {
        return;
    }
    // F1, F2 and F6 ignore this and work even while a text field has the keyboard; backquote and
    // Escape weigh it case by case, and game keys need it to be false.
    const bool typing = consoleOpen_ || imguiWantsKeys_;
    switch (sym) {
        case SDLK_F1:
            helpShown_ = !helpShown_;
            log_.Line(helpShown_ ? "help shown" : "help hidden");
            return;
        case SDLK_F2:
            ToggleSettings();
            return;
        case SDLK_F6:
            SetConsoleOpen(!consoleOpen_);
            return;
        case SDLK_BACKQUOTE:
            // With the keyboard in some other text field, the backquote is ordinary text and does
            // not open the console.
            if (consoleOpen_ || !typing) {
                SetConsoleOpen(!consoleOpen_);
                swallowBackquote_ = true;
            }
            return;
        case SDLK_ESCAPE:
            // Escape closes an open console first, so quitting from there takes a second press.
            // When another ImGui field has the keyboard, the key is left to ImGui.
            if (consoleOpen_) {
                SetConsoleOpen(false);
            } else if (!typing) {
                running_ = false;
                quitReason_ = "escape";
            }
            return;
        default:
            break;
    }
    if (!typing) {
        GameKey(sym);
    }
}

void PlaySession::GameKey(SDL_Keycode key) {
    // Wraps the post for the three mode keys; the mode is copied into the closure and set on the
    // game thread.
    auto setMode = [this](GameMode mode) {
        gameThread_->Post([mode](SimGame& game) { game.mode = mode; });
    };
    switch (key) {
        case SDLK_q:
            running_ = false;
            quitReason_ = "q";
            break;
        case SDLK_SPACE:
            Jump();
            break;
        case SDLK_l:
            Land();
            break;
        case SDLK_1:
            setMode(GameMode::Freeplay);
            break;
        case SDLK_2:
            setMode(GameMode::Training);
            break;
        case SDLK_3:
            setMode(GameMode::Match);
            break;
        case SDLK_c: {
            // The next state is worked out from the session's own copy, so no read of the game
            // thread's data is needed, and the closure carries just the value.
            carPresence_ = play::NextCar(carPresence_);
            const CarPresence car = carPresence_;
            gameThread_->Post([car](SimGame& game) { game.car = car; });
            break;
        }
        default:
            break;
    }
}

void PlaySession::Jump() {
    CarEvent(car_.Jump(Now()));
}

void PlaySession::Land() {
    CarEvent(car_.Land());
}

// Handles the outcome of Jump, Land and the timed Update alike. Taking off is only logged, since a
// first jump leaves the flip unspent; hasFlip goes false with the flip and true again on landing.
void PlaySession::CarEvent(play::CarModel::Event event) {
    switch (event) {
        case play::CarModel::Event::None:
            break;
        case play::CarModel::Event::TookOff:
            log_.Line("took off");
            break;
        case play::CarModel::Event::Flipped:
            log_.Line("flip spent");
            gameThread_->Post([](SimGame& game) { game.hasFlip = false; });
            break;
        case play::CarModel::Event::Landed:
            log_.Line("landed");
            gameThread_->Post([](SimGame& game) { game.hasFlip = true; });
            break;
    }
}

void PlaySession::ToggleSettings() {
    host_->SetSettingsShown(!host_->SettingsShown());
    log_.Line(host_->SettingsShown() ? "settings shown" : "settings hidden");
}

void PlaySession::SetConsoleOpen(bool open) {
    // Asking for the present state changes nothing, so a half-typed line is not wiped.
    if (open == consoleOpen_) {
        return;
    }
    consoleOpen_ = open;
    consoleFocus_ = open;
    // Until DrawConsole reports the field active, typed text collects in consoleHeldText_.
    consoleActive_ = false;
    consoleHeldText_.clear();
    consoleLine_.fill('\0');
    log_.Line(open ? "console open" : "console closed");
}

void PlaySession::OpenPad(int deviceIndex) {
    // On failure pad_ stays null, so the next device that is added gets its chance.
    pad_ = SDL_GameControllerOpen(deviceIndex);
    if (pad_ == nullptr) {
        std::fprintf(stderr, "hostsim play: cannot open game controller %d: %s\n", deviceIndex,
                     SDL_GetError());
        return;
    }
    padId_ = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad_));
    const char* name = SDL_GameControllerName(pad_);
    // The name can be null, which a std::string must not be built from.
    padName_ = name != nullptr ? name : "game controller";
    log_.Line("pad connected: " + padName_);
}

void PlaySession::ClosePad() {
    if (pad_ != nullptr) {
        SDL_GameControllerClose(pad_);
    }
    pad_ = nullptr;
    padId_ = -1;
    padName_.clear();
}

// Gathers keys, drag and pad and leaves the choice between them to ChooseStick. The keys count as
// centred while the console is open or ImGui wants the keyboard; drag and pad are not affected by
// that.
play::Stick PlaySession::CurrentStick() const {
    play::Stick keys;
    if (!consoleOpen_ && !imguiWantsKeys_) {
        // The array belongs to SDL and is indexed by scancode, the key's physical place, so WASD
        // keeps its shape on other layouts. GameKey goes by keycode instead.
        const Uint8* down = SDL_GetKeyboardState(nullptr);
        keys = play::KeyStick(down[SDL_SCANCODE_UP] || down[SDL_SCANCODE_W],
                              down[SDL_SCANCODE_DOWN] || down[SDL_SCANCODE_S],
                              down[SDL_SCANCODE_LEFT] || down[SDL_SCANCODE_A],
                              down[SDL_SCANCODE_RIGHT] || down[SDL_SCANCODE_D]);
    }
    play::Stick pad;
    if (pad_ != nullptr) {
        pad.vertical = play::AxisValue(SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_LEFTY));
        pad.horizontal =
            play::AxisValue(SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_LEFTX));
    }
    return play::ChooseStick(keys, dragging_, drag_, pad_ != nullptr, pad);
}

void PlaySession::DrawHostWindows() {
    if (helpShown_) {
        DrawHelp();
    }
    if (consoleOpen_) {
        DrawConsole();
    }
}

void PlaySession::DrawHelp() {
    const ImGuiIO& io = ImGui::GetIO();
    // The pivot (1, 1) makes this point the window's bottom-right corner, 8 units in from the
    // edge. Setting it every frame lets the help follow a resize.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x - 8.0f, io.DisplaySize.y - 8.0f),
                            ImGuiCond_Always, ImVec2(1.0f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.6f);
    ImGui::Begin("Keys", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    ImGui::TextUnformatted(kKeyHelp);
    ImGui::Separator();
    ImGui::Text("Pad: %s", pad_ != nullptr ? padName_.c_str() : "none (keyboard and mouse)");
    ImGui::TextUnformatted("F1 hides this help.");
    ImGui::End();
}

void PlaySession::DrawConsole() {
    const ImGuiIO& io = ImGui::GetIO();
    // A 500-wide display gives 484, leaving 8 units on each side; wide ones stop at 640.
    const float width = std::min(640.0f, io.DisplaySize.x - 16.0f);
    ImGui::SetNextWindowPos(ImVec2(8.0f, io.DisplaySize.y - 44.0f), ImGuiCond_Always,
                            ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.85f);
    ImGui::Begin(
        "Console", nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav);
    // The last few things the console reported, oldest first.
    const std::vector<std::string>& reports = host_->Log();
    // With 5 reports, shown is 3 and the loop covers indices 2 to 4; with 2 it starts at 0. Since
    // shown is never more than the size, the subtraction cannot wrap below zero.
    const std::size_t shown = std::min<std::size_t>(reports.size(), 3);
    for (std::size_t i = reports.size() - shown; i < reports.size(); ++i) {
        // The report goes through "%s" so that a percent sign in it is not read as a format.
        ImGui::TextDisabled("%s", reports[i].c_str());
    }
    if (!lastCommandResult_.empty()) {
        ImGui::TextUnformatted(lastCommandResult_.c_str());
    }
    ImGui::TextUnformatted(">");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1.0f);
    // The focus call applies to the next widget, so it has to stand directly before the InputText.
    if (consoleFocus_) {
        ImGui::SetKeyboardFocusHere();
        consoleFocus_ = false;
    }
    // The buffer holds 256 bytes with its terminator, so a line is at most 255 bytes of UTF-8.
    if (ImGui::InputText("##line", consoleLine_.data(), consoleLine_.size(),
                         ImGuiInputTextFlags_EnterReturnsTrue)) {
        // Run after the frame, not in the middle of the windows it may open or close.
        pendingCommand_ = consoleLine_.data();
        consoleLine_.fill('\0');
        // Enter takes the keyboard away from the field; asking for it again lets the next command
        // be typed straight away.
        consoleFocus_ = true;
    }
    consoleActive_ = ImGui::IsItemActive();
    ImGui::End();
}

void PlaySession::AfterFrame() {
    if (!pendingCommand_.empty()) {
        const std::string line = std::move(pendingCommand_);
        // A moved-from string has no promised content, so it is cleared explicitly; otherwise the
        // command might run again after the next frame.
        pendingCommand_.clear();
        const bool ok = host_->RunCommand(line);
        lastCommandResult_ = (ok ? "ran: " : "failed: ") + line;
        log_.Line("command " + line + (ok ? " ok" : " failed"));
    }
    for (const auto& each : host_->Modules()) {
        if (each->Window() == nullptr) {
            continue;
        }
        const std::string name = each->MenuName();
        // try_emplace keeps an entry that is already there. A window first met here is logged once
        // even when it is closed, because "added" counts as a change.
        auto [seen, added] = windowsOpen_.try_emplace(name, false);
        if (added || seen->second != each->windowOpen) {
            seen->second = each->windowOpen;
            log_.Line("window " + name + (each->windowOpen ? " open" : " closed"));
        }
    }
    // One snapshot serves both the comparison and the new baseline; reading the state twice could
    // lose a change that falls between the reads.
    const GameState state = gameThread_->State();
    for (const std::string& line : play::GameChanges(loggedState_, state)) {
        log_.Line(line);
    }
    loggedState_ = state;
}

}  // namespace

int RunPlay(const PlayOptions& options) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    int status = 0;
    {
        // The inner scope ends the session, and with it the host's ImGui context, before the
        // caller's context is made current again below.
        PlaySession session(options);
        status = session.Run();
    }
    ImGui::SetCurrentContext(previous);
    return status;
}

const char* PlayKeyHelp() {
    return kKeyHelp;
}

}  // namespace hostsim
