// The trace module: each line checked and turned into a command through the command table, the
// checks that span lines (snapshot names, snapshots after a reload, the screen line first), and
// each command written back as its line.

#include "Trace.h"

// [SECTION] Words, tokens, UTF-8 and numbers
// [SECTION] A line's arguments
// [SECTION] Each command's parser and text
// [SECTION] The command table
// [SECTION] What input commands do
// [SECTION] Reading a whole trace

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/Keys.h"
#include "platform/Platform.h"
#include "text/ScreenSize.h"
#include "text/Trim.h"
#include "text/Utf8.h"
#include "text/WholeNumber.h"

namespace hostsim {

//-----------------------------------------------------------------------------
// [SECTION] Words, tokens, UTF-8 and numbers
//-----------------------------------------------------------------------------
namespace {

template <typename T>
struct Choice {
    const char* word;
    T value;
};

constexpr Choice<GameMode> kModes[] = {
    {"freeplay", GameMode::Freeplay}, {"training", GameMode::Training}, {"match", GameMode::Match}};
constexpr Choice<CarPresence> kCars[] = {{"present", CarPresence::Present},
                                         {"absent", CarPresence::Absent},
                                         {"null", CarPresence::Null}};
constexpr Choice<bool> kYesNo[] = {{"yes", true}, {"no", false}};
constexpr Choice<bool> kShowHide[] = {{"show", true}, {"hide", false}};

// The seven floats of the input record, in memory order, for `input` messages.
constexpr const char* kInputFieldNames[] = {"Throttle", "Steer",        "Pitch",      "Yaw",
                                            "Roll",     "DodgeForward", "DodgeStrafe"};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Everything before the first '#'.
std::string_view StripComment(std::string_view text) {
    const auto hash = text.find('#');
    return hash == std::string_view::npos ? text : text.substr(0, hash);
}

std::vector<std::string_view> SplitBlanks(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !IsBlank(text[i])) {
            ++i;
        }
        if (i > start) {
            tokens.push_back(text.substr(start, i - start));
        }
    }
    return tokens;
}

enum class NotAFloat { NotANumber, OutOfRange };

Result<float, NotAFloat> ParseFloat(std::string_view token) {
    if (!token.empty() && token.front() == '+') {
        token.remove_prefix(1);
        if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
            return Failure{NotAFloat::NotANumber};
        }
    }
    if (token.empty()) {
        return Failure{NotAFloat::NotANumber};
    }
    const char* end = token.data() + token.size();
    float parsed = 0.0f;
    const auto [ptr, ec] = std::from_chars(token.data(), end, parsed, std::chars_format::general);
    if (ec == std::errc::result_out_of_range && ptr == end) {
        return Failure{NotAFloat::OutOfRange};
    }
    if (ec != std::errc{} || ptr != end) {
        return Failure{NotAFloat::NotANumber};
    }
    return parsed;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The word of 1 to 8 hex digits, "0x" optional; none for anything else.
std::optional<std::uint32_t> ParseHexWord(std::string_view token) {
    if (token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        token.remove_prefix(2);
    }
    if (token.empty() || token.size() > 8) {
        return std::nullopt;
    }
    for (char c : token) {
        if (!IsHexDigit(c)) {
            return std::nullopt;
        }
    }
    std::uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value, 16);
    if (ec != std::errc{} || ptr != token.data() + token.size()) {
        return std::nullopt;
    }
    return value;
}

bool IsSnapshotNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// The names `keydown` and `keyup` take, for messages: every named key, letters, digits and ctrl.
const std::string& HeldKeyList() {
    static const std::string list = [] {
        std::string names;
        for (const NamedKey& key : NamedKeys()) {
            names += key.name;
            names += ", ";
        }
        return names + "a..z, 0..9 or ctrl";
    }();
    return list;
}

// The word of `value` in `choices`, the one spelling a written line takes.
template <typename T, std::size_t N>
const char* WordOf(const Choice<T> (&choices)[N], T value) {
    for (const Choice<T>& choice : choices) {
        if (choice.value == value) {
            return choice.word;
        }
    }
    return "?";
}

// A float as ParseFloat reads it back to the same bits: nine significant digits.
void AppendFloat(float value, std::string& out) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
    out += buffer;
}

