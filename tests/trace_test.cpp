// The trace reader: what each line turns into, what it refuses and how it says so.

// [SECTION] Helpers
// [SECTION] TraceParse
// [SECTION] TraceFile
// [SECTION] TraceUtf8

#include "trace/Trace.h"
#include "support/TestSupport.h"
#include "text/Utf8.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

//------------------------------------------------------------------------------
// [SECTION] Helpers
//------------------------------------------------------------------------------

using hostsim::CarPresence;
using hostsim::GameMode;
using hostsim::SetCar;
using hostsim::SetFlip;
using hostsim::SetInput;
using hostsim::SetMode;
using hostsim::SetStick;
using hostsim::Trace;
using hostsim::TraceCommand;
using hostsim::TraceError;
using hostsim::TraceOp;
namespace cmd = hostsim::cmd;
using testsupport::Take;

// Floats by their bits (as hex floats), so that -0 and 0, or nan and -nan, tell apart.
std::string Bits(float value) {
    // The hex float shows the value and the hex word after the slash shows its exact bits, so 1.0f
    // comes out as 0x1p+0/3f800000. The second part is what separates two NaNs, which could
    // otherwise print alike.
    std::ostringstream out;
    out << std::hexfloat << value << "/" << std::hex << std::bit_cast<std::uint32_t>(value);
    return out.str();
}

// A command for a message: its line number, index in the table and text.
std::string Describe(const TraceCommand& command) {
    // The variant index is included so that a command of the wrong type shows up as such in the
    // message, next to the text that hostsim::FormatTraceLine writes for it.
    return "line " + std::to_string(command.line) + " #" + std::to_string(command.op.index()) +
           " \"" + hostsim::FormatTraceLine(command.op) + "\"";
}

// Runs the reader over a string in memory and splits its result: true with the commands in
// `trace`, or false with the reason in `error`. `file` is just a label for the messages; its
// default is the "x.trace:1:" prefix that the expected messages in BadLines begin with, so the two
// must change together.
bool Parse(const std::string& text, Trace& trace, TraceError& error,
           const std::string& file = "x.trace") {
    std::istringstream in(text);
    return Take(hostsim::ParseTrace(in, file), trace, error);
}

// The special values are built from fixed bit patterns so that sign and payload are known exactly.
// Here the exponent bits are all ones, the top fraction bit is set and the sign bit is clear.
float Nan() {
    return std::bit_cast<float>(0x7fc00000u);
}
// The same pattern as Nan() with the sign bit set: 0x7fc00000 + 0x80000000 = 0xffc00000. Comparing
// the two as floats could not tell them apart, since a NaN is unequal even to itself.
float NegNan() {
    return std::bit_cast<float>(0xffc00000u);
}
// An exponent of all ones with a zero fraction is infinity; one fraction bit more would make it a
// NaN.
float Inf() {
    return std::bit_cast<float>(0x7f800000u);
}
float NegInf() {
    return std::bit_cast<float>(0xff800000u);
}

struct GoodLine {
    std::string line;
    TraceOp expected;
};

