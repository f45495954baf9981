// The trace reader: each line checked and turned into a packed command, the checks that span
// lines (snapshot names, snapshots after a reload), and escaping of echoed text.

#include "Trace.h"

// [SECTION] Words, tokens, UTF-8 and numbers
// [SECTION] One line into one command
// [SECTION] Packed commands
// [SECTION] Reading a whole trace
// [SECTION] Text for messages

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "Keys.h"
#include "ScreenSize.h"
#include "Utf8.h"

namespace hostsim {

//-----------------------------------------------------------------------------
// [SECTION] Words, tokens, UTF-8 and numbers
//-----------------------------------------------------------------------------
namespace {

using Kind = TraceCommand::Kind;

// One row of the command table below; `name` is the exact, case-sensitive word a trace line starts
// with.
struct CommandWord {
    const char* name;
    Kind kind;
};

// Read in both directions: LineParser::Parse looks up the kind for a word, and ToString the word
// for a kind. A kind without a row here could not be written in a trace and would print as "?".
constexpr CommandWord kCommands[] = {
    {"mode", Kind::Mode},         {"car", Kind::Car},         {"flip", Kind::Flip},
    {"stick", Kind::Stick},       {"input", Kind::Input},     {"console", Kind::Console},
    {"settings", Kind::Settings}, {"mouse", Kind::Mouse},     {"press", Kind::Press},
    {"release", Kind::Release},   {"click", Kind::Click},     {"key", Kind::Key},
    {"text", Kind::Text},         {"frames", Kind::Frames},   {"snapshot", Kind::Snapshot},
    {"reload", Kind::Reload},     {"keydown", Kind::KeyDown}, {"keyup", Kind::KeyUp},
    {"screen", Kind::Screen},
};

// A word an argument may take and the value it stands for. LineParser::Pick searches arrays of
// these.
template <typename T>
struct Choice {
    const char* word;
    T value;
};

// The lists of words in Parse's messages are written out by hand, so a row added to one of these
// tables needs its message changed too.
constexpr Choice<GameMode> kModes[] = {
    {"freeplay", GameMode::Freeplay}, {"training", GameMode::Training}, {"match", GameMode::Match}};
constexpr Choice<CarPresence> kCars[] = {{"present", CarPresence::Present},
                                         {"absent", CarPresence::Absent},
                                         {"null", CarPresence::Null}};
constexpr Choice<bool> kYesNo[] = {{"yes", true}, {"no", false}};
constexpr Choice<bool> kShowHide[] = {{"show", true}, {"hide", false}};

// The seven floats of ControllerInput, in memory order, for `input` messages.
constexpr const char* kInputFieldNames[] = {"Throttle", "Steer",        "Pitch",      "Yaw",
                                            "Roll",     "DodgeForward", "DodgeStrafe"};

// A carriage return is not a blank. ParseInto cuts the one at the line's end before anything is
// split, or it would stick to the last argument.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Everything before the first '#'.
std::string_view StripComment(std::string_view text) {
    const auto hash = text.find('#');
    return hash == std::string_view::npos ? text : text.substr(0, hash);
}

// Runs of blanks give no empty tokens, so every argument has at least one character; ParseFrames
// relies on that when it reads the first one. The tokens are views into `text` and last only as
// long as its bytes do.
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

// Keeps a well-formed number that is too big for a float apart from text that is no number, so
// that Number can word the two failures differently.
enum class NumberStatus { Ok, NotANumber, OutOfRange };

// The whole token must be a number: "0x10" stops after the "0" and is refused. `value` is written
// only when the result is Ok.
NumberStatus ParseFloat(std::string_view token, float& value) {
    // std::from_chars takes a leading '-' but no '+', so a single '+' is dropped here. The next
    // check refuses "+-1", which would otherwise be read as -1.
    if (!token.empty() && token.front() == '+') {
        token.remove_prefix(1);
        if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
            return NumberStatus::NotANumber;
        }
    }
    if (token.empty()) {
        return NumberStatus::NotANumber;
    }
    const char* end = token.data() + token.size();
    float parsed = 0.0f;
    const auto [ptr, ec] = std::from_chars(token.data(), end, parsed, std::chars_format::general);
    // On overflow from_chars still moves `ptr` past the digits it matched, so "1e99" is out of
    // range while "1e99x" is not a number.
    if (ec == std::errc::result_out_of_range && ptr == end) {
        return NumberStatus::OutOfRange;
    }
    if (ec != std::errc{} || ptr != end) {
        return NumberStatus::NotANumber;
    }
    value = parsed;
    return NumberStatus::Ok;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Takes "1F", "0x1F" and "0X1f" alike, all giving 31. A bare "0x" leaves nothing after the prefix
// and is refused.
bool ParseHexWord(std::string_view token, std::uint32_t& value) {
    if (token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        token.remove_prefix(2);
    }
    // Eight hex digits are exactly 32 bits, so a token that passes this cannot overflow `value`.
    if (token.empty() || token.size() > 8) {
        return false;
    }
    for (char c : token) {
        if (!IsHexDigit(c)) {
            return false;
        }
    }
    const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value, 16);
    return ec == std::errc{} && ptr == token.data() + token.size();
}

// Path separators are not in the set, so a name cannot point into another folder. Letters are
// ASCII only, which lets ParseSnapshot report the byte count as a count of characters.
bool IsSnapshotNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// The names `keydown` and `keyup` take, for messages: every named key, letters, digits and ctrl.
const std::string& HeldKeyList() {
    // Built on the first call and kept, since the reference returned must stay valid after the
    // function ends.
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

//-----------------------------------------------------------------------------
// [SECTION] One line into one command
//-----------------------------------------------------------------------------
// One line of a trace into one command. Each Parse* returns false with `error` set.
class LineParser {
public:
    // Only references are kept, so both objects must outlive the parser. ParseInto makes a new
    // command, message and parser for each line, so nothing carries over from the line before.
    LineParser(TraceCommand& command, std::string& error) : command_(command), error_(error) {}

    // `word` is the command word, `rest` the raw line after it (comment included).
    bool Parse(std::string_view word, std::string_view rest, std::size_t restColumn) {
        const CommandWord* found = nullptr;
        for (const CommandWord& candidate : kCommands) {
            if (word == candidate.name) {
                found = &candidate;
                break;
            }
        }
        // name_ is still empty at this point, so the message goes through Fail and not through
        // FailHere, which would put the name in front.
        if (found == nullptr) {
            return Fail("unknown command " + Quote(word));
        }
        // The kind is set before the arguments are checked, so after a failure the command may be
        // half filled; ParseInto drops it then.
        command_.kind = found->kind;
        name_ = found->name;
        // Only `text` keeps a '#' (inside its quotes); `console` takes the rest of the line.
        if (found->kind == Kind::Text) {
            return ParseText(rest, restColumn);
        }
        if (found->kind == Kind::Console) {
            return ParseConsole(rest, restColumn);
        }
        // With the comment cut first, "mouse 10 20 # corner" has two arguments, and no argument
        // can contain a '#'.
        args_ = SplitBlanks(StripComment(rest));
        // In each chain Arity comes first, because the parts after it index args_ without looking
        // at its size. The && stops at the first failure, so the message set by that failure is
        // the one reported.
        switch (found->kind) {
            case Kind::Mode:
                return Arity(1, 1, "1 word (freeplay, training or match)") &&
                       Pick(args_[0], kModes, "freeplay, training or match", command_.mode);
            case Kind::Car:
                return Arity(1, 1, "1 word (present, absent or null)") &&
                       Pick(args_[0], kCars, "present, absent or null", command_.car);
            case Kind::Flip:
                return Arity(1, 1, "1 word (yes or no)") &&
                       Pick(args_[0], kYesNo, "yes or no", command_.flag);
            case Kind::Settings:
                return Arity(1, 1, "1 word (show or hide)") &&
                       Pick(args_[0], kShowHide, "show or hide", command_.flag);
            case Kind::Stick:
                return Arity(2, 2, "2 numbers (V H)") && Number(args_[0], "V", command_.vertical) &&
                       Number(args_[1], "H", command_.horizontal);
            case Kind::Input:
                return ParseInput();
            case Kind::Mouse:
                return Arity(2, 2, "2 numbers (X Y)") && Number(args_[0], "X", command_.x) &&
                       Number(args_[1], "Y", command_.y);
            case Kind::Press:
                return Arity(0, 1, "nothing or \"ctrl\"") && Ctrl(0, "");
            case Kind::Release:
            case Kind::Reload:
                return Arity(0, 0, "nothing");
            case Kind::Click:
                return Arity(2, 3, "2 numbers and an optional \"ctrl\" (X Y [ctrl])") &&
                       Number(args_[0], "X", command_.x) && Number(args_[1], "Y", command_.y) &&
                       Ctrl(2, " after X Y");
            case Kind::Key:
                return ParseKey();
            case Kind::KeyDown:
            case Kind::KeyUp:
                return ParseHeldKey();
            case Kind::Screen:
                return ParseScreen();
            case Kind::Frames:
                return ParseFrames();
            case Kind::Snapshot:
                return ParseSnapshot();
            // Both have returned above; they are listed so that the switch names every kind.
            case Kind::Text:
            case Kind::Console:
                break;
        }
        return Fail("internal error: unhandled command");
    }

private:
    // Returns false so that a caller can set the message and leave in one statement.
    bool Fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    // Puts the command word in front of the message, as in "frames: expected 1 whole number (N),
    // got 0".
    bool FailHere(const std::string& message) { return Fail(std::string(name_) + ": " + message); }

    // Both bounds are inclusive. This has to pass before any args_ element is read.
    bool Arity(std::size_t least, std::size_t most, const char* expected) {
        if (args_.size() < least || args_.size() > most) {
            return FailHere("expected " + std::string(expected) + ", got " +
                            std::to_string(args_.size()));
        }
        return true;
    }

    // The table's length is deduced from the array, so a new row needs no count changed. `list`
    // only serves the message, and `out` keeps its value when no word matches.
    template <typename T, std::size_t N>
    bool Pick(std::string_view token, const Choice<T> (&choices)[N], const char* list, T& out) {
        for (const Choice<T>& choice : choices) {
            if (token == choice.word) {
                out = choice.value;
                return true;
            }
        }
        return FailHere("expected " + std::string(list) + ", got " + Quote(token));
    }

    // `what` names the argument in the message, such as "V" or "F2 (Pitch)". `out` is written only
    // on success.
    bool Number(std::string_view token, const std::string& what, float& out) {
        switch (ParseFloat(token, out)) {
            case NumberStatus::Ok:
                return true;
            case NumberStatus::OutOfRange:
                return FailHere(what + " " + Quote(token) + " is out of range for a float");
            case NumberStatus::NotANumber:
                break;
        }
        return FailHere(what + " " + Quote(token) + " is not a number");
    }

    // The optional "ctrl" at args_[index].
    bool Ctrl(std::size_t index, const char* after) {
        // An argument that is not there means no modifier. Arity has already refused anything
        // beyond the optional word, so nothing after `index` needs a look.
        if (args_.size() <= index) {
            command_.ctrl = false;
            return true;
        }
        if (args_[index] != "ctrl") {
            return FailHere("expected \"ctrl\" or nothing" + std::string(after) + ", got " +
                            Quote(args_[index]));
        }
        command_.ctrl = true;
        return true;
    }

    // The values are gathered in a local array and copied only once the button bits parse too, so
    // command_.input is filled whole or not at all. For "input 1 0 -0.5 0 0 0 0 0x3" Throttle is
    // 1, Pitch is -0.5 and Buttons is 3.
    bool ParseInput() {
        if (!Arity(8, 8, "8 values (7 numbers, then the button bits in hex)")) {
            return false;
        }
        float values[7] = {};
        for (std::size_t i = 0; i < 7; ++i) {
            const std::string what =
                "F" + std::to_string(i) + " (" + std::string(kInputFieldNames[i]) + ")";
            if (!Number(args_[i], what, values[i])) {
                return false;
            }
        }
        std::uint32_t bits = 0;
        if (!ParseHexWord(args_[7], bits)) {
            return FailHere("BITS " + Quote(args_[7]) +
                            " is not a hex word (1 to 8 hex digits, 0x optional)");
        }
        // The indexes follow the order of kInputFieldNames; if the two differed, an error message
        // would name the wrong field.
        ControllerInput& input = command_.input;
        input.Throttle = values[0];
        input.Steer = values[1];
        input.Pitch = values[2];
        input.Yaw = values[3];
        input.Roll = values[4];
        input.DodgeForward = values[5];
        input.DodgeStrafe = values[6];
        input.Buttons = bits;
        return true;
    }

    // Differs from ParseHeldKey in the lookup and the list of names it offers, and in that "ctrl"
    // gets no treatment of its own as a key name.
    bool ParseKey() {
        if (!Arity(1, 2, "a key name and an optional \"ctrl\" (NAME [ctrl])")) {
            return false;
        }
        const std::string name(args_[0]);
        return KeyThenCtrl(name, TraceKeyIndex(name), kTraceKeyList);
    }

    // `keydown` and `keyup` take every key the host names (a window can press any of them), and
    // "ctrl" for the modifier on its own.
    bool ParseHeldKey() {
        if (!Arity(1, 2, "a key name and an optional \"ctrl\" (NAME [ctrl])")) {
            return false;
        }
        const std::string name(args_[0]);
        // Tested before the key lookup, because the modifier is stored without a key: keyIndex -1
        // and the ctrl flag set. The name is kept in `text` as for any other key.
        if (name == "ctrl") {
            // "keydown ctrl ctrl" would otherwise pass, as Arity allows a second word.
            if (args_.size() > 1) {
                return FailHere("\"ctrl\" is given twice");
            }
            command_.text = name;
            command_.keyIndex = -1;
            command_.ctrl = true;
            return true;
        }
        return KeyThenCtrl(name, KeyIndexOfName(name), HeldKeyList());
    }

    // The key `name` (`index` is its io.KeysDown index, negative when it is none of `expected`),
    // then an optional "ctrl".
    bool KeyThenCtrl(const std::string& name, int index, const std::string& expected) {
        // An unknown name is reported before a wrong second word, since Ctrl runs only after the
        // key is accepted.
        if (index < 0) {
            return FailHere("unknown key " + Quote(name) + "; expected " + expected);
        }
        command_.text = name;
        command_.keyIndex = index;
        return Ctrl(1, " after the key name");
    }

    // Only the form and the range of the size are checked here. That the command comes first in
    // the trace is a rule across lines, which ParseInto keeps.
    bool ParseScreen() {
        if (!Arity(1, 1, "1 size (WxH)")) {
            return false;
        }
        int width = 0;
        int height = 0;
        if (!ParseScreenSize(args_[0], width, height)) {
            return FailHere(NotAScreenSize(args_[0]));
        }
        command_.width = width;
        command_.height = height;
        return true;
    }

    bool ParseFrames() {
        if (!Arity(1, 1, "1 whole number (N)")) {
            return false;
        }
        // An optional sign, then digits only: "1.5", "1e3" and "0x10" are not frame counts.
        std::string_view digits = args_[0];
        // The sign is taken off before the digits are checked, so that "-5" is reported as too few
        // and not as something that is no number.
        const bool negative = digits.front() == '-';
        if (negative || digits.front() == '+') {
            digits.remove_prefix(1);
        }
        // A lone "+" or "-" has no digits left and fails here.
        bool whole = !digits.empty();
        for (char c : digits) {
            whole = whole && c >= '0' && c <= '9';
        }
        if (!whole) {
            return FailHere(Quote(args_[0]) + " is not a whole number");
        }
        long count = 0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
        // When the number does not fit a long, from_chars leaves `count` at 0. Without this flag a
        // row of thirty nines would be called too few instead of too many.
        const bool huge = ec == std::errc::result_out_of_range;
        // A minus sign is enough for a refusal, whatever follows it: "-0" and a huge negative
        // number both end here.
        if (negative || (!huge && count < 1)) {
            return FailHere(Quote(args_[0]) + " is too few, the least is 1");
        }
        if (huge || count > kMaxTraceFrames) {
            return FailHere(Quote(args_[0]) + " is too many, the most is " +
                            std::to_string(kMaxTraceFrames));
        }
        command_.frames = count;
        return true;
    }

    // Checks the name on its own. Whether it is already used, or reserved for the contact sheet,
    // is checked in ParseInto, which sees the whole trace.
    bool ParseSnapshot() {
        if (!Arity(1, 1, "1 name")) {
            return false;
        }
        const std::string_view name = args_[0];
        for (char c : name) {
            if (!IsSnapshotNameChar(c)) {
                return FailHere("name " + Quote(name) +
                                " may only use letters, digits, '.', '_' and '-'");
            }
        }
        // Both pass the character check, yet in a file system they stand for a folder and its
        // parent.
        if (name == "." || name == "..") {
            return FailHere("name " + Quote(name) + " is not allowed");
        }
        if (name.size() > kMaxSnapshotName) {
            return FailHere("name " + Quote(name) + " is " + std::to_string(name.size()) +
                            " characters long, the most is " + std::to_string(kMaxSnapshotName));
        }
        command_.text = std::string(name);
        return true;
    }

    bool ParseConsole(std::string_view rest, std::size_t restColumn) {
        // The command starts after the blanks that separate it from the word.
        std::size_t lead = 0;
        while (lead < rest.size() && IsBlank(rest[lead])) {
            ++lead;
        }
        // The first '#' ends the command even inside quotes, so a console command cannot contain
        // one. The leading blanks are already gone, so trimming only shortens the end and `lead`
        // still marks where `line` starts.
        const std::string_view line = TrimBlanks(StripComment(rest.substr(lead)));
        if (line.empty()) {
            return FailHere("expected a command after \"console\"");
        }
        // `lead` is added so that the column counts from the start of the trace line. In "console
        // say" the rest begins at column 8 and two blanks are skipped, so the command's first byte
        // is column 10.
        if (const auto bad = FindInvalidUtf8(line)) {
            return FailHere("invalid UTF-8 at column " + std::to_string(restColumn + lead + *bad));
        }
        command_.text = std::string(line);
        return true;
    }

    bool ParseText(std::string_view rest, std::size_t restColumn) {
        std::size_t i = 0;
        while (i < rest.size() && IsBlank(rest[i])) {
            ++i;
        }
        // Unquoted text is refused rather than guessed at; the message shows what stood there,
        // without its comment.
        if (i >= rest.size() || rest[i] != '"') {
            const std::string_view got = TrimBlanks(StripComment(rest));
            return FailHere("expected a double-quoted string, e.g. text \"hello\"" +
                            (got.empty() ? std::string() : ", got " + Quote(got)));
        }
        // `open` stays on the opening quote while `i` moves to the first byte after it; the column
        // of a UTF-8 fault is worked out from `open`.
        const std::size_t open = i++;
        std::string value;
        bool closed = false;
        while (i < rest.size()) {
            const char c = rest[i];
            if (c == '"') {
                closed = true;
                break;
            }
            // A backslash that is the last byte of the line has nothing to escape. It is added
            // like any other byte, and the missing closing quote is then reported.
            if (c == '\\' && i + 1 < rest.size()) {
                const char next = rest[i + 1];
                if (next != '"' && next != '\\') {
                    // Show the whole character after the backslash, even a multi-byte one.
                    std::size_t after = i + 1;
                    char32_t ignored = 0;
                    DecodeUtf8One(rest, after, ignored);
                    return FailHere("unknown escape " + Quote(rest.substr(i, after - i)) +
                                    "; only \\\" and \\\\ are allowed");
                }
                // Both escapes stand for the escaped character itself, so \" adds a quote and does
                // not end the string. Skipping two bytes keeps the loop from seeing that quote
                // again.
                value += next;
                i += 2;
                continue;
            }
            value += c;
            ++i;
        }
        if (!closed) {
            return FailHere("the string has no closing quote");
        }
        // Escapes are ASCII, so the raw bytes between the quotes are valid UTF-8 exactly when the
        // string is; checking them gives the column of the fault in the line.
        const std::string_view raw = rest.substr(open + 1, i - open - 1);
        // For a bad byte right after text "ab the rest starts at column 5, `open` is 1 and the
        // fault's offset is 2, which gives 5 + 1 + 1 + 2 = 9, the column of that byte.
        if (const auto bad = FindInvalidUtf8(raw)) {
            return FailHere("invalid UTF-8 at column " +
                            std::to_string(restColumn + open + 1 + *bad));
        }
        // `i` is on the closing quote, so this is what follows the string. Blanks and a comment
        // may stand there, nothing else.
        const std::string_view after = TrimBlanks(StripComment(rest.substr(i + 1)));
        if (!after.empty()) {
            return FailHere("unexpected " + Quote(after) + " after the closing quote");
        }
        if (value.empty()) {
            return FailHere("the string is empty, nothing to type");
        }
        command_.text = std::move(value);
        return true;
    }

    TraceCommand& command_;
    std::string& error_;
    // Points at the word in kCommands once Parse has found it, so it never dangles.
    const char* name_ = "";
    // Views into ParseInto's line buffer, which the next line overwrites; they must not be kept
    // beyond the current Parse.
    std::vector<std::string_view> args_;
};

}  // namespace

// Gives the word a trace uses for the kind, so ParseInto can name a command in a message just as
// it was written.
const char* ToString(TraceCommand::Kind kind) {
    for (const CommandWord& command : kCommands) {
        if (command.kind == kind) {
            return command.name;
        }
    }
    return "?";
}

// A line of 0 marks an error of the file as a whole, such as a failed read, and is left out:
// "a.trace: message" against "a.trace:12: message".
std::string TraceError::Format() const {
    if (line <= 0) {
        return file + ": " + message;
    }
    return file + ":" + std::to_string(line) + ": " + message;
}

//-----------------------------------------------------------------------------
// [SECTION] Packed commands
//-----------------------------------------------------------------------------
TraceCommand TraceCommands::operator[](std::size_t index) const {
    // Undoes push_back: each case must read the same slots that push_back filled for that kind, so
    // the two switches change together. The command is built anew and returned by value, and
    // fields its kind does not use keep their defaults. `index` is not checked.
    const Packed& packed = packed_[index];
    TraceCommand command;
    command.kind = packed.kind;
    command.line = packed.line;
    switch (packed.kind) {
        case Kind::Mode:
            command.mode = static_cast<GameMode>(packed.choice);
            break;
        case Kind::Car:
            command.car = static_cast<CarPresence>(packed.choice);
            break;
        case Kind::Flip:
        case Kind::Settings:
            // Bit 0 holds `flag` and bit 1 holds `ctrl`, as push_back packs them.
            command.flag = (packed.bits & 1u) != 0;
            break;
        case Kind::Stick:
            command.vertical = packed.a;
            command.horizontal = packed.b;
            break;
        case Kind::Input:
            command.input = inputs_[packed.ref];
            break;
        case Kind::Mouse:
        case Kind::Click:
            command.x = packed.a;
            command.y = packed.b;
            break;
        case Kind::Frames:
            command.frames = static_cast<long>(packed.ref);
            break;
        case Kind::Screen:
            command.width = static_cast<int>(packed.ref);
            command.height = static_cast<int>(packed.size);
            break;
        case Kind::Console:
        case Kind::Text:
        case Kind::Snapshot:
        case Kind::Key:
        case Kind::KeyDown:
        case Kind::KeyUp:
            // `ref` is the start and `size` the length in the shared text, since the texts are
            // stored end to end with no separator.
            command.text.assign(text_, packed.ref, packed.size);
            command.keyIndex = packed.key;
            break;
        case Kind::Press:
        case Kind::Release:
        case Kind::Reload:
            break;
    }
    // Restored for every kind, because push_back stores the bit without looking at the kind.
    command.ctrl = (packed.bits & 2u) != 0;
    return command;
}

// Returns false only when the shared text would outgrow its 32-bit offsets; nothing has been added
// then. The slots a, b, ref and size mean different things for different kinds.
bool TraceCommands::push_back(const TraceCommand& command) {
    Packed packed{};
    packed.kind = command.kind;
    packed.line = command.line;
    packed.bits = static_cast<std::uint8_t>((command.flag ? 1u : 0u) | (command.ctrl ? 2u : 0u));
    // The index is stored in a signed byte. One that does not fit becomes -1, the value for no
    // key, instead of wrapping round to another key: 200 is stored as -1, not as -56.
    packed.key = static_cast<std::int8_t>(
        command.keyIndex >= -1 && command.keyIndex < 128 ? command.keyIndex : -1);
    switch (command.kind) {
        case Kind::Mode:
            packed.choice = static_cast<std::uint8_t>(command.mode);
            break;
        case Kind::Car:
            packed.choice = static_cast<std::uint8_t>(command.car);
            break;
        case Kind::Stick:
            packed.a = command.vertical;
            packed.b = command.horizontal;
            break;
        case Kind::Mouse:
        case Kind::Click:
            packed.a = command.x;
            packed.b = command.y;
            break;
        case Kind::Input:
            // The size before the append is the index of the new entry, so this line must come
            // before the push_back.
            packed.ref = static_cast<std::uint32_t>(inputs_.size());
            inputs_.push_back(command.input);
            break;
        case Kind::Frames:
            // Keeps the count within what the parser accepts before it is narrowed; a negative one
            // from another caller becomes 0 rather than a huge unsigned number.
            packed.ref =
                static_cast<std::uint32_t>(std::clamp(command.frames, 0L, kMaxTraceFrames));
            break;
        case Kind::Screen:
            // A negative side becomes 0 for the same reason; converted directly, -1 would turn
            // into 4294967295.
            packed.ref = static_cast<std::uint32_t>(std::max(command.width, 0));
            packed.size = static_cast<std::uint32_t>(std::max(command.height, 0));
            break;
        case Kind::Console:
        case Kind::Text:
        case Kind::Snapshot:
        case Kind::Key:
        case Kind::KeyDown:
        case Kind::KeyUp:
            // Checked before the append, so that both the offset and the length fit in 32 bits.
            // For "abc" followed by "de" the slots are 0 and 3, then 3 and 2.
            if (text_.size() + command.text.size() > std::numeric_limits<std::uint32_t>::max()) {
                return false;
            }
            packed.ref = static_cast<std::uint32_t>(text_.size());
            packed.size = static_cast<std::uint32_t>(command.text.size());
            text_ += command.text;
            break;
        // Nothing is left to store for these: what Flip, Settings and Press carry is already in
        // `bits`.
        case Kind::Flip:
        case Kind::Settings:
        case Kind::Press:
        case Kind::Release:
        case Kind::Reload:
            break;
    }
    packed_.push_back(packed);
    return true;
}

// All three go together, because the packed entries hold offsets into text_ and indexes into
// inputs_.
void TraceCommands::clear() {
    packed_ = {};
    text_ = {};
    inputs_ = {};
}

//-----------------------------------------------------------------------------
// [SECTION] Reading a whole trace
//-----------------------------------------------------------------------------
namespace {
// On the first bad line returns false, fills `error` and leaves out.commands empty.
bool ParseInto(std::istream& in, const std::string& fileName, Trace& out, TraceError& error) {
    // `out` is reset first and filled only at the very end, from the locals below, so a failure on
    // any line leaves no commands from the lines before it.
    out.file = fileName;
    out.commands.clear();
    out.width = 0;
    out.height = 0;
    TraceCommands commands;
    int width = 0;
    int height = 0;
    // One line at a time into a buffer of the longest line allowed (plus a CR and the
    // terminator): a file without line ends, such as /dev/zero, is refused at its first line.
    std::vector<char> buffer(kMaxTraceLine + 2);
    int lineNumber = 0;
    // What the snapshot rules need: the names taken so far, and the reload not yet followed by a
    // frame (its line), if any.
    std::unordered_map<std::string, int> snapshotLines;
    int reloadWithoutFrame = 0;
    const auto fail = [&](int at, std::string message) {
        error.file = fileName;
        error.line = at;
        error.message = std::move(message);
        return false;
    };
    const auto tooLong = [&](int at) {
        return fail(at, "the line is longer than " + std::to_string(kMaxTraceLine) + " bytes");
    };
    for (;;) {
        // The buffer takes kMaxTraceLine + 1 bytes and the terminator. A line of just that many
        // bytes still passes getline; whether its last byte is an allowed carriage return is
        // settled by the length check further down.
        in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto count = static_cast<std::size_t>(in.gcount());
        // getline fails short of the file's end in two cases: the buffer filled up before a line
        // end came, which the count shows, or reading itself failed, which is reported after the
        // loop.
        if (in.fail() && !in.eof()) {
            if (count + 1 == buffer.size()) {
                return tooLong(lineNumber + 1);
            }
            break;
        }
        // The file ended right after a line end, so there is no further line. An empty line in the
        // middle still counts its line end and gives 1, not 0.
        if (count == 0 && in.eof()) {
            break;
        }
        if (lineNumber == std::numeric_limits<int>::max()) {
            return fail(0, "too many lines");
        }
        ++lineNumber;
        // The line end was taken (and counted) unless the file ended first.
        std::string_view view(buffer.data(), in.eof() ? count : count - 1);
        // The carriage return is not counted as part of the line, but a byte-order mark is, as it
        // is taken off only afterwards.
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
        // Blank lines and comments give no command but have been counted, so the line numbers in
        // messages match the file.
        if (start == view.size() || view[start] == '#') {
            continue;
        }
        std::size_t end = start;
        // A '#' ends the word as a blank does: "reload#again" is a reload with a comment.
        while (end < view.size() && !IsBlank(view[end]) && view[end] != '#') {
            ++end;
        }
        TraceCommand command;
        command.line = lineNumber;
        std::string message;
        LineParser parser(command, message);
        // Columns are 1-based bytes: `end` is the 0-based offset of the rest, so its column is
        // end+1.
        if (!parser.Parse(view.substr(start, end - start), view.substr(end), end + 1)) {
            return fail(lineNumber, std::move(message));
        }
        if (command.kind == Kind::Snapshot) {
            // The checks from here on need more than the one line, which is why LineParser does
            // not make them.
            if (command.text == kSheetName) {
                return fail(lineNumber, "snapshot: name " + Quote(command.text) +
                                            " is taken by the contact sheet");
            }
            // The reload's line is kept rather than a mere flag, so that the message can point to
            // it. Line numbers start at 1, so 0 means no reload is waiting.
            if (reloadWithoutFrame != 0) {
                return fail(lineNumber, "snapshot: no frame drawn since the reload on line " +
                                            std::to_string(reloadWithoutFrame) +
                                            "; run \"frames 1\" first");
            }
            // emplace leaves an entry that is already there as it was, so `taken` gives the line
            // that first used the name.
            const auto [taken, fresh] = snapshotLines.emplace(command.text, lineNumber);
            if (!fresh) {
                return fail(lineNumber, "snapshot: name " + Quote(command.text) +
                                            " is already used on line " +
                                            std::to_string(taken->second));
            }
        } else if (command.kind == Kind::Screen) {
            // The size is the run's, fixed before anything draws: only the first command sets it.
            if (!commands.empty()) {
                const TraceCommand first = commands[0];
                return fail(lineNumber, "screen: must be the first command (line " +
                                            std::to_string(first.line) + " has \"" +
                                            ToString(first.kind) + "\")");
            }
            width = command.width;
            height = command.height;
        } else if (command.kind == Kind::Reload) {
            // After two reloads in a row the later one is the line a message names.
            reloadWithoutFrame = lineNumber;
        } else if (command.kind == Kind::Frames || command.kind == Kind::Click ||
                   command.kind == Kind::Key) {
            // Only these three kinds count as drawing. With "reload", "mouse 5 5" and "snapshot a"
            // in a row the snapshot is refused; with "frames 1" in place of the mouse line it is
            // taken.
            reloadWithoutFrame = 0;
        }
        // Added only after the checks above, so that a screen command on the first line still
        // finds the list empty.
        if (!commands.push_back(command)) {
            return fail(lineNumber, "the trace's texts pass 4 GiB");
        }
    }
    // The loop also ends on a read error, and without this check the part read so far would pass
    // for a whole trace.
    if (in.bad()) {
        return fail(0, "cannot read: read error after line " + std::to_string(lineNumber));
    }
    out.commands = std::move(commands);
    // Both stay 0 when the trace has no screen command.
    out.width = width;
    out.height = height;
    return true;
}

bool LoadInto(const std::filesystem::path& path, Trace& out, TraceError& error) {
    const std::string name = path.string();
    // ParseInto resets these too, but the failures below return before it is called.
    out.file = name;
    out.commands.clear();
    out.width = 0;
    out.height = 0;
    const auto fail = [&](const std::string& reason) {
        error.file = name;
        error.line = 0;
        error.message = "cannot read: " + reason;
        return false;
    };
    std::error_code ec;
    // On some systems a directory opens like a file and fails only when read, so it is caught
    // first to give a clear reason. An error from this query counts as "not a directory", and the
    // open below then reports what is wrong.
    if (std::filesystem::is_directory(path, ec)) {
        return fail(std::generic_category().message(EISDIR));
    }
    // Cleared so that a value left by some earlier call is not given as the reason. The C++
    // standard does not promise that a failed open sets errno, hence the plain text as a fallback.
    errno = 0;
    // Binary mode leaves line ends as they are in the file on every system; ParseInto deals with
    // the carriage returns itself.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return fail(errno != 0 ? std::generic_category().message(errno) : "cannot open the file");
    }
    return ParseInto(file, name, out, error);
}
}  // namespace

// Turns ParseInto's bool and output arguments into a Result, so a caller gets either a whole trace
// or an error, never a part. `fileName` is not opened; it only labels the trace and its errors.
Result<Trace, TraceError> ParseTrace(std::istream& in, const std::string& fileName) {
    Trace trace;
    TraceError error;
    if (!ParseInto(in, fileName, trace, error)) {
        return Failure{std::move(error)};
    }
    return trace;
}

Result<Trace, TraceError> LoadTraceFile(const std::filesystem::path& path) {
    Trace trace;
    TraceError error;
    if (!LoadInto(path, trace, error)) {
        return Failure{std::move(error)};
    }
    return trace;
}

}  // namespace hostsim