//-----------------------------------------------------------------------------
// [SECTION] A line's arguments
//-----------------------------------------------------------------------------
// What a command's parser reads: the raw line after the command word (comment included), or its
// blank-separated arguments (comment stripped), and the checks they share. A check that fails
// says why, naming the command.
class LineArgs {
public:
    LineArgs(const char* word, std::string_view rest, std::size_t restColumn)
        : word_(word), rest_(rest), restColumn_(restColumn) {}

    std::string_view Rest() const { return rest_; }
    // The 1-based column of Rest's first byte in the line.
    std::size_t RestColumn() const { return restColumn_; }
    std::string_view operator[](std::size_t index) const { return args_[index]; }
    std::size_t size() const { return args_.size(); }

    // "WORD: message".
    Failure<std::string> Fail(const std::string& message) const {
        return Failure{std::string(word_) + ": " + message};
    }

    // Splits the arguments and checks how many there are.
    Result<Done> Arity(std::size_t least, std::size_t most, const std::string& expected) {
        args_ = SplitBlanks(StripComment(rest_));
        if (args_.size() < least || args_.size() > most) {
            return Fail("expected " + expected + ", got " + std::to_string(args_.size()));
        }
        return Done{};
    }

    template <typename T, std::size_t N>
    Result<T> Pick(std::string_view token, const Choice<T> (&choices)[N], const char* list) const {
        for (const Choice<T>& choice : choices) {
            if (token == choice.word) {
                return choice.value;
            }
        }
        return Fail("expected " + std::string(list) + ", got " + Quote(token));
    }

    Result<float> Number(std::string_view token, const std::string& what) const {
        const Result<float, NotAFloat> number = ParseFloat(token);
        if (number) {
            return number.Value();
        }
        if (number.Why() == NotAFloat::OutOfRange) {
            return Fail(what + " " + Quote(token) + " is out of range for a float");
        }
        return Fail(what + " " + Quote(token) + " is not a number");
    }

    // Arguments 0 to N-1 as numbers, each named in messages as `names` says.
    template <std::size_t N>
    Result<std::array<float, N>> Numbers(const std::array<std::string, N>& names) const {
        std::array<float, N> values{};
        for (std::size_t i = 0; i < N; ++i) {
            const Result<float> number = Number(args_[i], names[i]);
            if (!number) {
                return Failure{number.Why()};
            }
            values[i] = number.Value();
        }
        return values;
    }

    // The optional "ctrl" at argument `index`: whether it is there.
    Result<bool> Ctrl(std::size_t index, const char* after) const {
        if (args_.size() <= index) {
            return false;
        }
        if (args_[index] != "ctrl") {
            return Fail("expected \"ctrl\" or nothing" + std::string(after) + ", got " +
                        Quote(args_[index]));
        }
        return true;
    }

private:
    const char* word_;
    std::string_view rest_;
    std::size_t restColumn_;
    std::vector<std::string_view> args_;
};

//-----------------------------------------------------------------------------
// [SECTION] Each command's parser and text
//-----------------------------------------------------------------------------
// A parser reads its command from the line, or says why it cannot; a writer appends what follows
// the command word, each argument after a space, in the form its parser reads back as the same
// command.

// `mode`, `car`, `flip` and `settings`: one word of `choices`, the command's one member.
template <typename T, typename V, std::size_t N>
Result<T> ParseWord(LineArgs& line, const Choice<V> (&choices)[N], const char* list) {
    if (const Result<Done> arity = line.Arity(1, 1, "1 word (" + std::string(list) + ")"); !arity) {
        return Failure{arity.Why()};
    }
    const Result<V> value = line.Pick(line[0], choices, list);
    if (!value) {
        return Failure{value.Why()};
    }
    return T{value.Value()};
}

Result<SetMode> ParseMode(LineArgs& line) {
    return ParseWord<SetMode>(line, kModes, "freeplay, training or match");
}
void WriteMode(const SetMode& command, std::string& out) {
    out += ' ';
    out += WordOf(kModes, command.mode);
}

Result<SetCar> ParseCar(LineArgs& line) {
    return ParseWord<SetCar>(line, kCars, "present, absent or null");
}
void WriteCar(const SetCar& command, std::string& out) {
    out += ' ';
    out += WordOf(kCars, command.car);
}