// The table behind both the reading test and the write-back test, so a row added here is checked
// in both directions: its spelling must parse to `expected`, and the text formatted from
// `expected` must parse to it again.
std::vector<GoodLine> GoodLines() {
    // The seven floats and the button word stand in the same order as the words of the matching
    // "input" row, so swapping two fields in the reader shows up as a mismatch.
    const hostsim::InputRecord mixed{1.0f, -1.0f, 0.25f, -0.5f, 0.0f, 1.0f, -1.0f, 0x0000000Fu};
    // The largest 32-bit button word. Two rows expect it, one without a prefix and in lower case,
    // one with an upper-case 0X, which fixes both the optional prefix and the case-blind digits.
    const hostsim::InputRecord allBits{0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu};
    // Values that a plain float comparison or a careless conversion would lose: a NaN, both
    // infinities, a negative zero, and 1e-40, which lies below the least normal float (about
    // 1.18e-38) and must survive as a subnormal.
    const hostsim::InputRecord hard{Nan(), Inf(), NegInf(), -0.0f, 1e-40f, 0, 0, 0x1Au};
    // Exactly the longest snapshot name that is accepted; BadLines uses 101 characters for the
    // first length that is refused.
    const std::string longName(100, 'n');
    // Many rows differ only in spelling. "console" trims the blanks at both ends and drops the
    // comment but keeps inner blanks, so the two spaces in "size  1.5" stay. A trailing carriage
    // return is dropped, and leading zeros do not count, so 007 is 7. Letter keys are expected as
    // upper-case character codes ('A' for "a"), the named ones as ImGuiKey values, and Ctrl held
    // on its own as key -1 with the ctrl flag set.
    return {
        {"mode freeplay", SetMode{GameMode::Freeplay}},
        {"mode training", SetMode{GameMode::Training}},
        {"mode match", SetMode{GameMode::Match}},
        {"car present", SetCar{CarPresence::Present}},
        {"car absent", SetCar{CarPresence::Absent}},
        {"car null", SetCar{CarPresence::Null}},
        {"flip yes", SetFlip{true}},
        {"flip no", SetFlip{false}},
        {"settings show", cmd::Settings{true}},
        {"settings hide", cmd::Settings{false}},
        {"stick 0.5 -1", SetStick{0.5f, -1.0f}},
        {"stick +1 -0", SetStick{1.0f, -0.0f}},
        {"stick .5 2.", SetStick{0.5f, 2.0f}},
        {"stick 2.5e-3 -1E2", SetStick{2.5e-3f, -100.0f}},
        {"stick nan -inf", SetStick{Nan(), NegInf()}},
        {"stick -nan INF", SetStick{NegNan(), Inf()}},
        {"stick infinity 1e-40", SetStick{Inf(), 1e-40f}},
        {"\t stick\t1\t2   # up and right", SetStick{1.0f, 2.0f}},
        {"stick 1 2#no blank before the comment", SetStick{1.0f, 2.0f}},
        {"input 1 -1 0.25 -0.5 0 1 -1 0x0000000F", SetInput{mixed}},
        {"input 0 0 0 0 0 0 0 ffffffff", SetInput{allBits}},
        {"input 0 0 0 0 0 0 0 0XFFFFFFFF", SetInput{allBits}},
        {"input nan inf -inf -0 1e-40 0 0 1a", SetInput{hard}},
        {"input 0 0 0 0 0 0 0 0", SetInput{}},
        {"console ic_toggle", cmd::Console{"ic_toggle"}},
        {"console \t ic_set size  1.5 \t # bigger", cmd::Console{"ic_set size  1.5"}},
        {"console echo \"é\"", cmd::Console{"echo \"é\""}},
        {"mouse 100 200.5", cmd::Mouse{100.0f, 200.5f}},
        {"mouse nan -inf", cmd::Mouse{Nan(), NegInf()}},
        {"press", cmd::Press{false}},
        {"press ctrl", cmd::Press{true}},
        {"release", cmd::Release{}},
        {"letgo", cmd::LetGo{}},
        {"click 10 -20", cmd::Click{10.0f, -20.0f, false}},
        {"click 10 -20 ctrl", cmd::Click{10.0f, -20.0f, true}},
        {"key enter", cmd::Key{ImGuiKey_Enter}},
        {"key escape ctrl", cmd::Key{ImGuiKey_Escape, true}},
        {"key tab", cmd::Key{ImGuiKey_Tab}},
        {"key backspace", cmd::Key{ImGuiKey_Backspace}},
        {"key delete", cmd::Key{ImGuiKey_Delete}},
        {"key left", cmd::Key{ImGuiKey_LeftArrow}},
        {"key down", cmd::Key{ImGuiKey_DownArrow}},
        {"key a ctrl", cmd::Key{'A', true}},
        {"key z", cmd::Key{'Z'}},
        {"key 0", cmd::Key{'0'}},
        {"key period", cmd::Key{'.'}},
        {"key minus", cmd::Key{'-'}},
        // Held keys take every key the host names, and Ctrl on its own.
        {"keydown a", cmd::KeyDown{'A'}},
        {"keydown home", cmd::KeyDown{ImGuiKey_Home}},
        {"keydown space ctrl", cmd::KeyDown{ImGuiKey_Space, true}},
        {"keydown ctrl", cmd::KeyDown{-1, true}},
        {"keyup enter", cmd::KeyUp{ImGuiKey_Enter}},
        {"keyup end ctrl", cmd::KeyUp{ImGuiKey_End, true}},
        {"keyup ctrl  # let go", cmd::KeyUp{-1, true}},
        {"text \"hello\"", cmd::Text{"hello"}},
        {"text \"# not a comment\"  # a comment", cmd::Text{"# not a comment"}},
        {"text  \"say \\\"hi\\\" \\\\ back\"", cmd::Text{"say \"hi\" \\ back"}},
        {"text \" \tspaced\t \"", cmd::Text{" \tspaced\t "}},
        {"text \"h\xC3\xA9llo \xE2\x86\x92 \xF0\x9F\x98\x80\"",
         cmd::Text{"h\xC3\xA9llo \xE2\x86\x92 \xF0\x9F\x98\x80"}},
        {"frames 1", cmd::Frames{1}},
        {"frames 007", cmd::Frames{7}},
        {"frames 10000000", cmd::Frames{10'000'000}},
        {"frames 0010000000", cmd::Frames{10'000'000}},
        {"snapshot a", cmd::Snapshot{"a"}},
        {"snapshot Run_1.before-Z9", cmd::Snapshot{"Run_1.before-Z9"}},
        {"snapshot ...", cmd::Snapshot{"..."}},
        {"snapshot .hidden", cmd::Snapshot{".hidden"}},
        {"snapshot " + longName, cmd::Snapshot{longName}},
        {"reload", cmd::Reload{}},
        {"  reload   # once more", cmd::Reload{}},
        {"reload\r", cmd::Reload{}},
        {"screen 1280x720", cmd::Screen{1280, 720}},
        {"screen 64x8192 # the least and the most", cmd::Screen{64, 8192}},
        {"screen 0640x480", cmd::Screen{640, 480}},
        {"screen 1280X720", cmd::Screen{1280, 720}},
    };
}

//------------------------------------------------------------------------------
// [SECTION] TraceParse
//------------------------------------------------------------------------------

