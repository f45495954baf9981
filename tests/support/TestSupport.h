// Shared fixtures: a host with the real plugin module loaded, and helpers to read its state.
#pragma once

#include <gtest/gtest.h>

#include <imgui.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/GameLoop.h"
#include "host/Host.h"
#include "outputs/FrameDump.h"
#include "pluginsdk/SimGame.h"
#include "trace/Trace.h"

class InputCompass;

namespace testsupport {

// The built plugin module.
std::string ModulePath();

// The whole of a file, byte for byte ("" when it cannot be read).
std::string Slurp(const std::filesystem::path& path);
// `bytes` as the whole of the file `path`, made or emptied first.
void WriteAll(const std::filesystem::path& path, const std::string& bytes);
// The names in the folder `dir`, as UTF-8, sorted.
std::vector<std::string> Entries(const std::filesystem::path& dir);
// A fresh, empty folder for the running test under the temporary folder ($TMPDIR): `prefix`, the
// process and the test's name (a parameterised test's `/` made `_`). The caller removes it when
// done; TestDir does that by itself.
std::filesystem::path FreshTestDir(const std::string& prefix);

// A FreshTestDir that goes, with everything in it, when the object does, whatever the outcome:
// an ASSERT that returns early included. Make it a test's first local (or a fixture member), so
// that whatever writes into it is done before it goes.
class TestDir {
public:
    explicit TestDir(const std::string& prefix) : path_(FreshTestDir(prefix)) {}
    ~TestDir();
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

private:
    std::filesystem::path path_;
};

// What the tests watch of the SDK (hostsim/pluginsdk/SdkObserver.h): the one observer of the test
// binary, installed in the simulated game from the binary's start. It counts the wrapper calls
// always, and keeps the picture loads and the release record only while a KeptRecords lives, so
// that a test that cycles a module many times keeps nothing per cycle. SimGame::ResetGame zeroes
// the counters (the live actor count aside) and empties the records.
class SdkRecords final : public hostsim::SdkObserver {
public:
    struct Counters {
        std::atomic<long> getLocalCar{0};
        std::atomic<long> getInput{0};
        std::atomic<long> hasFlip{0};
        std::atomic<long> isInFreeplay{0};
        std::atomic<long> isInCustomTraining{0};
        std::atomic<long> dataFolder{0};
        // Actor handles alive right now.
        std::atomic<long> liveActors{0};
    };
    Counters counters;
    // Every counter but liveActors back to zero.
    void ResetCounters();

    void Keep(bool keep) { keep_.store(keep, std::memory_order_relaxed); }
    // Every picture an ImageWrapper was made for, in order, with the flags it was asked for.
    std::vector<hostsim::PictureLoad> PictureLoads() const;
    // The host objects and pictures the SDK made, in the order they were destroyed.
    std::vector<std::string> Releases() const;

    void Called(hostsim::SdkCall call) override;
    void PictureLoaded(const hostsim::PictureLoad& load) override;
    void Released(const std::string& what) override;
    void GameReset() override;

private:
    bool Keeps() const { return keep_.load(std::memory_order_relaxed); }