Result<SetFlip> ParseFlip(LineArgs& line) {
    return ParseWord<SetFlip>(line, kYesNo, "yes or no");
}
void WriteFlip(const SetFlip& command, std::string& out) {
    out += ' ';
    out += WordOf(kYesNo, command.hasFlip);
}

// `stick` and `mouse`: two numbers, named as `names` says, the command's two members.
template <typename T>
Result<T> ParsePair(LineArgs& line, const char* expected, std::array<std::string, 2> names) {
    if (const Result<Done> arity = line.Arity(2, 2, expected); !arity) {
        return Failure{arity.Why()};
    }
    const Result<std::array<float, 2>> numbers = line.Numbers(names);
    if (!numbers) {
        return Failure{numbers.Why()};
    }
    return T{numbers.Value()[0], numbers.Value()[1]};
}
void WritePair(float first, float second, std::string& out) {
    out += ' ';
    AppendFloat(first, out);
    out += ' ';
    AppendFloat(second, out);
}

Result<SetStick> ParseStick(LineArgs& line) {
    return ParsePair<SetStick>(line, "2 numbers (V H)", {"V", "H"});
}
void WriteStick(const SetStick& command, std::string& out) {
    WritePair(command.vertical, command.horizontal, out);
}

Result<SetInput> ParseInput(LineArgs& line) {
    if (const Result<Done> arity =
            line.Arity(8, 8, "8 values (7 numbers, then the button bits in hex)");
        !arity) {
        return Failure{arity.Why()};
    }
    std::array<std::string, 7> names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        names[i] = "F" + std::to_string(i) + " (" + std::string(kInputFieldNames[i]) + ")";
    }
    const Result<std::array<float, 7>> numbers = line.Numbers(names);
    if (!numbers) {
        return Failure{numbers.Why()};
    }
    const std::optional<std::uint32_t> bits = ParseHexWord(line[7]);
    if (!bits) {
        return line.Fail("BITS " + Quote(line[7]) +
                         " is not a hex word (1 to 8 hex digits, 0x optional)");
    }
    const std::array<float, 7>& values = numbers.Value();
    SetInput command{};
    InputRecord& input = command.input;
    input.Throttle = values[0];
    input.Steer = values[1];
    input.Pitch = values[2];
    input.Yaw = values[3];
    input.Roll = values[4];
    input.DodgeForward = values[5];
    input.DodgeStrafe = values[6];
    input.buttonWord = *bits;
    return command;
}
void WriteInput(const SetInput& command, std::string& out) {
    const InputRecord& in = command.input;
    for (float value :
         {in.Throttle, in.Steer, in.Pitch, in.Yaw, in.Roll, in.DodgeForward, in.DodgeStrafe}) {
        out += ' ';
        AppendFloat(value, out);
    }
    char bits[16];
    std::snprintf(bits, sizeof bits, " %08x", static_cast<unsigned>(in.buttonWord));
    out += bits;
}

Result<cmd::Console> ParseConsole(LineArgs& line) {
    const std::string_view rest = line.Rest();
    // The command starts after the blanks that separate it from the word.
    std::size_t lead = 0;
    while (lead < rest.size() && IsBlank(rest[lead])) {
        ++lead;
    }
    const std::string_view text = Trim(StripComment(rest.substr(lead)), kBlanks);
    if (text.empty()) {
        return line.Fail("expected a command after \"console\"");
    }
    if (const auto bad = FindInvalidUtf8(text)) {
        return line.Fail("invalid UTF-8 at column " +
                         std::to_string(line.RestColumn() + lead + *bad));
    }
    return cmd::Console{std::string(text)};
}
void WriteConsole(const cmd::Console& command, std::string& out) {
    out += ' ';
    out += command.line;
}

Result<cmd::Settings> ParseSettings(LineArgs& line) {
    return ParseWord<cmd::Settings>(line, kShowHide, "show or hide");
}
void WriteSettings(const cmd::Settings& command, std::string& out) {
    out += ' ';
    out += WordOf(kShowHide, command.shown);
}

