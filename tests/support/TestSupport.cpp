// The shared fixtures and helpers of the test binaries.

#include "support/TestSupport.h"

#include <imgui_internal.h>
#include <bit>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "InputCompass/InputCompass.h"
#include "host/ImGuiContextScope.h"
#include "platform/Platform.h"
#include "support/Bounded.h"
#include "text/Message.h"

namespace testsupport {

// Records what the simulated SDK does during a test, and gives tests the means to drive a host and
// read back what it drew. The single SdkRecords made here becomes the game's observer while the
// binary's statics are initialised, and it gathers call counts, picture loads and releases until
// GameReset empties them. HostFixture resets the game, loads the plugin module and later takes the
// loop and host down in that order. The drawing helpers work on a captured frame: SettingsPoint
// locates a label through FindText, and Click plays a press and a release at the point it returns.
SdkRecords& Sdk() {
    // Never destroyed: a picture or a handle released while the process ends still finds it.
    static SdkRecords& records = *new SdkRecords;
    return records;
}

namespace {
// From the start of the test binary: the observer, and the message writer beneath every host's
// sinks, as hostsim has it, so that what the SDK reports with no host bound reaches stderr. The
// binding is never unbound: a picture released while the process ends still has it.
const hostsim::SinkBinding* const kMessages = [] {
    hostsim::SimGame& game = hostsim::SimGame::Get();
    // Sdk() builds the records on first use, so the observer exists here whatever order the static
    // initialisers run in.
    game.SetObserver(&Sdk());
    return new hostsim::SinkBinding(game.Runtime(), nullptr,
                                    [](const std::string& message) { hostsim::Say(message); });
}();
}  // namespace

// liveActors is not zeroed: it follows actors made and gone, so clearing it while one is alive
// would leave it at -1 once that one goes.
void SdkRecords::ResetCounters() {
    counters.getLocalCar = 0;
    counters.getInput = 0;
    counters.hasFlip = 0;
    counters.isInFreeplay = 0;
    counters.isInCustomTraining = 0;
    counters.dataFolder = 0;
}

void SdkRecords::Called(hostsim::SdkCall call) {
    using hostsim::SdkCall;
    switch (call) {
        case SdkCall::GetLocalCar:
            ++counters.getLocalCar;
            return;
        case SdkCall::GetInput:
            ++counters.getInput;
            return;
        case SdkCall::HasFlip:
            ++counters.hasFlip;
            return;
        case SdkCall::IsInFreeplay:
            ++counters.isInFreeplay;
            return;
        case SdkCall::IsInCustomTraining:
            ++counters.isInCustomTraining;
            return;
        case SdkCall::DataFolder:
            ++counters.dataFolder;
            return;
        case SdkCall::ActorMade:
            ++counters.liveActors;
            return;
        case SdkCall::ActorGone:
            --counters.liveActors;
            return;
    }
}

void SdkRecords::PictureLoaded(const hostsim::PictureLoad& load) {
    // With Keeps() false nothing is stored and the list does not grow; the counters in Called()
    // run regardless.
    if (Keeps()) {
        const std::lock_guard lock(mutex_);
        pictureLoads_.push_back(load);
    }
}

void SdkRecords::Released(const std::string& what) {
    if (Keeps()) {
        const std::lock_guard lock(mutex_);
        releases_.push_back(what);
    }
}

void SdkRecords::GameReset() {
    ResetCounters();
    // One hold of the lock clears both lists, so a load or release reported from another thread
    // lands either before the clear and goes, or after it and stays.
    const std::lock_guard lock(mutex_);
    pictureLoads_.clear();
    releases_.clear();
}

// The copy is made under the lock, so the caller can walk it while further loads are being
// recorded.
std::vector<hostsim::PictureLoad> SdkRecords::PictureLoads() const {
    const std::lock_guard lock(mutex_);
    return pictureLoads_;
}

std::vector<std::string> SdkRecords::Releases() const {
    const std::lock_guard lock(mutex_);
    return releases_;
}

std::string ModulePath() {
    return HOSTSIM_DEFAULT_MODULE;
}

std::string FixturePath(const std::string& name) {
    return std::string(TEST_FIXTURE_DIR) + "/" + name + ".so";
}

// The cast is not checked at run time: the module must hold an InputCompass, or using the result
// is undefined behaviour.
InputCompass& PluginOf(hostsim::LoadedModule& module) {
    // The host's share points at the BakkesModPlugin base, the first base of InputCompass.
    return static_cast<InputCompass&>(module.Plugin());
}

bool SameInput(const ControllerInput& a, const ControllerInput& b) {
    // Comparing bits is stricter than == for zeros, as 0.0f and -0.0f differ, and looser for NaN,
    // which equals itself when the bits match.
    const auto bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
    return bits(a.Throttle) == bits(b.Throttle) && bits(a.Steer) == bits(b.Steer) &&
           bits(a.Pitch) == bits(b.Pitch) && bits(a.Yaw) == bits(b.Yaw) &&
           bits(a.Roll) == bits(b.Roll) && bits(a.DodgeForward) == bits(b.DodgeForward) &&
           bits(a.DodgeStrafe) == bits(b.DodgeStrafe) && a.Handbrake == b.Handbrake &&
           a.Jump == b.Jump && a.ActivateBoost == b.ActivateBoost &&
           a.HoldingBoost == b.HoldingBoost && a.Jumped == b.Jumped;
}

ImGuiContext* MakeBareContext() {
    ImGuiContext* context = ImGui::CreateContext();
    // CreateContext makes the new context current only when there was none, so it is set
    // explicitly. It stays current afterwards, and the caller has to destroy it.
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 600);
    // Without a file name ImGui neither reads nor writes its settings file, so no window layout
    // carries over between tests.
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Asking for the pixels builds the font atlas, which has to exist before a frame can start.
    // The pixels belong to the atlas and are not freed here.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    return context;
}

