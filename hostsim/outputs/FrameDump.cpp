// The frame dump: a drawn frame's windows and draws captured, and written as one JSON line.

#include "FrameDump.h"

#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "host/Host.h"
#include "host/ImGuiContextScope.h"

namespace hostsim {

namespace {

// Each source index gets its number at first use, so a shared vertex is stored once. Source
// indices 7, 8, 9, 7, 9, 10 give the vertices 7, 8, 9, 10 and the indices 0, 1, 2, 0, 2, 3, which
// makes the draw readable without the rest of its list.
DumpedDraw ReduceCommand(const ImDrawList& list, const ImDrawCmd& cmd) {
    DumpedDraw draw;
    draw.texture = cmd.TextureId;
    draw.clip = cmd.ClipRect;
    std::unordered_map<unsigned, unsigned> renumbered;
    draw.indices.reserve(cmd.ElemCount);
    for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        // IdxOffset picks where the command starts in the list's index buffer. The indices found
        // there count from VtxOffset, so it must be added to reach the right vertex in a list
        // whose commands use different offsets.
        const unsigned source = cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)];
        // The size is read before the push below, so a new entry's number is the position its
        // vertex is about to take. For an index already seen, emplace changes nothing and hands
        // back the earlier number.
        const auto [it, added] =
            renumbered.emplace(source, static_cast<unsigned>(draw.vertices.size()));
        if (added) {
            draw.vertices.push_back(list.VtxBuffer[static_cast<int>(source)]);
        }
        draw.indices.push_back(it->second);
    }
    return draw;
}

// Eight hex digits in the order red, green, blue, alpha, whatever order ImGui packs the channels
// in: IM_COL32(255, 128, 0, 255) gives "FF8000FF".
std::string Colour(ImU32 colour) {
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%02X%02X%02X%02X", (colour >> IM_COL32_R_SHIFT) & 0xFF,
                  (colour >> IM_COL32_G_SHIFT) & 0xFF, (colour >> IM_COL32_B_SHIFT) & 0xFF,
                  (colour >> IM_COL32_A_SHIFT) & 0xFF);
    return buffer;
}

}  // namespace

DumpedFrame CaptureFrame(const Host& host) {
    DumpedFrame frame;
    frame.frame = host.FrameNumber();
    // Copied before the draw data is looked at, so a frame without valid draw data still reports
    // its number and commands, with no windows.
    for (const SentCommand& command : host.FrameCommands()) {
        frame.commands.push_back(command.text);
    }
    const ImDrawData* data = host.DrawData();
    if (data == nullptr || !data->Valid) {
        return frame;
    }
    // ImGui::GetIO() reads the current context, so the host's must be current before its font
    // texture is asked for.
    const ImGuiContextScope current(host.Context());
    const ImTextureID font = ImGui::GetIO().Fonts->TexID;
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList& list = *data->CmdLists[i];
        const ImGuiWindow* window = host.WindowOf(&list);
        if (window == nullptr) {
            continue;
        }
        DumpedWindow dumped;
        dumped.name = window->Name;
        dumped.pos = window->Pos;
        dumped.size = window->Size;
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            // A callback or an empty command has no triangles to record, so a draw's position in
            // the dump can differ from its command's position in CmdBuffer.
            if (cmd.UserCallback != nullptr || cmd.ElemCount == 0) {
                continue;
            }
            DumpedDraw draw = ReduceCommand(list, cmd);
            draw.textureName = draw.texture == font ? std::string("font")
                                                    : host.Parts().textures.Name(draw.texture);
            dumped.draws.push_back(std::move(draw));
        }
        frame.windows.push_back(std::move(dumped));
    }
    return frame;
}

bool ShowsEveryWindowWhole(const Host& host) {
    // A window's Active, Hidden and Appearing describe the frame last drawn until the next one
    // starts.
    for (const ImGuiWindow* window : host.Context()->Windows) {
        // The context's list also keeps windows not begun in this frame; testing Active first
        // stops those from making the answer false.
        if (window->Active && (window->Hidden || window->Appearing)) {
            return false;
        }
    }
    return true;
}

// The result points into `frame.windows`, so it is valid only while `frame` lives and that vector
// is unchanged.
const DumpedWindow* FindWindow(const DumpedFrame& frame, const std::string& name) {
    for (const DumpedWindow& window : frame.windows) {
        if (window.name == name) {
            return &window;
        }
    }
    return nullptr;
}

void WriteFrameJson(std::ostream& out, const DumpedFrame& frame) {
    using Json = nlohmann::ordered_json;
    // A float widened to double prints every digit it has (and NaN or infinity as null).
    const auto number = [](float value) { return Json(static_cast<double>(value)); };
    // An explicit array, so that a frame with no windows is written as [] and not as null.
    Json windows = Json::array();
    for (const DumpedWindow& window : frame.windows) {
        Json draws = Json::array();
        for (const DumpedDraw& draw : window.draws) {
            Json vertices = Json::array();
            for (const ImDrawVert& vertex : draw.vertices) {
                // Five values in a fixed order: x, y, u, v, colour.
                vertices.push_back(
                    Json::array({number(vertex.pos.x), number(vertex.pos.y), number(vertex.uv.x),
                                 number(vertex.uv.y), Colour(vertex.col)}));
            }
            // A null texture (a picture the host gave no texture) is 0, any other unnamed one
            // null.
            const Json texture = draw.texture == nullptr    ? Json(0)
                                 : draw.textureName.empty() ? Json(nullptr)
                                                            : Json(draw.textureName);
            draws.push_back(Json{
                {"texture", texture},
                {"clip", Json::array({number(draw.clip.x), number(draw.clip.y), number(draw.clip.z),
                                      number(draw.clip.w)})},
                {"vertices", std::move(vertices)},
                {"indices", draw.indices},
            });
        }
        windows.push_back(Json{
            {"name", window.name},
            {"pos", Json::array({number(window.pos.x), number(window.pos.y)})},
            {"size", Json::array({number(window.size.x), number(window.size.y)})},
            {"draws", std::move(draws)},
        });
    }
    // ordered_json keeps the keys in the order given here. The indent of -1 below puts everything
    // on one line, and a newline inside a command's text is escaped, so a frame never spans two
    // lines.
    const Json line{
        {"frame", frame.frame}, {"windows", std::move(windows)}, {"commands", frame.commands}};
    // Invalid UTF-8 in a command is replaced rather than aborting the dump.
    out << line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace hostsim
