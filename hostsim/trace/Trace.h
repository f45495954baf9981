// Trace files: a scripted session for the stand-in host, one command per line. This is the reader
// and the writer: it checks every line up front, so a trace with a bad line is refused as a whole
// and nothing of it runs, and it writes each command back as a line that reads as the same command.
// The format is the reference's, and only there: docs/hostsim.md, "The trace format".
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <istream>
#include <span>
#include <string>
#include <variant>

#include "bakkesmod/wrappers/wrapperstructs.h"
#include "host/InputState.h"
#include "platform/Result.h"
#include "pluginsdk/GameStateStore.h"
#include "text/ScreenSize.h"

namespace hostsim {

// Frames a single `frames` command may ask for.
inline constexpr long kMaxTraceFrames = 10'000'000;
// Longest snapshot name.
inline constexpr std::size_t kMaxSnapshotName = 100;
// Longest line, in bytes (the line end not counted).
inline constexpr std::size_t kMaxTraceLine = 1024 * 1024;
// The snapshot name the contact sheet takes.
inline constexpr const char* kSheetName = "sheet";

// The commands, one struct each, holding what the line says. The game's own changes (SetMode,
// SetCar, SetFlip, SetStick, SetInput) are the `mode`, `car`, `flip`, `stick` and `input`
// commands. A command that only changes what Dear ImGui is shown has Apply, which makes that
// change; the others are played by TraceRunner. Floats compare bit for bit (SameBits).
namespace cmd {
struct Console {
    std::string line;  // valid UTF-8, trimmed, no '#'
    bool operator==(const Console&) const = default;
};
struct Settings {
    bool shown = false;
    bool operator==(const Settings&) const = default;
};
struct Mouse {
    float x = 0.0f;
    float y = 0.0f;
    void Apply(InputState& input) const;
    bool operator==(const Mouse& other) const;
};
struct Press {
    bool ctrl = false;
    void Apply(InputState& input) const;
    bool operator==(const Press&) const = default;
};
struct Release {
    void Apply(InputState& input) const;
    bool operator==(const Release&) const = default;
};
struct Click {
    float x = 0.0f;
    float y = 0.0f;
    bool ctrl = false;
    bool operator==(const Click& other) const;
};
// `key`, `keydown` and `keyup`: `index` is the key's io.KeysDown index (Keys.h); for `keydown
// ctrl` and `keyup ctrl` it is -1 and `ctrl` is set.
struct Key {
    int index = -1;
    bool ctrl = false;
    bool operator==(const Key&) const = default;
};
struct KeyDown {
    int index = -1;
    bool ctrl = false;
    void Apply(InputState& input) const;
    bool operator==(const KeyDown&) const = default;
};
struct KeyUp {
    int index = -1;
    bool ctrl = false;
    void Apply(InputState& input) const;
    bool operator==(const KeyUp&) const = default;
};
// Every key, Ctrl and the button up at once, from the next frame on.
struct LetGo {
    void Apply(InputState& input) const;
    bool operator==(const LetGo&) const = default;
};
struct Text {
    std::string text;  // valid UTF-8, not empty
    void Apply(InputState& input) const;
    bool operator==(const Text&) const = default;
};
struct Frames {
    long count = 1;
    bool operator==(const Frames&) const = default;
};
struct Snapshot {
    std::string name;
    bool operator==(const Snapshot&) const = default;
};
struct Reload {
    bool operator==(const Reload&) const = default;
};
struct Screen {
    int width = 0;
    int height = 0;
    bool operator==(const Screen&) const = default;
};
}  // namespace cmd

// One command of a trace. Its order is the commands' one order (TraceCommandWords); the command
// table in Trace.cpp has one entry for each, in any order.
using TraceOp = std::variant<SetMode, SetCar, SetFlip, SetStick, SetInput, cmd::Console,
                             cmd::Settings, cmd::Mouse, cmd::Press, cmd::Release, cmd::Click,
                             cmd::Key, cmd::KeyDown, cmd::KeyUp, cmd::LetGo, cmd::Text, cmd::Frames,
                             cmd::Snapshot, cmd::Reload, cmd::Screen>;

struct TraceCommand {
    TraceOp op;
    int line = 0;  // 1-based source line
    bool operator==(const TraceCommand&) const = default;
};

// The command word ("stick", "frames", ...).
const char* CommandWord(const TraceOp& op);
// The words of every command, in TraceOp's order.
std::span<const char* const> TraceCommandWords();
// How many frames the command draws when played: N for `frames N`, two for `click` and `key`
// (one with the button or key down, one with it up again), none for the rest.
long FramesDrawn(const TraceOp& op);
// The command as a trace line, without the line end, that reads back as the same command: floats
// with nine significant digits (the same bits; a NaN keeps its sign, not its payload), words in
// their one spelling, the button word as eight hex digits.
std::string FormatTraceLine(const TraceOp& op);

struct TraceError {
    std::string file;
    int line = 0;  // 0: the file as a whole (it could not be read)
    std::string message;
    // "file:line: message", or "file: message" for line 0.
    std::string Format() const;
};

// The commands of a trace. A deque grows without copying what it holds, so a long trace never
// needs twice its size.
using TraceCommands = std::deque<TraceCommand>;

struct Trace {
    std::string file;
    TraceCommands commands;
    // The size its `screen` command names; 0 x 0 when it has none.
    int width = 0;
    int height = 0;
};

// Reads a whole trace; or the first bad line and why. `fileName` is only used in messages and
// becomes the trace's file.
Result<Trace, TraceError> ParseTrace(std::istream& in, const std::string& fileName);

// ParseTrace on a file; the name in messages is the path as given. A file that cannot be read is
// an error on line 0: "FILE: cannot read: <reason>".
Result<Trace, TraceError> LoadTraceFile(const std::filesystem::path& path);

}  // namespace hostsim