// Returns the position the text was drawn at, or nothing if it is absent, has only spaces or needs
// a glyph the font lacks. Characters are looked up one byte at a time, so the text must be ASCII.
// A run inside a longer text matches too, and more than one match fails the test.
std::optional<ImVec2> FindText(const hostsim::DumpedWindow& window, const ImFont& font,
                               std::string_view text) {
    std::vector<const ImFontGlyph*> glyphs;
    for (const char c : text) {
        // ImGui emits no quad for a space, so expecting one would break the match.
        if (c == ' ') {
            continue;
        }
        const ImFontGlyph* glyph = font.FindGlyphNoFallback(static_cast<ImWchar>(c));
        if (glyph == nullptr) {
            ADD_FAILURE() << "the font has no glyph for '" << c << "'";
            return std::nullopt;
        }
        glyphs.push_back(glyph);
    }
    if (glyphs.empty()) {
        return std::nullopt;
    }
    // A glyph's quad is four vertices in draw order, its atlas rectangle's corners clockwise
    // from the top left, placed at the text's position plus the glyph's offset.
    const auto isGlyph = [](const ImDrawVert* quad, const ImFontGlyph& glyph) {
        const auto at = [](const ImDrawVert& vertex, float u, float v) {
            // Exact comparison works because ImGui copies the glyph's atlas coordinates into the
            // vertices unchanged.
            return vertex.uv.x == u && vertex.uv.y == v;
        };
        return at(quad[0], glyph.U0, glyph.V0) && at(quad[1], glyph.U1, glyph.V0) &&
               at(quad[2], glyph.U1, glyph.V1) && at(quad[3], glyph.U0, glyph.V1);
    };
    std::vector<ImVec2> found;
    const std::size_t span = glyphs.size() * 4;
    for (const hostsim::DumpedDraw& draw : window.draws) {
        if (draw.textureName != "font" || draw.vertices.size() < span) {
            continue;
        }
        // The start moves one vertex at a time, since other shapes sharing the font texture can
        // shift the text off a multiple of four. For four glyphs the span is 16, so a draw of 20
        // vertices is tried at starts 0 to 4.
        for (std::size_t i = 0; i + span <= draw.vertices.size(); ++i) {
            const ImDrawVert* first = &draw.vertices[i];
            // Taking off the first glyph's offset gives the text's own position; this holds for
            // text drawn at the font's own size.
            const ImVec2 origin(first->pos.x - glyphs[0]->X0, first->pos.y - glyphs[0]->Y0);
            bool whole = true;
            for (std::size_t k = 0; k < glyphs.size() && whole; ++k) {
                const ImDrawVert* quad = first + 4 * k;
                // Each glyph must give the same text top, which keeps the match on one line.
                // Horizontal gaps are not compared.
                whole = isGlyph(quad, *glyphs[k]) && quad->pos.y - glyphs[k]->Y0 == origin.y;
            }
            if (whole) {
                found.push_back(origin);
            }
        }
    }
    EXPECT_LE(found.size(), 1u) << "\"" << text << "\" is drawn in " << found.size() << " places";
    return found.empty() ? std::nullopt : std::optional<ImVec2>(found.front());
}

