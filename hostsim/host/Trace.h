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
//   keydown NAME [ctrl]        a key goes down and stays down (any key the host names, or ctrl)
//   keyup NAME [ctrl]          a key held by keydown goes up (and Ctrl too, with ctrl)
//   text "TEXT"                typed characters; \" and \\ are the only escapes
//   frames N                   run N frames, 1 <= N <= 10,000,000
//   snapshot NAME              NAME of [A-Za-z0-9._-], 1..100 characters, not "." or "..", not
//                              "sheet" (the contact sheet's), each name once; not between a
//                              `reload` and the next frame (no frame of the new module to show)
//   reload                     unload the plugin module and load it again
//   screen WxH                 the screen size the trace was made for; only as the first command
//                              (ParseScreenSize: 64..8192 a side, x or X, as --size takes)
//
// Tokens are separated by spaces or tabs; blank lines are skipped; a CR before the line end is
// ignored; a UTF-8 byte-order mark at the start of the file is skipped. A line holds at most
// kMaxTraceLine bytes. Words are lower case.
//
// Numbers are decimal floats that must parse completely ("1", "-0.5", "2.5e-3", an optional
// leading '+'). On purpose, since traces exist to feed the plugin hard inputs, "nan", "inf" and
// "infinity" (any case, optionally signed, as std::from_chars reads them) are accepted too, and so
// are subnormal values. A number too large for a float, or so small that it would round to zero,
// is an error rather than quietly becoming infinity or zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <istream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "../sdk/SimGame.h"
#include "Result.h"
#include "ScreenSize.h"
#include "bakkesmod/wrappers/ControllerInput.h"

namespace hostsim {

// Frames a single `frames` command may ask for.
inline constexpr long kMaxTraceFrames = 10'000'000;
// Longest snapshot name.
inline constexpr std::size_t kMaxSnapshotName = 100;
// Longest line, in bytes (the line end not counted).
inline constexpr std::size_t kMaxTraceLine = 1024 * 1024;
// The snapshot name the contact sheet takes.
inline constexpr const char* kSheetName = "sheet";

struct TraceCommand {
    enum class Kind : std::uint8_t {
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
        Reload,
        KeyDown,
        KeyUp,
        Screen
    };
    Kind kind = Kind::Reload;
    int line = 0;                              // 1-based source line
    GameMode mode{};                           // Mode
    CarPresence car{};                         // Car
    bool flag = false;                         // Flip (yes), Settings (show)
    float vertical = 0.0f, horizontal = 0.0f;  // Stick
    ControllerInput input{};                   // Input
    std::string text{};  // Console command, Text (valid UTF-8), Snapshot name, key name
    int keyIndex = -1;   // Key, KeyDown, KeyUp: the io.KeysDown index (Keys.h); -1 for ctrl
    float x = 0.0f;      // Mouse, Click
    float y = 0.0f;      // Mouse, Click
    bool ctrl = false;   // Press, Click, Key, KeyDown, KeyUp
    long frames = 0;     // Frames
    int width = 0;       // Screen
    int height = 0;      // Screen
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

// The commands of a trace, packed so that a long trace stays small: 24 bytes a command, plus the
// bytes of its text for the commands that carry one and 32 for an `input` record. Commands are
// read back by value.
class TraceCommands {
public:
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = TraceCommand;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = TraceCommand;

        Iterator(const TraceCommands* list, std::size_t index) : list_(list), index_(index) {}
        TraceCommand operator*() const { return (*list_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

    private:
        const TraceCommands* list_;
        std::size_t index_;
    };

    std::size_t size() const { return packed_.size(); }
    bool empty() const { return packed_.empty(); }
    TraceCommand operator[](std::size_t index) const;
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size()); }

    // Returns false (and keeps nothing) when the texts of the trace pass 4 GiB.
    bool push_back(const TraceCommand& command);
    void emplace_back() { push_back(TraceCommand{}); }
    void clear();

private:
    struct Packed {
        TraceCommand::Kind kind;
        std::uint8_t choice;  // mode or car
        std::uint8_t bits;    // flag, ctrl
        std::int8_t key;      // keyIndex
        std::int32_t line;
        float a;             // vertical or x
        float b;             // horizontal or y
        std::uint32_t ref;   // text offset, input index, frame count or screen width
        std::uint32_t size;  // text length or screen height
    };
    static_assert(sizeof(Packed) == 24);

    // A deque grows without copying what it holds, so a long trace never needs twice its size.
    std::deque<Packed> packed_;
    std::string text_;
    std::deque<ControllerInput> inputs_;
};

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
