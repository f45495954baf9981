// The trace checks a whole trace must pass before anything runs: snapshot names and their place,
// line length, the byte-order mark, what a parsed command costs, and how echoed text is shown.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "host/Host.h"
#include "support/TestSupport.h"
#include "text/Utf8.h"
#include "trace/Trace.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using hostsim::Trace;
using hostsim::TraceError;

bool Parse(const std::string& text, Trace& trace, TraceError& error) {
    std::istringstream in(text);
    return testsupport::Take(hostsim::ParseTrace(in, "x.trace"), trace, error);
}

// Bytes of heap in use right now.
std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // Small blocks in the arenas and large ones mapped on their own.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// A whole trace and what the check must say of it.
struct Verdict {
    const char* what;
    std::string text;
    std::string message;  // empty: accepted
};

// Each trace is accepted, or refused with exactly its message, as Say shows it, and nothing of it
// kept.
void ExpectVerdicts(const std::vector<Verdict>& cases) {
    for (const Verdict& c : cases) {
        SCOPED_TRACE(c.what);
        Trace trace;
        TraceError error;
        const bool ok = Parse(c.text, trace, error);
        if (c.message.empty()) {
            EXPECT_TRUE(ok) << "refused: " << error.Format();
        } else {
            EXPECT_FALSE(ok) << "a trace that must be refused was accepted";
            EXPECT_EQ(hostsim::Escaped(error.Format()), c.message)
                << "the refusal names the line and the reason";
            EXPECT_TRUE(trace.commands.empty()) << "nothing of a refused trace is kept";
        }
    }
}

TEST(TraceCheck, RefusesSnapshotsThatWouldCollideOrShowAStaleFrame) {
    ExpectVerdicts({
        {"the sheet's name", "frames 1\nsnapshot sheet\n",
         "x.trace:2: snapshot: name \"sheet\" is taken by the contact sheet"},
        {"a name used twice", "frames 1\nsnapshot a\nframes 1\nsnapshot b\nsnapshot a\n",
         "x.trace:5: snapshot: name \"a\" is already used on line 2"},
        {"right after a reload", "console togglemenu InputCompass\nframes 1\nreload\nsnapshot s\n",
         "x.trace:4: snapshot: no frame drawn since the reload on line 3; run \"frames 1\" first"},
        {"after a reload and state changes only",
         "frames 1\nreload\nstick 0 1\nmouse 1 2\nsnapshot s\n",
         "x.trace:5: snapshot: no frame drawn since the reload on line 2; run \"frames 1\" first"},
        {"names differing in case are different files", "frames 1\nsnapshot a\nsnapshot A\n", ""},
        {"sheet only as part of a name", "frames 1\nsnapshot sheet2\nsnapshot my-sheet\n", ""},
        {"a frame after the reload", "frames 1\nreload\nframes 1\nsnapshot s\n", ""},
        {"a click draws frames", "reload\nclick 5 5\nsnapshot s\n", ""},
        {"a key draws frames", "reload\nkey enter\nsnapshot s\n", ""},
    });
}

TEST(TraceCheck, LinesAreCappedAtOneMebibyte) {
    const std::size_t cap = hostsim::kMaxTraceLine;
    ExpectVerdicts({
        {"a comment of exactly the cap", "frames 1\n#" + std::string(cap - 1, 'a') + "\nframes 2\n",
         ""},
        {"the cap with a CR before the line end", "#" + std::string(cap - 1, 'a') + "\r\n", ""},
        {"the last line at the cap without a line end", "frames 1\n#" + std::string(cap - 1, 'a'),
         ""},
        {"one byte over", "frames 1\n#" + std::string(cap, 'a') + "\nframes 2\n",
         "x.trace:2: the line is longer than 1048576 bytes"},
        {"zeros without a line end, as /dev/zero gives", std::string(2 * cap, '\0'),
         "x.trace:1: the line is longer than 1048576 bytes"},
    });
}

// A command is one value, as large as its largest kind (a 32-byte input record, or a string) with
// its line beside it: 48 bytes, and a little more for the deque that holds it.
TEST(TraceCheck, AParsedCommandCostsTensOfBytes) {
    constexpr int kLines = 200000;
    std::string text;
    for (int i = 0; i < kLines; ++i) {
        text += i % 4 == 0   ? "release\n"
                : i % 4 == 1 ? "stick 0.5 -1\n"
                : i % 4 == 2 ? "frames 3\n"
                             : "press ctrl\n";
    }
    std::istringstream in(text);
    Trace trace;
    TraceError error;
    const std::size_t before = HeapInUse();
    ASSERT_TRUE(testsupport::Take(hostsim::ParseTrace(in, "x.trace"), trace, error))
        << error.Format();
    const std::size_t after = HeapInUse();
    ASSERT_EQ(trace.commands.size(), static_cast<std::size_t>(kLines));
    const double perCommand = static_cast<double>(after - before) / kLines;
    std::printf("heap per parsed command: %.1f bytes\n", perCommand);
    EXPECT_LT(perCommand, 64.0) << "a parsed command holds more than tens of bytes";
}