Result<cmd::Mouse> ParseMouse(LineArgs& line) {
    return ParsePair<cmd::Mouse>(line, "2 numbers (X Y)", {"X", "Y"});
}
void WriteMouse(const cmd::Mouse& command, std::string& out) {
    WritePair(command.x, command.y, out);
}

void WriteCtrl(bool ctrl, std::string& out) {
    if (ctrl) {
        out += " ctrl";
    }
}

Result<cmd::Press> ParsePress(LineArgs& line) {
    if (const Result<Done> arity = line.Arity(0, 1, "nothing or \"ctrl\""); !arity) {
        return Failure{arity.Why()};
    }
    const Result<bool> ctrl = line.Ctrl(0, "");
    if (!ctrl) {
        return Failure{ctrl.Why()};
    }
    return cmd::Press{ctrl.Value()};
}
void WritePress(const cmd::Press& command, std::string& out) {
    WriteCtrl(command.ctrl, out);
}

// `release`, `letgo` and `reload`: nothing after the word.
template <typename T>
Result<T> ParseBare(LineArgs& line) {
    if (const Result<Done> arity = line.Arity(0, 0, "nothing"); !arity) {
        return Failure{arity.Why()};
    }
    return T{};
}
template <typename T>
void WriteBare(const T&, std::string&) {}

Result<cmd::Click> ParseClick(LineArgs& line) {
    if (const Result<Done> arity =
            line.Arity(2, 3, "2 numbers and an optional \"ctrl\" (X Y [ctrl])");
        !arity) {
        return Failure{arity.Why()};
    }
    const Result<std::array<float, 2>> at = line.Numbers<2>({"X", "Y"});
    if (!at) {
        return Failure{at.Why()};
    }
    const Result<bool> ctrl = line.Ctrl(2, " after X Y");
    if (!ctrl) {
        return Failure{ctrl.Why()};
    }
    return cmd::Click{at.Value()[0], at.Value()[1], ctrl.Value()};
}
void WriteClick(const cmd::Click& command, std::string& out) {
    WritePair(command.x, command.y, out);
    WriteCtrl(command.ctrl, out);
}

// The key at argument 0 (`index` is its io.KeysDown index, negative when it is none of
// `expected`), then an optional "ctrl".
template <typename T>
Result<T> KeyThenCtrl(LineArgs& line, int index, const std::string& expected) {
    if (index < 0) {
        return line.Fail("unknown key " + Quote(line[0]) + "; expected " + expected);
    }
    const Result<bool> ctrl = line.Ctrl(1, " after the key name");
    if (!ctrl) {
        return Failure{ctrl.Why()};
    }
    return T{index, ctrl.Value()};
}

Result<cmd::Key> ParseKey(LineArgs& line) {
    if (const Result<Done> arity =
            line.Arity(1, 2, "a key name and an optional \"ctrl\" (NAME [ctrl])");
        !arity) {
        return Failure{arity.Why()};
    }
    return KeyThenCtrl<cmd::Key>(line, TraceKeyIndex(line[0]), kTraceKeyList);
}

// `keydown` and `keyup` take every key the host names (a window can press any of them), and
// "ctrl" for the modifier on its own.
template <typename T>
Result<T> ParseHeldKey(LineArgs& line) {
    if (const Result<Done> arity =
            line.Arity(1, 2, "a key name and an optional \"ctrl\" (NAME [ctrl])");
        !arity) {
        return Failure{arity.Why()};
    }
    if (line[0] == "ctrl") {
        if (line.size() > 1) {
            return line.Fail("\"ctrl\" is given twice");
        }
        return T{-1, true};
    }
    return KeyThenCtrl<T>(line, KeyIndexOfName(line[0]), HeldKeyList());
}

// `key`, `keydown` and `keyup`: the key's name, then "ctrl" when it says so; "ctrl" alone for
// Ctrl on its own.
template <typename T>
void WriteKey(const T& command, std::string& out) {
    if (command.index >= 0) {
        out += ' ';
        out += KeyNameOfIndex(command.index);
    }
    WriteCtrl(command.ctrl, out);
}