TEST(TraceParse, EachGoodLineGivesItsCommand) {
    // The range-for keeps the vector returned by GoodLines alive until the loop ends, so the
    // reference into it stays valid. SCOPED_TRACE adds the input line to each failure below, which
    // would otherwise not say which row it came from.
    for (GoodLine& c : GoodLines()) {
        SCOPED_TRACE(c.line);
        Trace trace;
        TraceError error;
        ASSERT_TRUE(Parse(c.line, trace, error)) << error.Format();
        // Has to stop the test when it fails, because the comparison below reads commands[0].
        ASSERT_EQ(trace.commands.size(), 1u);
        // Every field bit for bit, so that a command that sets more than it should is caught too.
        const TraceCommand expected{c.expected, 1};
        // Compared with == inside EXPECT_TRUE so that the failure text is the readable one from
        // Describe. The comparison has to treat equal NaN bits as equal, or rows such as "stick
        // nan -inf" could not pass.
        EXPECT_TRUE(trace.commands[0] == expected)
            << "got " << Describe(trace.commands[0]) << ", expected " << Describe(expected);
    }
}

// However a line spells its command, the line written for it reads back as the same command.
TEST(TraceParse, EachGoodLineWritesBackAsTheSameCommand) {
    for (GoodLine& c : GoodLines()) {
        SCOPED_TRACE(c.line);
        // The text is written from the expected operation, not from a parse of c.line, so this
        // test does not lean on the original spelling. The formatter may choose another one:
        // "frames 007" holds the number 7, and only that has to come back.
        const std::string written = hostsim::FormatTraceLine(c.expected);
        Trace trace;
        TraceError error;
        ASSERT_TRUE(Parse(written, trace, error)) << written << ": " << error.Format();
        ASSERT_EQ(trace.commands.size(), 1u);
        const TraceCommand expected{c.expected, 1};
        EXPECT_TRUE(trace.commands[0] == expected)
            << "got " << Describe(trace.commands[0]) << ", expected " << Describe(expected);
    }
}

// `message` is the complete formatted error, file and line prefix included, and is compared
// exactly; rewording a message in the reader means changing its rows here.
struct BadLine {
    std::string line;
    std::string message;
};