TEST(TraceCheck, ByteOrderMarkAtTheStartIsSkipped) {
    ExpectVerdicts({
        {"at the start",
         "\xEF\xBB\xBF"
         "console togglemenu InputCompass\nframes 1\n",
         ""},
        {"before a comment", "\xEF\xBB\xBF# a trace\nframes 1\n", ""},
        {"alone", "\xEF\xBB\xBF", ""},
        {"on a later line it is no mark but text, shown escaped",
         "frames 1\n\xEF\xBB\xBF"
         "frames 1\n",
         "x.trace:2: unknown command \"\\ufeffframes\""},
        {"twice at the start",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "frames 1\n",
         "x.trace:1: unknown command \"\\ufeffframes\""},
    });
    Trace trace;
    TraceError error;
    ASSERT_TRUE(
        Parse("\xEF\xBB\xBF"
              "console togglemenu InputCompass\n",
              trace, error));
    EXPECT_TRUE(trace.commands[0].op ==
                hostsim::TraceOp{hostsim::cmd::Console{"togglemenu InputCompass"}})
        << "the mark is not kept";
}

TEST(TraceCheck, EchoedTextShowsControlBytesEscaped) {
    struct Case {
        const char* what;
        std::string line;
        std::string message;
    };
    const Case cases[] = {
        {"an escape sequence in a command word", "st\x1b[31mick 1 2",
         "x.trace:1: unknown command \"st\\x1b[31mick\""},
        {"a NUL in a number", std::string("stick 1\0x 2", 11),
         "x.trace:1: stick: V \"1\\x00x\" is not a number"},
        {"a C1 control (U+009B, a one-byte CSI)",
         "mode \xC2\x9B"
         "2J",
         "x.trace:1: mode: expected freeplay, training or match, got \"\\u009b2J\""},
        {"DEL and a bell", "car \x7f\x07",
         "x.trace:1: car: expected present, absent or null, got "
         "\"\\x7f\\x07\""},
        {"ill-formed UTF-8", "flip \xFF\xC3",
         "x.trace:1: flip: expected yes or no, got "
         "\"\\xff\\xc3\""},
        {"printable UTF-8 stays", "mode caf\xC3\xA9",
         "x.trace:1: mode: expected freeplay, training or match, got \"caf\xC3\xA9\""},
        // A backslash that could be read as an escape shows doubled: a literal "\x1b" is never
        // shown as an ESC is.
        {"a literal backslash and x1b", "st\\x1b[31mick 1 2",
         "x.trace:1: unknown command \"st\\\\x1b[31mick\""},
        {"a literal backslash before an ESC", "st\\\x1b[31mick 1 2",
         "x.trace:1: unknown command \"st\\\\\\x1b[31mick\""},
        {"a literal backslash and t, n, r, u, and another backslash", "car \\t\\n\\r\\u\\\\",
         "x.trace:1: car: expected present, absent or null, got "
         "\"\\\\t\\\\n\\\\r\\\\u\\\\\\\""},
        {"a backslash nothing could take for an escape stays single", "car C:\\Data\\a\\",
         "x.trace:1: car: expected present, absent or null, got \"C:\\Data\\a\\\""},
        {"an unknown escape in a text", "text \"a\\x41\"",
         "x.trace:1: text: unknown escape \"\\\\x\"; a backslash escapes only \\\" or a "
         "backslash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Trace trace;
        TraceError error;
        ASSERT_FALSE(Parse(c.line + "\n", trace, error));
        // As Say shows it: the message holds the bytes as they came, escaped once as it goes out.
        EXPECT_EQ(hostsim::Escaped(error.Format()), c.message)
            << "echoed bytes are shown escaped, and whole";
    }
}

TEST(TraceCheck, HostReportsShowConsoleTextEscaped) {
    hostsim::Host host(testsupport::Parts());
    host.RunCommand("\x1b]0;owned\x07hello");
    host.RunCommand("togglemenu \x1b[2J");
    // Tabs and line ends inside the line move the terminal's cursor: shown by name.
    host.RunCommand("tab\there\r\nend");
    ASSERT_EQ(host.Log().size(), 3u);
    EXPECT_EQ(host.Log()[0], "unknown command: \"\\x1b]0;owned\\x07hello\"");
    EXPECT_EQ(host.Log()[1], "togglemenu: no plugin window named \"\\x1b[2J\"");
    EXPECT_EQ(host.Log()[2], "unknown command: \"tab\\there\\r\\nend\"");
}

}  // namespace
