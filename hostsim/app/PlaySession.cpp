// `hostsim play`: the session and its loop. It opens the window, loads the module, starts the
// game thread (none when in sync: the loop ticks), then each frame takes the window's events as
// intents and acts on them, posts the stick to the game and draws. The parts live apart: the
// window (backends/PlayWindow.h: window, GL, textures, keys, mouse, pad), PlayPanels (help,
// console), PlayLog (the log and what changed between frames); the recording, when asked for, is
// trace/TraceRecorder's.

// [SECTION] The session
// [SECTION] Start: window, module, game thread
// [SECTION] The loop
// [SECTION] Intents
// [SECTION] Entry point

#include "PlaySession.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "ExitCodes.h"
#include "PlayCar.h"
#include "PlayLog.h"
#include "PlayPanels.h"
#include "backends/PlayWindow.h"
#include "host/GameLoop.h"
#include "host/Host.h"
#include "host/ImGuiContextScope.h"
#include "host/StatusLine.h"
#include "outputs/DumpFile.h"
#include "platform/Platform.h"
#include "text/Message.h"
#include "trace/TraceRecorder.h"

namespace hostsim::app {

namespace {

//------------------------------------------------------------------------------
// [SECTION] The session
//------------------------------------------------------------------------------

// Frames are paced to about this rate when the driver does not wait for the display.
constexpr double kFrameSeconds = 1.0 / 60.0;

class PlaySession {
public:
    PlaySession(GameParts game, const PlayOptions& options, const WindowOpener& open)
        : game_(game), options_(options), open_(open) {}
    ~PlaySession();
    PlaySession(const PlaySession&) = delete;
    PlaySession& operator=(const PlaySession&) = delete;

    int Run();

private:
    // Each returns kExitOk, or the exit status after saying why it could not start.
    int StartVideo();
    int LoadModule();
    void Loop();

    void Do(play::Intent intent);
    void CarEvent(play::CarModel::Event event);
    play::KeyContext Keys() const;
    void AfterFrame();
    int FinishDump();
    // Opens the recording (when asked for) and puts it on the game loop.
    int StartRecording();
    // A console line of the user's (or the session's own): recorded, then run.
    bool RunConsole(const std::string& line);

    double Now() const { return window_->Now(); }
    // The car's clock: frames drawn when in sync, so that a replay lands on the same frame.
    double CarClock() const {
        return options_.sync ? static_cast<double>(framesDrawn_) * kFrameSeconds : Now();
    }

    GameParts game_;
    PlayOptions options_;
    const WindowOpener& open_;
    play::PlayLog log_;
    std::unique_ptr<PlayWindow> window_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<GameLoop> loop_;

    play::PlayPanels panels_{log_};
    play::PlayWatch watch_{log_};
    // ImGui wanted the keyboard in the last frame (a text field or a held widget).
    bool imguiWantsKeys_ = false;

    long framesDrawn_ = 0;
    bool running_ = true;
    std::string quitReason_;

    play::CarModel car_;
    CarPresence carPresence_ = CarPresence::Present;
    play::Stick postedStick_;