Result<cmd::Text> ParseText(LineArgs& line) {
    const std::string_view rest = line.Rest();
    std::size_t i = 0;
    while (i < rest.size() && IsBlank(rest[i])) {
        ++i;
    }
    if (i >= rest.size() || rest[i] != '"') {
        const std::string_view got = Trim(StripComment(rest), kBlanks);
        return line.Fail("expected a double-quoted string, e.g. text \"hello\"" +
                         (got.empty() ? std::string() : ", got " + Quote(got)));
    }
    const std::size_t open = i++;
    std::string value;
    bool closed = false;
    while (i < rest.size()) {
        const char c = rest[i];
        if (c == '"') {
            closed = true;
            break;
        }
        if (c == '\\' && i + 1 < rest.size()) {
            const char next = rest[i + 1];
            if (next != '"' && next != '\\') {
                // Show the whole character after the backslash, even a multi-byte one.
                std::size_t after = i + 1;
                char32_t ignored = 0;
                DecodeUtf8One(rest, after, ignored);
                return line.Fail("unknown escape " + Quote(rest.substr(i, after - i)) +
                                 "; a backslash escapes only \\\" or a backslash");
            }
            value += next;
            i += 2;
            continue;
        }
        value += c;
        ++i;
    }
    if (!closed) {
        return line.Fail("the string has no closing quote");
    }
    // Escapes are ASCII, so the raw bytes between the quotes are valid UTF-8 exactly when the
    // string is; checking them gives the column of the fault in the line.
    const std::string_view raw = rest.substr(open + 1, i - open - 1);
    if (const auto bad = FindInvalidUtf8(raw)) {
        return line.Fail("invalid UTF-8 at column " +
                         std::to_string(line.RestColumn() + open + 1 + *bad));
    }
    const std::string_view after = Trim(StripComment(rest.substr(i + 1)), kBlanks);
    if (!after.empty()) {
        return line.Fail("unexpected " + Quote(after) + " after the closing quote");
    }
    if (value.empty()) {
        return line.Fail("the string is empty, nothing to type");
    }
    return cmd::Text{std::move(value)};
}
void WriteText(const cmd::Text& command, std::string& out) {
    out += " \"";
    for (char c : command.text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
}

Result<cmd::Frames> ParseFrames(LineArgs& line) {
    if (const Result<Done> arity = line.Arity(1, 1, "1 whole number (N)"); !arity) {
        return Failure{arity.Why()};
    }
    // Digits only, as every whole number (WholeNumber.h): no sign, and "1.5", "1e3" and "0x10"
    // are not frame counts.
    using Status = WholeNumberRead::Status;
    const WholeNumberRead count = ReadWholeNumber(line[0], 1, kMaxTraceFrames);
    switch (count.status) {
        case Status::NotAWholeNumber:
            return line.Fail(Quote(line[0]) + " is not a whole number");
        case Status::TooSmall:
            return line.Fail(Quote(line[0]) + " is too few, the least is 1");
        case Status::TooLarge:
            return line.Fail(Quote(line[0]) + " is too many, the most is " +
                             std::to_string(kMaxTraceFrames));
        case Status::Ok:
            break;
    }
    return cmd::Frames{static_cast<long>(count.value)};
}
void WriteFrames(const cmd::Frames& command, std::string& out) {
    out += ' ';
    out += std::to_string(command.count);
}

Result<cmd::Snapshot> ParseSnapshot(LineArgs& line) {
    if (const Result<Done> arity = line.Arity(1, 1, "1 name"); !arity) {
        return Failure{arity.Why()};
    }
    const std::string_view name = line[0];
    for (char c : name) {
        if (!IsSnapshotNameChar(c)) {
            return line.Fail("name " + Quote(name) +
                             " may only use letters, digits, '.', '_' and '-'");
        }
    }
    if (name == "." || name == "..") {
        return line.Fail("name " + Quote(name) + " is not allowed");
    }
    if (name.size() > kMaxSnapshotName) {
        return line.Fail("name " + Quote(name) + " is " + std::to_string(name.size()) +
                         " characters long, the most is " + std::to_string(kMaxSnapshotName));
    }
    return cmd::Snapshot{std::string(name)};
}
void WriteSnapshot(const cmd::Snapshot& command, std::string& out) {
    out += ' ';
    out += command.name;
}

Result<cmd::Screen> ParseScreen(LineArgs& line) {
    if (const Result<Done> arity = line.Arity(1, 1, "1 size (WxH)"); !arity) {
        return Failure{arity.Why()};
    }
    const Result<ScreenSize> size = ParseScreenSize(line[0]);
    if (!size) {
        return line.Fail(NotAScreenSize(line[0]));
    }
    return cmd::Screen{size.Value().width, size.Value().height};
}
void WriteScreen(const cmd::Screen& command, std::string& out) {
    out += ' ' + std::to_string(command.width) + 'x' + std::to_string(command.height);
}

//-----------------------------------------------------------------------------
// [SECTION] The command table
//-----------------------------------------------------------------------------
// Everything the reader, the writer, CountFrames and the reload rule know of a command. The
// runner plays the command itself (TraceRunner.cpp), through its Apply when it has one.
template <typename T>
struct CommandEntry {
    using Command = T;
    const char* word;
    Result<T> (*parse)(LineArgs& line);
    long (*frames)(const T& command);
    void (*write)(const T& command, std::string& out);
};

template <long N, typename T>
long Draws(const T&) {
    return N;
}
long DrawsCount(const cmd::Frames& command) {
    return command.count;
}

// One entry a command, in any order: an entry is found by its command's type, and TraceOp's order
// is the one order of the commands.
constexpr std::tuple kCommandTable{
    CommandEntry<SetMode>{"mode", ParseMode, Draws<0>, WriteMode},
    CommandEntry<SetCar>{"car", ParseCar, Draws<0>, WriteCar},
    CommandEntry<SetFlip>{"flip", ParseFlip, Draws<0>, WriteFlip},
    CommandEntry<SetStick>{"stick", ParseStick, Draws<0>, WriteStick},
    CommandEntry<SetInput>{"input", ParseInput, Draws<0>, WriteInput},
    CommandEntry<cmd::Console>{"console", ParseConsole, Draws<0>, WriteConsole},
    CommandEntry<cmd::Settings>{"settings", ParseSettings, Draws<0>, WriteSettings},
    CommandEntry<cmd::Mouse>{"mouse", ParseMouse, Draws<0>, WriteMouse},
    CommandEntry<cmd::Press>{"press", ParsePress, Draws<0>, WritePress},
    CommandEntry<cmd::Release>{"release", ParseBare<cmd::Release>, Draws<0>, WriteBare},
    CommandEntry<cmd::Click>{"click", ParseClick, Draws<2>, WriteClick},
    CommandEntry<cmd::Key>{"key", ParseKey, Draws<2>, WriteKey},
    CommandEntry<cmd::KeyDown>{"keydown", ParseHeldKey<cmd::KeyDown>, Draws<0>, WriteKey},
    CommandEntry<cmd::KeyUp>{"keyup", ParseHeldKey<cmd::KeyUp>, Draws<0>, WriteKey},
    CommandEntry<cmd::LetGo>{"letgo", ParseBare<cmd::LetGo>, Draws<0>, WriteBare},
    CommandEntry<cmd::Text>{"text", ParseText, Draws<0>, WriteText},
    CommandEntry<cmd::Frames>{"frames", ParseFrames, DrawsCount, WriteFrames},
    CommandEntry<cmd::Snapshot>{"snapshot", ParseSnapshot, Draws<0>, WriteSnapshot},
    CommandEntry<cmd::Reload>{"reload", ParseBare<cmd::Reload>, Draws<0>, WriteBare},
    CommandEntry<cmd::Screen>{"screen", ParseScreen, Draws<0>, WriteScreen},
};

using Table = std::remove_const_t<decltype(kCommandTable)>;

// How many entries of the table are `T`'s.
template <typename T, std::size_t... I>
constexpr std::size_t EntriesOf(std::index_sequence<I...>) {
    return (std::size_t{0} + ... +
            std::size_t{std::is_same_v<typename std::tuple_element_t<I, Table>::Command, T>});
}

template <std::size_t... I>
constexpr bool OneEntryEachOp(std::index_sequence<I...>) {
    constexpr auto entries = std::make_index_sequence<std::tuple_size_v<Table>>();
    return std::tuple_size_v<Table> == sizeof...(I) &&
           ((EntriesOf<std::variant_alternative_t<I, TraceOp>>(entries) == 1) && ...);
}
static_assert(OneEntryEachOp(std::make_index_sequence<std::variant_size_v<TraceOp>>()),
              "the command table has one entry for each TraceOp and no other");

template <typename T>
const CommandEntry<T>& EntryOf() {
    return std::get<CommandEntry<T>>(kCommandTable);
}

// The command whose word is `word`, read from the rest of its line.
Result<TraceOp> ParseCommand(std::string_view word, std::string_view rest, std::size_t restColumn) {
    std::optional<Result<TraceOp>> parsed;
    const auto tryEntry = [&](const auto& entry) {
        if (word != entry.word) {
            return false;
        }
        LineArgs line(entry.word, rest, restColumn);
        auto command = entry.parse(line);
        if (command) {
            parsed.emplace(TraceOp(std::move(command.Value())));
        } else {
            parsed.emplace(Failure{command.Why()});
        }
        return true;
    };
    std::apply([&](const auto&... entry) { (tryEntry(entry) || ...); }, kCommandTable);
    if (!parsed) {
        return Failure{"unknown command " + Quote(word)};
    }
    return std::move(*parsed);
}

}  // namespace