// Each row is a single line with one reason to be refused, grouped by the kind of word that is
// wrong. Where a limit exists, the rows stand just past it, while GoodLines holds the limit
// itself.
std::vector<BadLine> BadLines() {
    // One character past the longest name. Its message quotes the first 48 characters and "..."
    // but still gives the full length of 101, the same shortening that the row of sixty 'q'
    // expects.
    const std::string tooLong(101, 'n');
    // The list for "keydown" and "keyup", which is longer than the one for "key": home, end, space
    // and a lone ctrl can be held but not tapped. That is why "key home" is refused below while
    // "keydown home" is a good line.
    const std::string kHeldKeys =
        "enter, escape, tab, backspace, delete, left, right, up, down, period, minus, home, end, "
        "space, a..z, 0..9 or ctrl";
    // Both bounds are inclusive: GoodLines accepts 64x8192, and the rows here refuse 63 and 8193.
    // The same wording covers malformed sizes and numbers too long for an integer.
    const std::string kNotASize = "is not WIDTHxHEIGHT between 64 and 8192";
    // UTF-8 columns count bytes from 1 at the start of the line and point at the first byte of the
    // bad sequence: in console ic_\xFF the word and its blank take 8 bytes and "ic_" three more,
    // so the column is 12. Comments go before words are counted, so "stick 1 # 2" has one number,
    // but a # inside an open quote belongs to the string. For "frames", the form is judged before
    // the size: a huge negative number is "not a whole number", a huge unsigned one is "too many".
    return {
        // commands
        {"jump", "x.trace:1: unknown command \"jump\""},
        {"Mode freeplay", "x.trace:1: unknown command \"Mode\""},
        {"stick,1,2", "x.trace:1: unknown command \"stick,1,2\""},
        {"frames5", "x.trace:1: unknown command \"frames5\""},
        {"text\"glued\"", "x.trace:1: unknown command \"text\"glued\"\""},
        {std::string(60, 'q'), "x.trace:1: unknown command \"" + std::string(48, 'q') + "...\""},
        // words
        {"mode", "x.trace:1: mode: expected 1 word (freeplay, training or match), got 0"},
        {"mode match freeplay",
         "x.trace:1: mode: expected 1 word (freeplay, training or match), got 2"},
        {"mode arcade", "x.trace:1: mode: expected freeplay, training or match, got \"arcade\""},
        {"mode Match", "x.trace:1: mode: expected freeplay, training or match, got \"Match\""},
        {"car", "x.trace:1: car: expected 1 word (present, absent or null), got 0"},
        {"car gone", "x.trace:1: car: expected present, absent or null, got \"gone\""},
        {"flip", "x.trace:1: flip: expected 1 word (yes or no), got 0"},
        {"flip yes no", "x.trace:1: flip: expected 1 word (yes or no), got 2"},
        {"flip maybe", "x.trace:1: flip: expected yes or no, got \"maybe\""},
        {"settings", "x.trace:1: settings: expected 1 word (show or hide), got 0"},
        {"settings open", "x.trace:1: settings: expected show or hide, got \"open\""},
        // numbers
        {"stick", "x.trace:1: stick: expected 2 numbers (V H), got 0"},
        {"stick 1", "x.trace:1: stick: expected 2 numbers (V H), got 1"},
        {"stick 1 2 3", "x.trace:1: stick: expected 2 numbers (V H), got 3"},
        {"stick 1 # 2", "x.trace:1: stick: expected 2 numbers (V H), got 1"},
        {"stick abc 1", "x.trace:1: stick: V \"abc\" is not a number"},
        {"stick 1 2x", "x.trace:1: stick: H \"2x\" is not a number"},
        {"stick 1,5 0", "x.trace:1: stick: V \"1,5\" is not a number"},
        {"stick ++1 0", "x.trace:1: stick: V \"++1\" is not a number"},
        {"stick +-1 0", "x.trace:1: stick: V \"+-1\" is not a number"},
        {"stick + 0", "x.trace:1: stick: V \"+\" is not a number"},
        {"stick 0x10 0", "x.trace:1: stick: V \"0x10\" is not a number"},
        {"stick 1e 0", "x.trace:1: stick: V \"1e\" is not a number"},
        {"stick nanx 0", "x.trace:1: stick: V \"nanx\" is not a number"},
        {"stick 1e39 0", "x.trace:1: stick: V \"1e39\" is out of range for a float"},
        {"stick 0 -1e-50", "x.trace:1: stick: H \"-1e-50\" is out of range for a float"},
        {"mouse 1", "x.trace:1: mouse: expected 2 numbers (X Y), got 1"},
        {"mouse 1 2 3", "x.trace:1: mouse: expected 2 numbers (X Y), got 3"},
        {"mouse 1 y", "x.trace:1: mouse: Y \"y\" is not a number"},
        {"input 0 0 0 0 0 0 0",
         "x.trace:1: input: expected 8 values (7 numbers, then the button bits in hex), got 7"},
        {"input 0 0 0 0 0 0 0 0 0",
         "x.trace:1: input: expected 8 values (7 numbers, then the button bits in hex), got 9"},
        {"input 0 0 0 x 0 0 0 0", "x.trace:1: input: F3 (Yaw) \"x\" is not a number"},
        {"input 0 0 0 0 0 0 1e99 0",
         "x.trace:1: input: F6 (DodgeStrafe) \"1e99\" is out of range for a float"},
        {"input 0 0 0 0 0 0 0 123456789",
         "x.trace:1: input: BITS \"123456789\" is not a hex word (1 to 8 hex digits, 0x optional)"},
        {"input 0 0 0 0 0 0 0 0x",
         "x.trace:1: input: BITS \"0x\" is not a hex word (1 to 8 hex digits, 0x optional)"},
        {"input 0 0 0 0 0 0 0 0xg1",
         "x.trace:1: input: BITS \"0xg1\" is not a hex word (1 to 8 hex digits, 0x optional)"},
        {"input 0 0 0 0 0 0 0 -1",
         "x.trace:1: input: BITS \"-1\" is not a hex word (1 to 8 hex digits, 0x optional)"},
        // pointer and keys
        {"press shift", "x.trace:1: press: expected \"ctrl\" or nothing, got \"shift\""},
        {"press ctrl ctrl", "x.trace:1: press: expected nothing or \"ctrl\", got 2"},
        {"release now", "x.trace:1: release: expected nothing, got 1"},
        {"letgo a b", "x.trace:1: letgo: expected nothing, got 2"},
        {"click 1",
         "x.trace:1: click: expected 2 numbers and an optional \"ctrl\" (X Y [ctrl]), got 1"},
        {"click 1 2 ctrl x",
         "x.trace:1: click: expected 2 numbers and an optional \"ctrl\" (X Y [ctrl]), got 4"},
        {"click 1 2 alt", "x.trace:1: click: expected \"ctrl\" or nothing after X Y, got \"alt\""},
        {"click a 2", "x.trace:1: click: X \"a\" is not a number"},
        {"key",
         "x.trace:1: key: expected a key name and an optional \"ctrl\" (NAME [ctrl]), got 0"},
        {"key a ctrl x",
         "x.trace:1: key: expected a key name and an optional \"ctrl\" (NAME [ctrl]), got 3"},
        {"key f1",
         "x.trace:1: key: unknown key \"f1\"; expected enter, escape, tab, backspace, delete, "
         "left, right, up, down, a..z, 0..9, period or minus"},
        {"key home",
         "x.trace:1: key: unknown key \"home\"; expected enter, escape, tab, backspace, delete, "
         "left, right, up, down, a..z, 0..9, period or minus"},
        {"key A",
         "x.trace:1: key: unknown key \"A\"; expected enter, escape, tab, backspace, delete, "
         "left, right, up, down, a..z, 0..9, period or minus"},
        {"key a shift",
         "x.trace:1: key: expected \"ctrl\" or nothing after the key name, got "
         "\"shift\""},
        // held keys
        {"keydown",
         "x.trace:1: keydown: expected a key name and an optional \"ctrl\" (NAME [ctrl]), got 0"},
        {"keyup a ctrl x",
         "x.trace:1: keyup: expected a key name and an optional \"ctrl\" (NAME [ctrl]), got 3"},
        {"keydown f1", "x.trace:1: keydown: unknown key \"f1\"; expected " + kHeldKeys},
        {"keyup A", "x.trace:1: keyup: unknown key \"A\"; expected " + kHeldKeys},
        {"keydown shift", "x.trace:1: keydown: unknown key \"shift\"; expected " + kHeldKeys},
        {"keydown ctrl ctrl", "x.trace:1: keydown: \"ctrl\" is given twice"},
        {"keyup ctrl a", "x.trace:1: keyup: \"ctrl\" is given twice"},
        {"keyup a shift",
         "x.trace:1: keyup: expected \"ctrl\" or nothing after the key name, got \"shift\""},
        // screen
        {"screen", "x.trace:1: screen: expected 1 size (WxH), got 0"},
        {"screen 1280 720", "x.trace:1: screen: expected 1 size (WxH), got 2"},
        {"screen 63x720", "x.trace:1: screen: \"63x720\" " + kNotASize},
        {"screen 1280x8193", "x.trace:1: screen: \"1280x8193\" " + kNotASize},
        {"screen +1280x720", "x.trace:1: screen: \"+1280x720\" " + kNotASize},
        {"screen 1280x", "x.trace:1: screen: \"1280x\" " + kNotASize},
        {"screen x720", "x.trace:1: screen: \"x720\" " + kNotASize},
        {"screen 1280x720x3", "x.trace:1: screen: \"1280x720x3\" " + kNotASize},
        {"screen 99999999999x720", "x.trace:1: screen: \"99999999999x720\" " + kNotASize},
        // console
        {"console", "x.trace:1: console: expected a command after \"console\""},
        {"console  \t ", "x.trace:1: console: expected a command after \"console\""},
        {"console # nothing", "x.trace:1: console: expected a command after \"console\""},
        {"console ic_\xFF", "x.trace:1: console: invalid UTF-8 at column 12"},
        // text
        {"text", "x.trace:1: text: expected a double-quoted string, e.g. text \"hello\""},
        {"text  # only a comment",
         "x.trace:1: text: expected a double-quoted string, e.g. text \"hello\""},
        {"text hello",
         "x.trace:1: text: expected a double-quoted string, e.g. text \"hello\", got \"hello\""},
        {"text \"abc", "x.trace:1: text: the string has no closing quote"},
        {"text \"abc # the closing quote is missing",
         "x.trace:1: text: the string has no closing quote"},
        {"text \"abc\\\"", "x.trace:1: text: the string has no closing quote"},
        {"text \"abc\\", "x.trace:1: text: the string has no closing quote"},
        {"text \"a\\nb\"",
         "x.trace:1: text: unknown escape \"\\n\"; a backslash escapes only \\\" or a backslash"},
        {"text \"a\\\xC3\xA9\"",
         "x.trace:1: text: unknown escape \"\\\xC3\xA9\"; a backslash escapes only \\\" or a "
         "backslash"},
        {"text \"ab\" cd", "x.trace:1: text: unexpected \"cd\" after the closing quote"},
        {"text \"ab\"\"cd\"", "x.trace:1: text: unexpected \"\"cd\"\" after the closing quote"},
        {"text \"\"", "x.trace:1: text: the string is empty, nothing to type"},
        {"text \"a\xFF\"", "x.trace:1: text: invalid UTF-8 at column 8"},
        {"text \"\\\\\xC3\"", "x.trace:1: text: invalid UTF-8 at column 9"},
        {"text \"\xC0\xAF\"", "x.trace:1: text: invalid UTF-8 at column 7"},
        {"text \"\xED\xA0\x80\"", "x.trace:1: text: invalid UTF-8 at column 7"},
        {"text \"\xF4\x90\x80\x80\"", "x.trace:1: text: invalid UTF-8 at column 7"},
        {"text \"ab\xE2\x82\"", "x.trace:1: text: invalid UTF-8 at column 9"},
        // frames
        {"frames", "x.trace:1: frames: expected 1 whole number (N), got 0"},
        {"frames 1 2", "x.trace:1: frames: expected 1 whole number (N), got 2"},
        {"frames abc", "x.trace:1: frames: \"abc\" is not a whole number"},
        {"frames 1.5", "x.trace:1: frames: \"1.5\" is not a whole number"},
        {"frames 1e3", "x.trace:1: frames: \"1e3\" is not a whole number"},
        {"frames 0x10", "x.trace:1: frames: \"0x10\" is not a whole number"},
        // Digits only, as every whole number: a sign of either kind is refused as a word is.
        {"frames +5", "x.trace:1: frames: \"+5\" is not a whole number"},
        {"frames -3", "x.trace:1: frames: \"-3\" is not a whole number"},
        {"frames +0", "x.trace:1: frames: \"+0\" is not a whole number"},
        {"frames -0", "x.trace:1: frames: \"-0\" is not a whole number"},
        {"frames +-1", "x.trace:1: frames: \"+-1\" is not a whole number"},
        {"frames -", "x.trace:1: frames: \"-\" is not a whole number"},
        {"frames +", "x.trace:1: frames: \"+\" is not a whole number"},
        {"frames 5+", "x.trace:1: frames: \"5+\" is not a whole number"},
        {"frames -99999999999999999999999",
         "x.trace:1: frames: \"-99999999999999999999999\" is not a whole number"},
        {"frames 0", "x.trace:1: frames: \"0\" is too few, the least is 1"},
        {"frames 000", "x.trace:1: frames: \"000\" is too few, the least is 1"},
        {"frames 10000001", "x.trace:1: frames: \"10000001\" is too many, the most is 10000000"},
        {"frames 010000001", "x.trace:1: frames: \"010000001\" is too many, the most is 10000000"},
        {"frames 99999999999999999999999",
         "x.trace:1: frames: \"99999999999999999999999\" is too many, the most is 10000000"},
        // snapshot
        {"snapshot", "x.trace:1: snapshot: expected 1 name, got 0"},
        {"snapshot # no name", "x.trace:1: snapshot: expected 1 name, got 0"},
        {"snapshot a b", "x.trace:1: snapshot: expected 1 name, got 2"},
        {"snapshot a/b",
         "x.trace:1: snapshot: name \"a/b\" may only use letters, digits, '.', '_' and '-'"},
        {"snapshot /abs",
         "x.trace:1: snapshot: name \"/abs\" may only use letters, digits, '.', '_' and '-'"},
        {"snapshot ..\\up",
         "x.trace:1: snapshot: name \"..\\up\" may only use letters, digits, '.', '_' and '-'"},
        {"snapshot a:b",
         "x.trace:1: snapshot: name \"a:b\" may only use letters, digits, '.', '_' and '-'"},
        {"snapshot \"\"",
         "x.trace:1: snapshot: name \"\"\"\" may only use letters, digits, '.', '_' and '-'"},
        {"snapshot caf\xC3\xA9",
         "x.trace:1: snapshot: name \"caf\xC3\xA9\" may only use letters, digits, '.', '_' and "
         "'-'"},
        {"snapshot .", "x.trace:1: snapshot: name \".\" is not allowed"},
        {"snapshot ..", "x.trace:1: snapshot: name \"..\" is not allowed"},
        {"snapshot " + tooLong, "x.trace:1: snapshot: name \"" + std::string(48, 'n') +
                                    "...\" is 101 characters long, the most is 100"},
        {"reload now", "x.trace:1: reload: expected nothing, got 1"},
    };
}