    DumpFile dump_;
    TraceRecorder recorder_;
    // The input the recording takes down: the frame's, less what went to play's console.
    InputState recordedInput_;
    // The overlay's window, opened at start.
    std::string overlayMenu_;
};

PlaySession::~PlaySession() {
    // The game thread first: it fires the plugin's hooks. Then the modules, whose pictures are
    // textures of our GL context, while that context still exists.
    loop_.reset();
    if (host_ && window_) {
        host_->UnloadAll();
        window_->StopRenderer(host_->Context());
    }
    window_.reset();
    if (host_ && ImGui::GetCurrentContext() == host_->Context()) {
        ImGui::SetCurrentContext(nullptr);
    }
    host_.reset();
}

//------------------------------------------------------------------------------
// [SECTION] Start: window, module, game thread
//------------------------------------------------------------------------------

int PlaySession::StartVideo() {
    window_ = open_(options_.width, options_.height,
                    [this](const std::string& line) { log_.Line(line); });
    if (!window_) {
        return kExitRenderer;
    }
    host_ = std::make_unique<Host>(game_, options_.width, options_.height);
    ImGui::SetCurrentContext(host_->Context());
    if (!window_->StartRenderer()) {
        return kExitRenderer;
    }
    // Before the module loads: its pictures must become textures of this context.
    window_->InstallTextures(*host_);
    return kExitOk;
}

int PlaySession::LoadModule() {
    game_.Reset();
    if (!options_.dataFolder.empty()) {
        game_.runtime.SetDataFolder(options_.dataFolder);
    }
    const Result<LoadedModule*> result = host_->Load(options_.module);
    if (!result) {
        Say(result.Why());
        log_.Line("load failed: " + result.Why());
        return kExitModule;
    }
    LoadedModule* loaded = result.Value();
    ShowStatusLine(*host_, [this] { return loop_->State(); });
    auto status = std::move(host_->statusText);
    host_->statusText = [this, status = std::move(status)] {
        return status() + (car_.Airborne() ? " | in the air" : " | on the ground");
    };
    host_->hostWindows = [this] { panels_.Draw(host_->Log(), window_->PadName()); };

    // In sync the game ticks on this thread, once per drawn frame, exactly as a trace plays;
    // otherwise on a game thread of its own.
    loop_ = MakeGameLoop(*host_, !options_.sync, options_.ticksPerSecond);
    watch_.Start(*host_, loop_->State());
    if (loaded->Window() != nullptr) {
        overlayMenu_ = loaded->MenuName();
    }
    return kExitOk;
}

int PlaySession::Run() {
    const std::filesystem::path logPath = platform::EnvironmentPath("HOSTSIM_PLAY_LOG");
    if (!log_.Open(logPath)) {
        SayAs("hostsim play", "cannot write the play log " + platform::PathToUtf8(logPath));
    }
    if (const int status = StartVideo(); status != kExitOk) {
        log_.Line("video failed");
        return status;
    }
    if (const int status = LoadModule(); status != kExitOk) {
        return status;
    }
    // Like render's, the outputs are touched only once the window and the module run, and are
    // held against what those have loaded.
    if (options_.checkOutputs) {
        if (const auto checked = options_.checkOutputs(); !checked) {
            Say(checked.Why());
            log_.Line("outputs refused: " + checked.Why());
            return kExitOutputRefused;
        }
    }
    if (!options_.dump.empty()) {
        if (const auto opened = dump_.Open(options_.dump); !opened) {
            Say(opened.Why());
            log_.Line("dump failed: " + opened.Why());
            return kExitOutput;
        }
    }
    if (const int status = StartRecording(); status != kExitOk) {
        return status;
    }
    // The overlay starts closed, as in the real host: open it at once so that it shows. Once the
    // recording runs, so that a replay opens it too.
    if (!overlayMenu_.empty()) {
        RunConsole("togglemenu " + overlayMenu_);
    }
    window_->StartInput();
    Loop();
    // The game thread may have failed the module after the last frame.
    loop_.reset();
    host_->UnloadAll();
    if (!host_->ModuleFailure().empty()) {
        // The dump is left uncommitted, as after any failed run; the recording keeps the frames
        // drawn.
        Say(host_->ModuleFailure());
        log_.Line("module failed: " + host_->ModuleFailure());
        recorder_.Close();
        return kExitModule;
    }
    const int dumped = FinishDump();
    if (const auto closed = recorder_.Close(); !closed) {
        Say(closed.Why());
        log_.Line("record failed: " + closed.Why());
        return kExitOutput;
    }
    return dumped;
}

int PlaySession::StartRecording() {
    if (options_.record.empty()) {
        return kExitOk;
    }
    if (const auto opened =
            recorder_.Open(options_.record, options_.width, options_.height, options_.recordHeader);
        !opened) {
        Say(opened.Why());
        log_.Line("record failed: " + opened.Why());
        return kExitOutput;
    }
    // Every change to the game passes the game loop once, in order: the recording sees them all.
    loop_->SetObserver([this](const GameChange& change) { recorder_.Game(change); });
    return kExitOk;
}

bool PlaySession::RunConsole(const std::string& line) {
    recorder_.Console(line);
    return host_->RunCommand(line);
}

int PlaySession::FinishDump() {
    if (!dump_.IsOpen()) {
        return kExitOk;
    }
    if (const auto committed = dump_.Commit(); !committed) {
        Say(committed.Why());
        log_.Line("dump failed: " + committed.Why());
        return kExitOutput;
    }
    return kExitOk;
}

//------------------------------------------------------------------------------
// [SECTION] The loop
//------------------------------------------------------------------------------

void PlaySession::Loop() {
    bool firstFrame = true;
    double last = Now();
    while (running_) {
        const double frameStart = Now();
        const float dt = static_cast<float>(std::clamp(frameStart - last, 0.001, 0.1));
        last = frameStart;

        // The events since the last frame, up to the first left-button change: a click and the
        // pointer moving off in one burst (a script, or frames slower than the hand) would
        // otherwise show ImGui the press where the pointer ended up.
        for (EventIntents intents; window_->NextEvent(Keys(), intents);) {
            Do(intents.input);
            Do(intents.pad);
        }
        if (!running_) {
            break;
        }

        CarEvent(car_.Update(CarClock()));
        const play::Stick stick = window_->CurrentStick(Keys());
        if (stick != postedStick_) {
            postedStick_ = stick;
            loop_->Post(SetStick{stick.vertical, stick.horizontal});
        }

        // A frame as a trace runs it: the queued callbacks, a tick (here, when in sync; else
        // the game thread's own, which runs the callbacks; the commands they sent are answered
        // here), one drawn frame.
        loop_->StartFrame();
        if (options_.sync) {
            loop_->Tick();
        }
        window_->UpdateDisplay();
        window_->Apply(host_->Input(), Keys());
        if (recorder_.IsOpen()) {
            // Play's console is not in a replay: what went to it is left out, and the line it
            // ran is recorded instead (RunConsole).
            window_->PluginShare(host_->Input(), recordedInput_);
            recorder_.BeforeFrame(recordedInput_, host_->SettingsShown());
        }
        window_->BeginFrame();
        if (options_.sync) {
            host_->DrawFrame();
        } else {
            host_->DrawFrame(dt);
        }
        ++framesDrawn_;
        dump_.Frame(*host_);
        if (!recorder_.AfterFrame()) {
            // The recording could not take this frame: it ends with the last one it took, and
            // so does the session (Run reports the failure).
            running_ = false;
            quitReason_ = "the recording failed";
        }
        {
            const ImGuiIO& io = ImGui::GetIO();
            imguiWantsKeys_ = io.WantTextInput || io.WantCaptureKeyboard;
        }
        window_->EndFrame();
        AfterFrame();

        window_->Present(host_->DrawData());
        // A module that let an exception out of a call into it ends the session; the host has
        // unloaded it.
        if (!host_->ModuleFailure().empty()) {
            running_ = false;
            quitReason_ = "module failed";
        }
        if (firstFrame) {
            firstFrame = false;
            log_.Line("ready");
        }

        const double spent = Now() - frameStart;
        if (spent < kFrameSeconds) {
            window_->Wait(kFrameSeconds - spent);
        }
    }
    log_.Line("quit" + (quitReason_.empty() ? std::string() : " (" + quitReason_ + ")"));
}

play::KeyContext PlaySession::Keys() const {
    return play::KeyContext{panels_.ConsoleOpen(), panels_.ConsoleActive(), imguiWantsKeys_};
}

//------------------------------------------------------------------------------
// [SECTION] Intents
//------------------------------------------------------------------------------

void PlaySession::Do(play::Intent intent) {
    using play::Intent;
    switch (intent) {
        case Intent::None:
            break;
        case Intent::Quit:
            running_ = false;
            quitReason_ = window_->QuitReason();
            break;
        case Intent::ToggleHelp:
            panels_.ToggleHelp();
            break;
        case Intent::ToggleSettings:
            host_->SetSettingsShown(!host_->SettingsShown());
            log_.Line(host_->SettingsShown() ? "settings shown" : "settings hidden");
            break;
        case Intent::ToggleConsole:
        case Intent::CloseConsole:
            if (panels_.SetConsoleOpen(intent == Intent::ToggleConsole && !panels_.ConsoleOpen())) {
                window_->DropConsoleText();
            }
            break;
        case Intent::Jump:
            CarEvent(car_.Jump(CarClock()));
            break;
        case Intent::Land:
            CarEvent(car_.Land());
            break;
        case Intent::Freeplay:
            loop_->Post(SetMode{GameMode::Freeplay});
            break;
        case Intent::Training:
            loop_->Post(SetMode{GameMode::Training});
            break;
        case Intent::Match:
            loop_->Post(SetMode{GameMode::Match});
            break;
        case Intent::NextCar: {
            carPresence_ = play::NextCar(carPresence_);
            loop_->Post(SetCar{carPresence_});
            break;
        }
    }
}

void PlaySession::CarEvent(play::CarModel::Event event) {
    switch (event) {
        case play::CarModel::Event::None:
            break;
        case play::CarModel::Event::TookOff:
            log_.Line("took off");
            break;
        case play::CarModel::Event::Flipped:
            log_.Line("flip spent");
            loop_->Post(SetFlip{false});
            break;
        case play::CarModel::Event::Landed:
            log_.Line("landed");
            loop_->Post(SetFlip{true});
            break;
    }
}

void PlaySession::AfterFrame() {
    if (const std::string line = panels_.TakeCommand(); !line.empty()) {
        const bool ok = RunConsole(line);
        panels_.CommandRan(line, ok);
        log_.Line("command " + line + (ok ? " ok" : " failed"));
    }
    watch_.AfterFrame(*host_, loop_->State());
}

}  // namespace

//------------------------------------------------------------------------------
// [SECTION] Entry point
//------------------------------------------------------------------------------

int RunPlay(GameParts game, const PlayOptions& options, const WindowOpener& open) {
    // The session makes the host's context current; the one current before is current again
    // once the session is gone.
    const ImGuiContextScope before(ImGui::GetCurrentContext());
    PlaySession session(game, options, open);
    return session.Run();
}

}  // namespace hostsim::app