const char* CommandWord(const TraceOp& op) {
    return std::visit(
        [](const auto& command) { return EntryOf<std::decay_t<decltype(command)>>().word; }, op);
}

namespace {
template <std::size_t... I>
std::array<const char*, sizeof...(I)> WordsOfOps(std::index_sequence<I...>) {
    return {EntryOf<std::variant_alternative_t<I, TraceOp>>().word...};
}
}  // namespace

std::span<const char* const> TraceCommandWords() {
    static const auto words = WordsOfOps(std::make_index_sequence<std::variant_size_v<TraceOp>>());
    return words;
}

long FramesDrawn(const TraceOp& op) {
    return std::visit(
        [](const auto& command) {
            return EntryOf<std::decay_t<decltype(command)>>().frames(command);
        },
        op);
}

std::string FormatTraceLine(const TraceOp& op) {
    return std::visit(
        [](const auto& command) {
            const auto& entry = EntryOf<std::decay_t<decltype(command)>>();
            std::string line = entry.word;
            entry.write(command, line);
            return line;
        },
        op);
}

std::string TraceError::Format() const {
    if (line <= 0) {
        return file + ": " + message;
    }
    return file + ":" + std::to_string(line) + ": " + message;
}

//-----------------------------------------------------------------------------
// [SECTION] What input commands do
//-----------------------------------------------------------------------------
// Each takes effect at the next drawn frame and lasts until a later command changes it.
namespace cmd {

void Mouse::Apply(InputState& input) const {
    input.mouseX = x;
    input.mouseY = y;
}

bool Mouse::operator==(const Mouse& other) const {
    return SameBits(x, other.x) && SameBits(y, other.y);
}

void Press::Apply(InputState& input) const {
    input.mouseDown = true;
    input.ctrl = ctrl;
}

void Release::Apply(InputState& input) const {
    input.mouseDown = false;
    input.ctrl = false;
}

bool Click::operator==(const Click& other) const {
    return SameBits(x, other.x) && SameBits(y, other.y) && ctrl == other.ctrl;
}

void KeyDown::Apply(InputState& input) const {
    HoldKey(input, index);
    input.ctrl = input.ctrl || ctrl;
}

void KeyUp::Apply(InputState& input) const {
    LetGoKey(input, index);
    input.ctrl = input.ctrl && !ctrl;
}

void LetGo::Apply(InputState& input) const {
    input.mouseDown = false;
    input.ctrl = false;
    input.keysDown.clear();
}

void Text::Apply(InputState& input) const {
    AppendUtf8(text, input.text);
}

}  // namespace cmd