TEST(TraceParse, EachBadLineIsRefusedWithItsMessage) {
    for (const BadLine& c : BadLines()) {
        SCOPED_TRACE(c.line);
        Trace trace;
        TraceError error;
        // Stops at the first line that is wrongly accepted, since the error checked next would
        // then have nothing to say.
        ASSERT_FALSE(Parse(c.line, trace, error));
        EXPECT_EQ(error.Format(), c.message);
        // File and line are also checked as separate fields, because callers can read them without
        // going through Format.
        EXPECT_EQ(error.file, "x.trace");
        EXPECT_EQ(error.line, 1);
        // The trace is new in each round, so this shows that a refused line adds no command. That
        // commands from an earlier read are cleared is tested in
        // ABadLineRefusesTheWholeTraceAtItsLine.
        EXPECT_TRUE(trace.commands.empty());
    }
}

TEST(TraceParse, ReadsAWholeTraceWithItsLineNumbers) {
    const std::string text =
        "# a short session\n"
        "\n"
        "mode training\r\n"
        "   \t  \n"
        "  # indented comment\n"
        "stick 0 1 # right\n"
        "frames 100000\n"
        "text \"a#b\"\n"
        "snapshot after\n"
        "reload";  // no newline at the end
    Trace trace;
    TraceError error;
    ASSERT_TRUE(Parse(text, trace, error, "demo.trace")) << error.Format();
    EXPECT_EQ(trace.file, "demo.trace");
    // The second value of each entry is the line number in the text above; adding or removing a
    // line there shifts the ones that follow.
    const TraceCommand expected[] = {{SetMode{GameMode::Training}, 3}, {SetStick{0, 1}, 6},
                                     {cmd::Frames{100000}, 7},         {cmd::Text{"a#b"}, 8},
                                     {cmd::Snapshot{"after"}, 9},      {cmd::Reload{}, 10}};
    // Equal lengths are required before the loop, which indexes both lists with the same i.
    ASSERT_EQ(trace.commands.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(trace.commands[i] == expected[i])
            << "got " << Describe(trace.commands[i]) << ", expected " << Describe(expected[i]);
    }
}

