// The window of `hostsim play` on SDL2 (PlayWindow.h): PlayVideo's window, GL context and
// renderer, PlayInput's keys, mouse and text, PlayPad's game controller.

#include <SDL.h>

#include <memory>
#include <string>

#include "SdlPlayWindow.h"

#include "PlayVideo.h"

namespace hostsim {

namespace play {

// Ties SDL's event queue, keyboard state and clock to the PlayWindow calls. Events go one at a
// time through NextFrameEvent to both the input and the pad handler, while CurrentStick reads what
// is held right now. SdlPlayWindow keeps the video, input and pad parts and mostly forwards to
// them. OpenPlayWindow builds the object first and then opens it, so a caller gets an opened
// window or null.
bool NextFrameEvent(PlayInput& input, PlayPad& pad, const KeyContext& keys, EventIntents& intents) {
    SDL_Event event;
    // The order of the tests matters: SDL_PollEvent takes the event off the queue, so polling
    // first would lose the one that has to wait for the next frame.
    if (input.FrameTookButton() || SDL_PollEvent(&event) == 0) {
        return false;
    }
    intents.input = input.HandleEvent(event, keys);
    intents.pad = pad.HandleEvent(event);
    return true;
}

}  // namespace play

namespace {

// Adjacent literals join into one string that lives as long as the program, so PlayKeyHelp can
// hand out the bare pointer.
const char* const kKeyHelp =
    "Arrows / WASD    stick (full deflection while held)\n"
    "Right-drag       stick with the mouse\n"
    "Pad left stick   stick; pad A jumps, pad B lands\n"
    "Space            jump; again in the air spends the flip\n"
    "L                land now (the flip comes back)\n"
    "1 / 2 / 3        free play / custom training / match\n"
    "C                car: present / absent / null\n"
    "F2               plugin-settings page (the host's menu key)\n"
    "` or F6          console line: Enter runs it, Escape closes\n"
    "F1               hides/shows this help (shown at start)\n"
    "Escape / Q       quit\n"
    "\n"
    "The overlay was opened at start with the console command\n"
    "\"togglemenu InputCompass\"; run it again to close or reopen\n"
    "the overlay, or use the button on the F2 page.";

class SdlPlayWindow final : public PlayWindow {
public:
    explicit SdlPlayWindow(play::LogLine log) : pad_(std::move(log)) {}
    ~SdlPlayWindow() override {
        // The game controllers go before SDL does.
        pad_.Close();
        video_.Close();
    }
    SdlPlayWindow(const SdlPlayWindow&) = delete;
    SdlPlayWindow& operator=(const SdlPlayWindow&) = delete;

    bool Open(int width, int height) { return video_.Open(width, height); }

    bool StartRenderer() override { return video_.StartRenderer(); }
    void InstallTextures(const Host& host) override { video_.InstallTextures(host); }
    void StopRenderer(ImGuiContext* context) override { video_.StopRenderer(context); }
    void StartInput() override {
        // SDL sends typed characters as text events only while text input is on.
        SDL_StartTextInput();
        SDL_RaiseWindow(video_.Window());
    }

    // Seconds since this object was built. The counters are subtracted as integers first, which
    // keeps precision: with a frequency of 1000, a start of 5000 and a reading of 6500, it gives
    // 1.5.
    double Now() const override {
        return static_cast<double>(SDL_GetPerformanceCounter() - startCounter_) /
               static_cast<double>(SDL_GetPerformanceFrequency());
    }
    // The cast drops the fraction of a millisecond: 0.0169 s waits 16 ms and 0.0004 s waits 0.
    // `seconds` must not be negative, since Uint32 can't hold it.
    void Wait(double seconds) override { SDL_Delay(static_cast<Uint32>(seconds * 1000.0)); }

    bool NextEvent(const play::KeyContext& keys, EventIntents& intents) override {
        return play::NextFrameEvent(input_, pad_, keys, intents);
    }
    const char* QuitReason() const override { return input_.QuitReason(); }
    void DropConsoleText() override { input_.DropConsoleText(); }
    play::Stick CurrentStick(const play::KeyContext& keys) const override {
        return input_.CurrentStick(SDL_GetKeyboardState(nullptr), keys, pad_.Connected(),
                                   pad_.CurrentStick());
    }
    const std::string& PadName() const override { return pad_.Name(); }

    void UpdateDisplay() override { video_.UpdateDisplay(); }
    void Apply(InputState& input, const play::KeyContext& keys) override {
        input_.Apply(input, keys);
    }
    void PluginShare(const InputState& input, InputState& plugin) const override {
        input_.PluginShare(input, plugin);
    }
    void BeginFrame() override { video_.BeginFrame(); }
    void EndFrame() override { input_.EndFrame(); }
    void Present(ImDrawData* drawData) override { video_.Present(drawData); }

private:
    Uint64 startCounter_ = SDL_GetPerformanceCounter();
    play::PlayVideo video_;
    play::PlayInput input_;
    play::PlayPad pad_;
};

}  // namespace

std::unique_ptr<PlayWindow> OpenPlayWindow(int width, int height, play::LogLine log) {
    auto window = std::make_unique<SdlPlayWindow>(std::move(log));
    if (!window->Open(width, height)) {
        // Dropping `window` here runs its destructor, so the pad and video parts are closed after
        // a failed Open too.
        return nullptr;
    }
    return window;
}

const char* PlayKeyHelp() {
    return kKeyHelp;
}

}  // namespace hostsim