// Gives a point in the labelled control's row, with fraction running from its left edge at 0
// towards its right at 1. If the page or label is missing, the test fails and the result is (0,
// 0).
ImVec2 SettingsPoint(const hostsim::Host& host, const char* label, float fraction) {
    const hostsim::DumpedFrame frame = hostsim::CaptureFrame(host);
    const hostsim::DumpedWindow* dumped = hostsim::FindWindow(frame, hostsim::kSettingsWindowName);
    // The window lookup, font and style below all read the current context, so the host's must be
    // current first.
    const hostsim::ImGuiContextScope current(host.Context());
    const ImGuiWindow* page = ImGui::FindWindowByName(hostsim::kSettingsWindowName);
    EXPECT_TRUE(page != nullptr && dumped != nullptr) << "the settings page was not drawn";
    if (page == nullptr || dumped == nullptr) {
        return ImVec2(0.0f, 0.0f);
    }
    const std::optional<ImVec2> text = FindText(*dumped, *ImGui::GetFont(), label);
    EXPECT_TRUE(text.has_value()) << "no control labelled \"" << label << "\" on the page";
    if (!text) {
        return ImVec2(0.0f, 0.0f);
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const float left = page->DC.CursorStartPos.x;
    // A label within one frame padding of the content's left edge sits inside its control, as on a
    // button; otherwise it follows the control. With left 8 and both spacings 4, a label at x 208
    // gives a width of 208 - 4 - 8 = 196, and fraction 0.5 lands at 8 + 98 + 2 = 108.
    const bool inside = text->x - left <= style.FramePadding.x;
    const float width = inside ? ImGui::CalcTextSize(label).x + style.FramePadding.x * 2.0f
                               : text->x - style.ItemInnerSpacing.x - left;
    // The label stands a frame padding below its control's top, so its middle is the row's.
    return ImVec2(left + width * fraction + 2.0f, text->y + ImGui::GetFontSize() / 2.0f);
}

// ImGui's buttons act on release, so press and release each need a frame of their own. Ctrl is
// held through both.
void Click(hostsim::Host& host, ImVec2 at, const std::function<void()>& frame, bool ctrl) {
    host.Input().mouseX = at.x;
    host.Input().mouseY = at.y;
    host.Input().ctrl = ctrl;
    host.Input().mouseDown = true;
    frame();
    host.Input().mouseDown = false;
    frame();
    host.Input().ctrl = false;
}

ArrowPose PoseOf(const std::vector<ImDrawVert>& quad) {
    ArrowPose pose;
    if (quad.size() != 4) {
        ADD_FAILURE() << "an arrow quad has 4 vertices, not " << quad.size();
        pose.finite = false;
        return pose;
    }
    for (const ImDrawVert& vertex : quad) {
        pose.finite = pose.finite && std::isfinite(vertex.pos.x) && std::isfinite(vertex.pos.y);
    }
    pose.centreX = (quad[0].pos.x + quad[1].pos.x + quad[2].pos.x + quad[3].pos.x) / 4.0f;
    pose.centreY = (quad[0].pos.y + quad[1].pos.y + quad[2].pos.y + quad[3].pos.y) / 4.0f;
    // The tip is the middle of the edge between the first two vertices, relative to the centre.
    // Corners (10,0), (20,0), (20,40), (10,40) give centre (15,20) and tip (0,-20).
    pose.tipX = (quad[0].pos.x + quad[1].pos.x) / 2.0f - pose.centreX;
    pose.tipY = (quad[0].pos.y + quad[1].pos.y) / 2.0f - pose.centreY;
    return pose;
}

hostsim::Trace TraceOf(const std::string& text, const std::string& file) {
    hostsim::Trace trace;
    hostsim::TraceError error;
    std::istringstream in(text);
    // A parse error fails the test without stopping it, and the caller still receives the trace as
    // it then stands.
    EXPECT_TRUE(Take(hostsim::ParseTrace(in, file), trace, error)) << error.Format();
    return trace;
}

hostsim::LoadedModule* LoadWithSettingsShown(hostsim::Host& host) {
    hostsim::SimGame::Get().ResetGame();
    // Set after the reset, which would drop it, and before the module loads.
    hostsim::SimGame::Get().Runtime().SetDataFolder(TEST_DATA_DIR);
    host.SetStatusShown(false);
    host.SetSettingsShown(true);
    const hostsim::Result<hostsim::LoadedModule*> loaded = host.Load(ModulePath());
    EXPECT_TRUE(loaded) << loaded.Why();
    return loaded ? loaded.Value() : nullptr;
}

void HostFixture::SetUp() {
    hostsim::SimGame::Get().ResetGame();
    hostsim::SimGame::Get().Runtime().SetDataFolder(TEST_DATA_DIR);
    host = std::make_unique<hostsim::Host>(testsupport::Parts());
    host->SetStatusShown(false);
    loop = hostsim::MakeInlineGameLoop(*host);
    const hostsim::Result<hostsim::LoadedModule*> loaded = host->Load(ModulePath());
    // On failure GoogleTest skips the test body but still runs TearDown.
    ASSERT_TRUE(loaded) << loaded.Why();
    module = loaded.Value();
}

void HostFixture::TearDown() {
    // Stopping a game thread waits for its tick, and the unload for the plugin's destructor, which
    // waits for any callback still inside its liveness token.
    const GiveUpAfter guard(kStepBound, "the game thread to stop and the module to unload");
    // The loop was made over *host, so it has to go first.
    loop.reset();
    host.reset();
    hostsim::SimGame::Get().ResetGame();
}

// A failed ASSERT leaves only this function; the calling test carries on unless it checks for a
// fatal failure.
void HostFixture::OpenOverlay() {
    ASSERT_TRUE(host->RunCommand("togglemenu InputCompass"));
    ASSERT_TRUE(Plugin().windowOpen);
}

// A file that cannot be opened reads as an empty string, not an error.
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the function returns. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(hostsim::platform::PathToUtf8(entry.path().filename()));
    }
    // Directory iteration has no set order, so sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