TEST(TraceParse, TheScreenSizeComesOnlyFromTheFirstCommand) {
    struct Case {
        std::string text;
        // Doubles as the switch for the case: an empty string means that the parse must succeed,
        // any other text that it must fail with exactly this message.
        std::string error;  // empty: the trace is good
        // 0 by 0 means that the trace sets no size, which is expected both for a trace without
        // "screen" and for a refused one.
        int width, height;
    };
    // First means the first command, not the first line: the comment and the blank line before
    // "screen" in the second case do no harm. The error belongs to the line of the late "screen"
    // and names the line and word of the command that came first, which may itself be a "screen".
    const Case cases[] = {
        {"frames 1\n", "", 0, 0},
        {"# recorded by play\n\nscreen 640x480\nframes 1\n", "", 640, 480},
        {"screen 640x480", "", 640, 480},
        {"mode match\nscreen 640x480\n",
         "x.trace:2: screen: must be the first command (line 1 has "
         "\"mode\")",
         0, 0},
        {"screen 640x480\nscreen 800x600\n",
         "x.trace:2: screen: must be the first command (line 1 has \"screen\")", 0, 0},
        // A bad line later leaves no size behind either.
        {"screen 640x480\nframes 0\n", "x.trace:2: frames: \"0\" is too few, the least is 1", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Trace trace;
        // Starting from a size that no case expects proves that the read resets it. With zeros
        // here, a reader that left old values in place would still pass the cases that expect 0.
        trace.width = 1;
        trace.height = 1;
        TraceError error;
        EXPECT_EQ(Parse(c.text, trace, error), c.error.empty()) << error.Format();
        // The error is formatted only for cases that should fail; after a good read its content is
        // of no interest.
        EXPECT_EQ(c.error.empty() ? "" : error.Format(), c.error);
        EXPECT_EQ(trace.width, c.width) << "the trace's screen width";
        EXPECT_EQ(trace.height, c.height) << "the trace's screen height";
    }
}

// A recording writes floats with "%.9g": each must read back to the very same bits, -0 and
// subnormals included (NaN keeps its sign; its payload is not written).
TEST(TraceParse, FloatsWrittenWithNineDigitsReadBackBitForBit) {
    // Hand-picked edges of the float format come first, so that they are tested whatever the
    // generated values below happen to hit.
    std::vector<std::uint32_t> patterns = {
        0x00000000u, 0x80000000u,                            // 0, -0
        0x00000001u, 0x80000001u,                            // the least subnormal
        0x00000002u, 0x0000ffffu, 0x007fffffu, 0x807fffffu,  // subnormals up to the greatest
        0x00800000u, 0x80800000u,                            // the least normal
        0x7f7fffffu, 0xff7fffffu,                            // the greatest finite
        0x3f800000u, 0x3f800001u, 0x3f7fffffu, 0xbf800000u,  // 1 and its neighbours, -1
        0x3dcccccdu, 0x3eaaaaabu,                            // 0.1, 1/3
        0x7f800000u, 0xff800000u,                            // infinities
        0x7fc00000u, 0xffc00000u,                            // NaN, -NaN
    };
    // And a spread over every exponent and sign.
    std::uint32_t bits = 12345u;
    // The unsigned arithmetic wraps at 32 bits on purpose. With an odd addend and a multiplier
    // that is one more than a multiple of 4, the sequence visits every 32-bit word before
    // repeating, so these 100000 patterns are distinct. The fixed start gives the same patterns in
    // each run, which lets a failure be repeated.
    for (int i = 0; i < 100000; ++i) {
        bits = bits * 2654435761u + 40503u;
        patterns.push_back(bits);
    }
    // The patterns go into one long trace, one "stick" line each, so the reader runs once and
    // command i belongs to pattern i.
    std::string text;
    // Room to spare: a float in this format takes at most 15 characters, as in -1.23456789e-38, so
    // a line needs 6 + 15 + 1 + 15 + 1 characters and the terminator, 39 in all.
    char line[96];
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const float v = std::bit_cast<float>(patterns[i]);
        const float h = std::bit_cast<float>(patterns[(i + 1) % patterns.size()]);
        // Nine significant digits are enough to tell any two neighbouring floats apart: 0x3f800001
        // is written as 1.00000012 and cannot be taken for 1. The widening to double, which printf
        // needs anyway, does not change a finite value.
        std::snprintf(line, sizeof line, "stick %.9g %.9g\n", static_cast<double>(v),
                      static_cast<double>(h));
        text += line;
    }
    Trace trace;
    TraceError error;
    ASSERT_TRUE(Parse(text, trace, error)) << error.Format();
    ASSERT_EQ(trace.commands.size(), patterns.size());
    // NaNs are matched by sign alone because the text "nan" or "-nan" carries no payload.
    // Everything else is compared as bits, since == on floats would accept 0 where -0 was written.
    const auto same = [](float read, std::uint32_t wanted) {
        const float expected = std::bit_cast<float>(wanted);
        if (std::isnan(expected)) {
            return std::isnan(read) && std::signbit(read) == std::signbit(expected);
        }
        return std::bit_cast<std::uint32_t>(read) == wanted;
    };
    // Ends the loop after ten mismatches; a fault in the number reader could otherwise print a
    // message for each of the 100000 or so lines.
    int wrong = 0;
    for (std::size_t i = 0; i < patterns.size() && wrong < 10; ++i) {
        const TraceCommand& command = trace.commands[i];
        const auto* stick = std::get_if<SetStick>(&command.op);
        // get_if gives a null pointer when the command is of another type, so this must hold
        // before the fields are read.
        ASSERT_NE(stick, nullptr) << Describe(command);
        // The index arithmetic has to mirror the loop that wrote the lines: V from pattern i, H
        // from pattern i + 1 with the same wrap at the end.
        if (!same(stick->vertical, patterns[i]) ||
            !same(stick->horizontal, patterns[(i + 1) % patterns.size()])) {
            ++wrong;
            ADD_FAILURE() << "a float read back changed: line " << command.line << " gives "
                          << Bits(stick->vertical) << " " << Bits(stick->horizontal);
        }
    }
}

