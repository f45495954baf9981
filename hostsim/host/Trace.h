// Trace files: a scripted session for the stand-in host, one command per line. This is the reader
// only; it checks every line up front, so a trace with a bad line is refused as a whole and nothing
// of it runs.
//
// The format (text, UTF-8):
//
//   # a comment; '#' starts one anywhere on a line, except inside the quoted string of `text`
//   mode freeplay|training|match
//   car present|absent|null
//   flip yes|no
//   stick V H                  the left stick: Pitch (vertical) and Yaw (horizontal) of the input;
//                              the other fields stay as they are
//   input F0 F1 F2 F3 F4 F5 F6 BITS
//                              the whole input: Throttle, Steer, Pitch, Yaw, Roll, DodgeForward,
//                              DodgeStrafe, then the button word in hex (0x optional, 1..8 digits)
//   console TEXT               a console line as a user would type it (the rest of the line)
//   settings show|hide         the plugin-settings page
//   mouse X Y                  move the pointer
//   press [ctrl]               left button down (with Ctrl held, or not)
//   release                    left button up
//   click X Y [ctrl]           move, press and release
//   key NAME [ctrl]            a key press: enter, escape, tab, backspace, delete, left, right,
//                              up, down, a..z, 0..9, period, minus
//   text "TEXT"                typed characters; \" and \\ are the only escapes
//   frames N                   run N frames, 1 <= N <= 10,000,000
//   snapshot NAME              NAME of [A-Za-z0-9._-], 1..100 characters, not "." or ".."
//   reload                     unload the plugin module and load it again
//
// Tokens are separated by spaces or tabs; blank lines are skipped; a CR before the line end is
// ignored. Words are lower case.
//
// Numbers are decimal floats that must parse completely ("1", "-0.5", "2.5e-3", an optional
// leading '+'). On purpose, since traces exist to feed the plugin hard inputs, "nan", "inf" and
// "infinity" (any case, optionally signed, as std::from_chars reads them) are accepted too, and so
// are subnormal values. A number too large for a float, or so small that it would round to zero,
// is an error rather than quietly becoming infinity or zero.
#pragma once

#include <filesystem>
#include <istream>
#include <string>
#include <vector>

#include "../sdk/SimGame.h"
#include "bakkesmod/wrappers/ControllerInput.h"

namespace hostsim {

// Frames a single `frames` command may ask for.
inline constexpr long kMaxTraceFrames = 10'000'000;
// Longest snapshot name.
inline constexpr std::size_t kMaxSnapshotName = 100;

struct TraceCommand {
    enum class Kind {
        Mode,
        Car,
        Flip,
        Stick,
        Input,
        Console,
        Settings,
        Mouse,
        Press,
        Release,
        Click,
        Key,
        Text,
        Frames,
        Snapshot,
        Reload
    };
    Kind kind = Kind::Reload;
    int line = 0;                              // 1-based source line
    GameMode mode{};                           // Mode
    CarPresence car{};                         // Car
    bool flag = false;                         // Flip (yes), Settings (show)
    float vertical = 0.0f, horizontal = 0.0f;  // Stick
    ControllerInput input{};                   // Input
    std::string text{};  // Console command, Text (valid UTF-8), Snapshot name, Key name
    int keyIndex = -1;   // Key: the io.KeysDown index of the name (Keys.h)
    float x = 0.0f;      // Mouse, Click
    float y = 0.0f;      // Mouse, Click
    bool ctrl = false;   // Press, Click, Key
    long frames = 0;     // Frames
};

// The command word of a kind ("stick", "frames", ...).
const char* ToString(TraceCommand::Kind kind);

struct TraceError {
    std::string file;
    int line = 0;  // 0: the file as a whole (it could not be read)
    std::string message;
    // "file:line: message", or "file: message" for line 0.
    std::string Format() const;
};

struct Trace {
    std::string file;
    std::vector<TraceCommand> commands;
};

// Reads a whole trace. `fileName` is only used in messages and copied to out.file. On the first bad
// line returns false, fills `error` and leaves out.commands empty.
bool ParseTrace(std::istream& in, const std::string& fileName, Trace& out, TraceError& error);

// ParseTrace on a file; the name in messages is the path as given. A file that cannot be read is
// an error on line 0: "FILE: cannot read: <reason>".
bool LoadTraceFile(const std::filesystem::path& path, Trace& out, TraceError& error);

}  // namespace hostsim
