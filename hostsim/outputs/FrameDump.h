// A drawn frame as data: the windows of the host's context in draw order, each with its draw
// commands reduced to the vertices they use. Tests read frames this way, and `hostsim render
// --dump` writes them as one JSON line per frame.
#pragma once

#include <imgui.h>

#include <ostream>
#include <string>
#include <vector>

namespace hostsim {

class Host;

struct DumpedDraw {
    // Null for a draw with no texture (written as 0).
    ImTextureID texture = nullptr;
    // "font", a picture's base file name, or empty for any other texture (null included).
    std::string textureName;
    ImVec4 clip;
    // The vertices the command's indices use, in first-use order; indices renumbered into them.
    std::vector<ImDrawVert> vertices;
    std::vector<unsigned> indices;
};

struct DumpedWindow {
    std::string name;
    ImVec2 pos;
    ImVec2 size;
    std::vector<DumpedDraw> draws;
};

struct DumpedFrame {
    long frame = 0;
    std::vector<DumpedWindow> windows;
    std::vector<std::string> commands;
};

// The host's last drawn frame. Draw lists that belong to no window (the backdrop) are left out.
DumpedFrame CaptureFrame(const Host& host);

// Whether the host's last drawn frame shows each window begun in it whole. Dear ImGui keeps a
// window out of the frame it first appears in when it must measure itself first (an auto-sized
// window, such as the host's status line, is hidden until its second frame), and draws no resize
// grip on a window's first frame; either makes this false, as does a window hidden for any other
// reason (a tooltip measuring itself).
bool ShowsEveryWindowWhole(const Host& host);

// The first window of `frame` named `name`, or null.
const DumpedWindow* FindWindow(const DumpedFrame& frame, const std::string& name);

// One line of JSON, no trailing newline: {"frame": N, "windows": [...], "commands": [...]}.
// Floats keep every digit they have; NaN and infinity are written as null.
void WriteFrameJson(std::ostream& out, const DumpedFrame& frame);

}  // namespace hostsim
