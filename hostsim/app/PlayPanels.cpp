// The key help and the console line of `hostsim play`.
#include "PlayPanels.h"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "backends/PlayWindow.h"

namespace hostsim::play {

// Draws the key help and a console line with ImGui, and passes typed commands out instead of
// running them. DrawConsole stores an entered line in pendingCommand_; after the frame the caller
// fetches it with TakeCommand, runs it and reports through CommandRan, whose text the next console
// draw shows. Draw has to be called inside an ImGui frame.
void PlayPanels::ToggleHelp() {
    helpShown_ = !helpShown_;
    log_.Line(helpShown_ ? "help shown" : "help hidden");
}

bool PlayPanels::SetConsoleOpen(bool open) {
    if (open == consoleOpen_) {
        return false;
    }
    consoleOpen_ = open;
    consoleFocus_ = open;
    // DrawConsole refreshes this flag but does not run while the console is closed, so a stale
    // true would keep claiming the keyboard.
    consoleActive_ = false;
    consoleLine_.fill('\0');
    log_.Line(open ? "console open" : "console closed");
    return true;
}

void PlayPanels::Draw(const std::deque<std::string>& reports, const std::string& padName) {
    if (helpShown_) {
        DrawHelp(padName);
    }
    if (consoleOpen_) {
        DrawConsole(reports);
    }
}

std::string PlayPanels::TakeCommand() {
    return std::exchange(pendingCommand_, {});
}

void PlayPanels::CommandRan(const std::string& line, bool ok) {
    lastCommandResult_ = (ok ? "ran: " : "failed: ") + line;
}

void PlayPanels::DrawHelp(const std::string& padName) {
    const ImGuiIO& io = ImGui::GetIO();
    // The pivot (1, 1) pins the bottom right corner, so the window grows up and left; on a
    // 1280x720 display that corner sits at (1272, 712).
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x - 8.0f, io.DisplaySize.y - 8.0f),
                            ImGuiCond_Always, ImVec2(1.0f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.6f);
    ImGui::Begin("Keys", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    ImGui::TextUnformatted(PlayKeyHelp());
    ImGui::Separator();
    ImGui::Text("Pad: %s", !padName.empty() ? padName.c_str() : "none (keyboard and mouse)");
    ImGui::TextUnformatted("F1 hides this help.");
    ImGui::End();
}

void PlayPanels::DrawConsole(const std::deque<std::string>& reports) {
    const ImGuiIO& io = ImGui::GetIO();
    const float width = std::min(640.0f, io.DisplaySize.x - 16.0f);
    ImGui::SetNextWindowPos(ImVec2(8.0f, io.DisplaySize.y - 44.0f), ImGuiCond_Always,
                            ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.85f);
    ImGui::Begin(
        "Console", nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav);
    // The last few things the console reported, oldest first.
    const std::size_t shown = std::min<std::size_t>(reports.size(), 3);
    // With five reports this shows indices 2 to 4; with none, shown is 0 and the loop is skipped.
    for (std::size_t i = reports.size() - shown; i < reports.size(); ++i) {
        ImGui::TextDisabled("%s", reports[i].c_str());
    }
    if (!lastCommandResult_.empty()) {
        ImGui::TextUnformatted(lastCommandResult_.c_str());
    }
    ImGui::TextUnformatted(">");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1.0f);
    // Asked for once, since a request in every frame would pull the keyboard back from other
    // windows. It applies to the next item, so it must precede InputText.
    if (consoleFocus_) {
        ImGui::SetKeyboardFocusHere();
        consoleFocus_ = false;
    }
    if (ImGui::InputText("##line", consoleLine_.data(), consoleLine_.size(),
                         ImGuiInputTextFlags_EnterReturnsTrue)) {
        // Run after the frame, not in the middle of the windows it may open or close.
        pendingCommand_ = consoleLine_.data();
        consoleLine_.fill('\0');
        consoleFocus_ = true;
    }
    // Refers to the last item submitted, so it has to follow InputText directly.
    consoleActive_ = ImGui::IsItemActive();
    ImGui::End();
}

}  // namespace hostsim::play