TEST(TraceParse, AnEmptyTraceHasNoCommands) {
    for (const char* text : {"", "\n\n", "# only\n  # comments\n"}) {
        SCOPED_TRACE(text);
        Trace trace;
        // A leftover command from before the read. Without it, a reader that never touched the
        // trace would pass as well.
        trace.commands.emplace_back();
        TraceError error;
        EXPECT_TRUE(Parse(text, trace, error));
        EXPECT_TRUE(trace.commands.empty());
    }
}

TEST(TraceParse, ABadLineRefusesTheWholeTraceAtItsLine) {
    const std::string text =
        "mode match\n"
        "# comment\n"
        "\n"
        "frames 3\n"
        "stick 1\n"
        "frames 2\n"
        "jump\n";
    Trace trace;
    trace.commands.emplace_back();  // left over from an earlier read
    TraceError error;
    ASSERT_FALSE(Parse(text, trace, error, "demo.trace"));
    EXPECT_EQ(error.line, 5);
    EXPECT_EQ(error.Format(), "demo.trace:5: stick: expected 2 numbers (V H), got 1");
    EXPECT_TRUE(trace.commands.empty());
}

//------------------------------------------------------------------------------
// [SECTION] TraceFile
//------------------------------------------------------------------------------

class TraceFile : public ::testing::Test {
protected:
    // Gives each test an empty directory of its own. The process id and the test name keep tests
    // that run side by side apart, and the removal first clears what an aborted run with the same
    // id may have left.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("trace_test_" + std::to_string(::getpid()) + "_" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    // googletest also calls this after a failed ASSERT in the test body, so the directory goes
    // away in that case too.
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path Write(const std::string& name, const std::string& content) {
        const auto path = dir / name;
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file before the path is handed out for reading. Binary mode writes the
        // bytes as given, without translating line ends.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::filesystem::path dir;
};

TEST_F(TraceFile, LoadsAFile) {
    const auto path = Write("ok.trace", "car absent\nclick 5 6 ctrl\n");
    Trace trace;
    TraceError error;
    ASSERT_TRUE(Take(hostsim::LoadTraceFile(path), trace, error)) << error.Format();
    // The label of a trace read from disk is the path as the caller passed it, and error messages
    // begin with it.
    EXPECT_EQ(trace.file, path.string());
    ASSERT_EQ(trace.commands.size(), 2u);
    // The extra parentheses are needed: the preprocessor does not see braces as grouping, so the
    // comma inside TraceCommand{...} would split the macro's argument in two.
    EXPECT_TRUE(trace.commands[0] == (TraceCommand{SetCar{CarPresence::Absent}, 1}))
        << Describe(trace.commands[0]);
    EXPECT_TRUE(trace.commands[1] == (TraceCommand{cmd::Click{5, 6, true}, 2}))
        << Describe(trace.commands[1]);
}

TEST_F(TraceFile, ErrorsNameTheFileAsGiven) {
    // The first line is good and the second is bad, so this also shows that a file is refused as a
    // whole, like a trace read from a string.
    const auto path = Write("bad.trace", "reload\nmode arcade\n");
    Trace trace;
    TraceError error;
    ASSERT_FALSE(Take(hostsim::LoadTraceFile(path), trace, error));
    EXPECT_EQ(error.Format(),
              path.string() + ":2: mode: expected freeplay, training or match, got \"arcade\"");
    EXPECT_TRUE(trace.commands.empty());
}

TEST_F(TraceFile, AFileThatCannotBeReadIsAnErrorOnNoLine) {
    struct Case {
        std::filesystem::path path;
        std::string reason;
    };
    // The reasons are the Linux system texts for a missing path and for a directory. The last case
    // names the test's own directory, which exists but cannot be read as a file.
    const Case cases[] = {
        {dir / "missing.trace", "No such file or directory"},
        {dir / "no-dir" / "x.trace", "No such file or directory"},
        {dir, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        Trace trace;
        trace.commands.emplace_back();
        TraceError error;
        ASSERT_FALSE(Take(hostsim::LoadTraceFile(c.path), trace, error));
        EXPECT_EQ(error.line, 0);
        EXPECT_EQ(error.file, c.path.string());
        EXPECT_EQ(error.Format(), c.path.string() + ": cannot read: " + c.reason);
        EXPECT_TRUE(trace.commands.empty());
    }
}

//------------------------------------------------------------------------------
// [SECTION] TraceUtf8
//------------------------------------------------------------------------------

TEST(TraceUtf8, DecodesCodePointsAndReplacesIllFormedBytes) {
    struct Case {
        std::string utf8;
        std::u32string expected;
    };
    // How many replacements come out depends on where the bytes stop being a possible sequence. E2
    // 82 is a proper start that breaks off, so it becomes one U+FFFD; C0 can never start a
    // character, so C0 AF becomes two. The truncated case is split into two literals because a hex
    // escape swallows each hex digit that follows, and \x82b would be read as a single number.
    const Case cases[] = {
        {"", U""},
        {"abc", U"abc"},
        {"h\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80", U"h\u00E9 \u2192 \U0001F600"},
        {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
        {"\xFF", U"\uFFFD"},
        // A truncated sequence is one replacement; the byte after it stays.
        {"a\xE2\x82"
         "b",
         U"a\uFFFDb"},
        // Overlong forms, surrogates and code points past U+10FFFF: each byte is replaced.
        {"\xC0\xAF", U"\uFFFD\uFFFD"},
        {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\x80x", U"\uFFFDx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(hostsim::DecodeUtf8(c.utf8), c.expected);
    }
}

TEST(TraceUtf8, EncodesCodePointsAndReplacesThoseUtf8CannotHold) {
    struct Case {
        char32_t codePoint;
        std::string utf8;
    };
    // The valid values sit at the edges of each encoded length: 0x7F is the last with one byte,
    // 0x80 to 0x7FF take two, 0x800 starts three and 0x10000 starts four. For 0x7FF the five high
    // bits go into DF and the six low bits into BF. The surrogate range is tested at both its
    // ends.
    const Case cases[] = {
        {U'a', "a"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        // A surrogate, and past the last code point: the replacement character.
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        // The cast makes the value printable, since char32_t cannot be sent to a narrow stream in
        // C++20. It appears in decimal, so 0xD800 reads as 55296.
        SCOPED_TRACE(static_cast<unsigned>(c.codePoint));
        // Declared inside the loop because the encoder appends to the string it gets; reusing one
        // would leave the bytes of earlier cases in front.
        std::string encoded;
        hostsim::AppendEncodedUtf8(c.codePoint, encoded);
        EXPECT_EQ(encoded, c.utf8) << "the code point is not encoded as UTF-8";
        // Checks the encoder against the project's own validator, so the two must agree on what
        // well-formed means, also for the code points that were replaced.
        EXPECT_FALSE(hostsim::FindInvalidUtf8(encoded)) << "the encoder made ill-formed UTF-8";
    }
}

}  // namespace