    std::atomic<bool> keep_{false};
    mutable std::mutex mutex_;
    std::vector<hostsim::PictureLoad> pictureLoads_;
    std::vector<std::string> releases_;
};

// The test binary's observer.
SdkRecords& Sdk();

// Has the observer keep the picture loads and the release record while it lives (off by
// default). Make it a fixture member or a test's first local, so that the loads the test makes
// are recorded.
class KeptRecords {
public:
    KeptRecords() { Sdk().Keep(true); }
    ~KeptRecords() { Sdk().Keep(false); }
    KeptRecords(const KeptRecords&) = delete;
    KeptRecords& operator=(const KeptRecords&) = delete;
};

// The parts of the simulated game a test's host is handed.
inline hostsim::GameParts Parts() {
    return hostsim::SimGame::Get().Parts();
}

// What a command run through the shell came to: its exit status (-1 when a signal ended it) and
// what it wrote to stdout and stderr.
struct ShellRun {
    int status = -1;
    std::string out;
    std::string err;
};
// Runs `command` with `sh -c`, for what needs a shell (a pipe, a redirection), as a Child
// (support/Child.h): its output caught in two files of `dir`, removed again afterwards. A command
// still running after kRunBound is killed, and the test fails saying so (status 124).
ShellRun RunShell(const std::string& command, const std::filesystem::path& dir);

// A command line a program must refuse: its arguments (shell-safe: the test's own temporary paths
// and fixed words), the exit status it must end with, and a part of what it must say on stderr.
struct Refusal {
    const char* name;
    std::string args;
    int status;
    std::string message;
};
// Each row's arguments through `run`, expected to end with the row's status and to say its
// message; then `nothingWritten`, the test's own checks that the refused run wrote nothing.
void ExpectRefusals(const std::vector<Refusal>& rows,
                    const std::function<ShellRun(const std::string& args)>& run,
                    const std::function<void()>& nothingWritten);
// POSIX (Linux's /proc): the descriptor of this process that holds the existing file `path`
// open, or -1. A test closes it under its owner to make that owner's close fail.
int DescriptorOf(const std::filesystem::path& path);
// A module built from tests/fixtures/NAME.cpp.
std::string FixturePath(const std::string& name);

// The plugin object inside a loaded module. The test binary shares the module's class layout
// through the same headers, which is what lets a test read the plugin's fields directly.
InputCompass& PluginOf(hostsim::LoadedModule& module);

// Whether two controller records hold the same fields: the seven floats bit for bit and the five
// button bits. The other bits of the buttons' word are padding, which a copy need not keep.
bool SameInput(const ControllerInput& a, const ControllerInput& b);

// A bare Dear ImGui context of the test's own (the host's copy), made current: fonts built, no
// settings file, display 800 x 600. Destroy it with ImGui::DestroyContext.
ImGuiContext* MakeBareContext();

// Where a drawn arrow quad sits and points: its centre (the mean of its four corners) and its tip
// (the middle of its top edge, vertices 0 and 1) as an offset from that centre. `finite` is false
// when any corner is NaN or infinite.
struct ArrowPose {
    float centreX = 0.0f;
    float centreY = 0.0f;
    float tipX = 0.0f;
    float tipY = 0.0f;
    bool finite = true;
};
// `quad` holds the arrow's four vertices in draw order.
ArrowPose PoseOf(const std::vector<ImDrawVert>& quad);

// A parsed trace into `trace` (true), or its error into `error` and an empty `trace` (false).
inline bool Take(hostsim::Result<hostsim::Trace, hostsim::TraceError> parsed, hostsim::Trace& trace,
                 hostsim::TraceError& error) {
    if (!parsed) {
        error = parsed.Why();
        trace = hostsim::Trace{};
        return false;
    }
    trace = std::move(parsed.Value());
    return true;
}

// `text` read as the trace file `file`. A text that does not parse fails the test with the
// error's FILE:LINE and reason, and gives an empty trace.
hostsim::Trace TraceOf(const std::string& text, const std::string& file);

// A fresh game with the test pictures, then `host` made ready for a settings test: no status line,
// the settings page shown, the plugin loaded. Null, with the failure recorded, if the module did
// not load: ASSERT_NE on it.
hostsim::LoadedModule* LoadWithSettingsShown(hostsim::Host& host);

// The labels of the settings panel's controls, top to bottom.
namespace settings {
inline constexpr const char* kButton = "Open Plugin Window";
inline constexpr const char* kCheckbox = "Freeze Arrow When Car Don't Have Flip";
inline constexpr const char* kOverlayX = "Overlay Location X";
inline constexpr const char* kOverlayY = "Overlay Location Y";
inline constexpr const char* kArrowX = "Arrow Location X";
inline constexpr const char* kArrowY = "Arrow Location Y";
inline constexpr const char* kArrowWidth = "Arrow Width";
inline constexpr const char* kArrowHeight = "Arrow Height";
}  // namespace settings

// Where the text `text` starts (the position Dear ImGui drew it at) among the glyphs of the font
// `font` that `window` of a dumped frame draws, each glyph told by its place in the font atlas.
// Spaces draw nothing and are skipped. Empty when the text is not drawn there in one piece; the
// test fails when it is drawn in more than one place.
std::optional<ImVec2> FindText(const hostsim::DumpedWindow& window, const ImFont& font,
                               std::string_view text);

// A point on the control labelled `label` on the host's settings page drawn last, the control
// found by its label's text in that frame's draws: the label's row, and across the control from
// the page's left edge (a button holds its label; any other control ends just left of it).
// `fraction` is how far along the control. The test fails when the label is not on the page.
ImVec2 SettingsPoint(const hostsim::Host& host, const char* label, float fraction = 0.05f);

// A click of the left button at `at`: the pointer there, one frame with the button down and one
// with it up, each drawn by `frame` (Host::RunFrame, or a frame that leaves the queued callbacks
// queued); Ctrl held through both when `ctrl`.
void Click(hostsim::Host& host, ImVec2 at, const std::function<void()>& frame, bool ctrl = false);

// Presses "Open Plugin Window" on the settings page drawn last, a Click on it.
void PressSettingsButton(hostsim::Host& host, const std::function<void()>& frame);

// A fresh simulated game and a host with the plugin module loaded; the status line is off so
// that the draw data holds only the plugin's and the settings page's windows.
class HostFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    InputCompass& Plugin() { return PluginOf(*module); }
    hostsim::SimGame& Game() { return hostsim::SimGame::Get(); }
    // The inline game loop: every change a test makes to the game goes through it.
    hostsim::GameLoop& Loop() { return *loop; }
    // Opens the overlay through the console, as a user would.
    void OpenOverlay();

    std::unique_ptr<hostsim::Host> host;
    std::unique_ptr<hostsim::GameLoop> loop;
    hostsim::LoadedModule* module = nullptr;
};

}  // namespace testsupport