//-----------------------------------------------------------------------------
// [SECTION] Reading a whole trace
//-----------------------------------------------------------------------------
Result<Trace, TraceError> ParseTrace(std::istream& in, const std::string& fileName) {
    Trace trace;
    trace.file = fileName;
    TraceCommands& commands = trace.commands;
    // One line at a time into a buffer of the longest line allowed (plus a CR and the
    // terminator): a file without line ends, such as /dev/zero, is refused at its first line.
    std::vector<char> buffer(kMaxTraceLine + 2);
    int lineNumber = 0;
    // What the snapshot rules need: the names taken so far, and the reload not yet followed by a
    // frame (its line), if any.
    std::unordered_map<std::string, int> snapshotLines;
    int reloadWithoutFrame = 0;
    const auto fail = [&](int at, std::string message) {
        return Failure{TraceError{fileName, at, std::move(message)}};
    };
    const auto tooLong = [&](int at) {
        return fail(at, "the line is longer than " + std::to_string(kMaxTraceLine) + " bytes");
    };
    for (;;) {
        in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto count = static_cast<std::size_t>(in.gcount());
        if (in.fail() && !in.eof()) {
            if (count + 1 == buffer.size()) {
                return tooLong(lineNumber + 1);
            }
            break;
        }
        if (count == 0 && in.eof()) {
            break;
        }
        if (lineNumber == std::numeric_limits<int>::max()) {
            return fail(0, "too many lines");
        }
        ++lineNumber;
        // The line end was taken (and counted) unless the file ended first.
        std::string_view view(buffer.data(), in.eof() ? count : count - 1);
        if (view.size() - (view.ends_with('\r') ? 1 : 0) > kMaxTraceLine) {
            return tooLong(lineNumber);
        }
        if (lineNumber == 1 && view.starts_with("\xEF\xBB\xBF")) {
            // The byte-order mark some editors write.
            view.remove_prefix(3);
        }
        if (!view.empty() && view.back() == '\r') {
            view.remove_suffix(1);
        }
        std::size_t start = 0;
        while (start < view.size() && IsBlank(view[start])) {
            ++start;
        }
        if (start == view.size() || view[start] == '#') {
            continue;
        }
        std::size_t end = start;
        while (end < view.size() && !IsBlank(view[end]) && view[end] != '#') {
            ++end;
        }
        TraceCommand command;
        command.line = lineNumber;
        // Columns are 1-based bytes: `end` is the 0-based offset of the rest, so its column is
        // end+1.
        Result<TraceOp> op =
            ParseCommand(view.substr(start, end - start), view.substr(end), end + 1);
        if (!op) {
            return fail(lineNumber, op.Why());
        }
        command.op = std::move(op.Value());
        if (const auto* snapshot = std::get_if<cmd::Snapshot>(&command.op)) {
            if (snapshot->name == kSheetName) {
                return fail(lineNumber, "snapshot: name " + Quote(snapshot->name) +
                                            " is taken by the contact sheet");
            }
            if (reloadWithoutFrame != 0) {
                return fail(lineNumber, "snapshot: no frame drawn since the reload on line " +
                                            std::to_string(reloadWithoutFrame) +
                                            "; run \"frames 1\" first");
            }
            const auto [taken, fresh] = snapshotLines.emplace(snapshot->name, lineNumber);
            if (!fresh) {
                return fail(lineNumber, "snapshot: name " + Quote(snapshot->name) +
                                            " is already used on line " +
                                            std::to_string(taken->second));
            }
        } else if (const auto* screen = std::get_if<cmd::Screen>(&command.op)) {
            // The size is the run's, fixed before anything draws: only the first command sets it.
            if (!commands.empty()) {
                const TraceCommand& first = commands.front();
                return fail(lineNumber, "screen: must be the first command (line " +
                                            std::to_string(first.line) + " has \"" +
                                            CommandWord(first.op) + "\")");
            }
            trace.width = screen->width;
            trace.height = screen->height;
        } else if (std::holds_alternative<cmd::Reload>(command.op)) {
            reloadWithoutFrame = lineNumber;
        } else if (FramesDrawn(command.op) > 0) {
            reloadWithoutFrame = 0;
        }
        commands.push_back(std::move(command));
    }
    if (in.bad()) {
        return fail(0, "cannot read: read error after line " + std::to_string(lineNumber));
    }
    return trace;
}

Result<Trace, TraceError> LoadTraceFile(const std::filesystem::path& path) {
    const std::string name = platform::PathToUtf8(path);
    const auto fail = [&](const std::string& reason) {
        return Failure{TraceError{name, 0, "cannot read: " + reason}};
    };
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        return fail(std::generic_category().message(EISDIR));
    }
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return fail(errno != 0 ? std::generic_category().message(errno) : "cannot open the file");
    }
    return ParseTrace(file, name);
}

}  // namespace hostsim