void ExpectRefusals(const std::vector<Refusal>& rows,
                    const std::function<ShellRun(const std::string& args)>& run,
                    const std::function<void()>& nothingWritten) {
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.name);
        const ShellRun refused = run(row.args);
        EXPECT_EQ(refused.status, row.status) << refused.err;
        EXPECT_NE(refused.err.find(row.message), std::string::npos) << "says why: " << refused.err;
        // Checked after each row, within its trace, so a stray file is reported against the
        // command that left it.
        nothingWritten();
    }
}

// Prefix "a", process 42 and test S/T.U/0 give "a-42-S_T.U_0"; the process id keeps binaries
// running side by side apart. A second call with the same prefix in one test empties the first
// call's folder.
std::filesystem::path FreshTestDir(const std::string& prefix) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = prefix + "-" + std::to_string(hostsim::platform::ProcessId());
    if (test != nullptr) {
        name += std::string("-") + test->test_suite_name() + "." + test->name();
    }
    // One path component: a parameterised test's name has slashes.
    std::replace(name.begin(), name.end(), '/', '_');
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

TestDir::~TestDir() {
    std::error_code ignored;
    // The error_code form is used because an exception leaving a destructor would end the program.
    std::filesystem::remove_all(path_, ignored);
}

void PressSettingsButton(hostsim::Host& host, const std::function<void()>& frame) {
    Click(host, SettingsPoint(host, settings::kButton), frame);
}

}  // namespace testsupport
