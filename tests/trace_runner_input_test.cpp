// The trace runner's input commands: what Dear ImGui sees at each frame, held keys, Ctrl, the
// pointer and its button, and how many frames each command runs.

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/ImGuiContextScope.h"
#include "support/TestSupport.h"
#include "trace/Trace.h"
#include "trace/TraceRunner.h"

namespace {

// Dear ImGui's input at one frame: the keys down (by io.KeysDown index), Ctrl, the left button
// and the pointer.
std::string DescribeInput(const ImGuiIO& io) {
    // The result is one line of text, so a failed comparison prints the whole input state of a
    // frame. With nothing down and the pointer at the origin it reads "keys ctrl 0 button 0 at
    // 0,0".
    std::ostringstream out;
    out << "keys";
    // Keys come out by rising index, not in the order pressed: with a held and Enter pressed after
    // it, the expected line still names Enter first.
    for (int key = 0; key < IM_ARRAYSIZE(io.KeysDown); ++key) {
        if (io.KeysDown[key]) {
            out << " " << key;
        }
    }
    // The flags print as 0 or 1 and whole coordinates without a decimal point, so "mouse 3 4"
    // shows as "at 3,4".
    out << " ctrl " << io.KeyCtrl << " button " << io.MouseDown[0] << " at " << io.MousePos.x << ","
        << io.MousePos.y;
    return out.str();
}

// Plays the trace on a new host and returns one description for each frame drawn, collected by the
// hook while the runner works through the commands.
std::vector<std::string> PlayFrames(const std::string& text) {
    const hostsim::Trace trace = testsupport::TraceOf(text, "held.trace");
    hostsim::Host host(testsupport::Parts());
    std::vector<std::string> frames;
    hostsim::TraceRunHooks hooks;
    // The hook holds references to the host and the list, so both must outlive the run.
    hooks.frameDrawn = [&] {
        // GetIO reads whichever context is current, so the host's own is made current for the
        // length of the hook.
        const hostsim::ImGuiContextScope current(host.Context());
        frames.push_back(DescribeInput(ImGui::GetIO()));
    };
    hostsim::TraceRunner runner(host, {testsupport::ModulePath(), false, 120.0}, hooks);
    const auto run = runner.Run(trace);
    // An EXPECT, since gtest's ASSERT cannot be used in a function that returns a value; after a
    // failed run the modules are still unloaded and the frames drawn until then returned.
    EXPECT_TRUE(run) << run.Why().message;
    host.UnloadAll();
    EXPECT_EQ(static_cast<long>(frames.size()), hostsim::CountFrames(trace))
        << "CountFrames disagrees with the frames the run drew";
    return frames;
}

TEST(TraceRunnerInput, HeldKeysCtrlAndTheButtonLastUntilLetGo) {
    const std::string a = std::to_string('A');
    const std::string b = std::to_string('B');
    const std::string enter = std::to_string(ImGuiKey_Enter);
    struct Case {
        const char* what;
        std::string trace;
        // Compared as a whole list, so a frame too many or too few fails just as a wrong one does.
        std::vector<std::string> frames;
    };
    // A key press or a click draws two frames, down and then up. In "key b ctrl" Ctrl still reads
    // 1 on the second and 0 only on the frame after; the keyup ctrl before it draws nothing, so
    // that release is not seen.
    const Case cases[] = {
        {"a held key runs no frame and stays down until keyup",
         "keydown a\nframes 2\nkeyup a\nframes 1\n",
         {"keys " + a + " ctrl 0 button 0 at 0,0", "keys " + a + " ctrl 0 button 0 at 0,0",
          "keys ctrl 0 button 0 at 0,0"}},
        {"keys go down and up together, and twice down is once",
         "keydown a\nkeydown b\nkeydown a\nframes 1\nkeyup a\nframes 1\nkeyup b\nframes 1\n",
         {"keys " + a + " " + b + " ctrl 0 button 0 at 0,0",
          "keys " + b + " ctrl 0 button 0 at 0,0", "keys ctrl 0 button 0 at 0,0"}},
        {"down and up between two frames is never seen",
         "keydown a\nkeyup a\nframes 1\n",
         {"keys ctrl 0 button 0 at 0,0"}},
        {"ctrl stays held through a key press and a keyup without ctrl",
         "keydown a ctrl\nframes 1\nkey enter\nkeyup a\nframes 1\nkeyup ctrl\nframes 1\n",
         {"keys " + a + " ctrl 1 button 0 at 0,0",
          "keys " + enter + " " + a + " ctrl 1 button 0 at 0,0",
          "keys " + a + " ctrl 1 button 0 at 0,0", "keys ctrl 1 button 0 at 0,0",
          "keys ctrl 0 button 0 at 0,0"}},
        {"keydown ctrl, then keydown of a key without it, keeps Ctrl down",
         "keydown ctrl\nkeydown a\nframes 1\nkeyup ctrl\nframes 1\n",
         {"keys " + a + " ctrl 1 button 0 at 0,0", "keys " + a + " ctrl 0 button 0 at 0,0"}},
        {"a key already held stays held after a key press of it",
         "keydown a\nkey a\nframes 1\n",
         {"keys " + a + " ctrl 0 button 0 at 0,0", "keys " + a + " ctrl 0 button 0 at 0,0",
          "keys " + a + " ctrl 0 button 0 at 0,0"}},
        {"a click keeps the held ctrl, and key ctrl gives it back after",
         "keydown ctrl\nclick 5 6\nkeyup ctrl\nkey b ctrl\nframes 1\n",
         {"keys ctrl 1 button 1 at 5,6", "keys ctrl 1 button 0 at 5,6",
          "keys " + b + " ctrl 1 button 0 at 5,6", "keys ctrl 1 button 0 at 5,6",
          "keys ctrl 0 button 0 at 5,6"}},
        {"the pointer and its button hold across frames",
         "mouse 3 4\npress ctrl\nframes 2\nmouse 7 8\nrelease\nframes 1\n",
         {"keys ctrl 1 button 1 at 3,4", "keys ctrl 1 button 1 at 3,4",
          "keys ctrl 0 button 0 at 7,8"}},
        {"letgo lets every held key, Ctrl and the button go at once, the pointer stays",
         "keydown a\nkeydown b\nmouse 3 4\npress ctrl\nframes 1\nletgo\nframes 1\nkeydown a\n"
         "frames 1\n",
         {"keys " + a + " " + b + " ctrl 1 button 1 at 3,4", "keys ctrl 0 button 0 at 3,4",
          "keys " + a + " ctrl 0 button 0 at 3,4"}},
        {"the screen size runs nothing",
         "screen 640x480\nframes 1\n",
         {"keys ctrl 0 button 0 at 0,0"}},
    };
    for (const Case& c : cases) {
        // Names the case for the checks inside PlayFrames too, which do not print it themselves.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlayFrames(c.trace), c.frames) << c.what;
    }
}

}  // namespace
