// The trace command table as a whole: each command written back as a line reads as the same
// command, and the reference's table of commands lists each command once, with an example line
// of it that reads and writes back as itself.

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "support/TestSupport.h"
#include "trace/Trace.h"

namespace {

using hostsim::Trace;
using hostsim::TraceCommand;
using hostsim::TraceError;
using hostsim::TraceOp;

// Each command in the one form the writer gives it, with the values that are hardest to carry
// through text: -0, the least subnormal, the least normal and the greatest float, NaNs of both
// signs, infinities, every button bit, quotes, backslashes and a '#' inside a string, UTF-8.
// Each command's plain form is the reference's example of it (DocumentedTable below), so a new
// command needs no line here.
const char* const kWritten[] = {
    "mode freeplay",
    "mode training",
    "mode match",
    "car present",
    "car absent",
    "car null",
    "flip yes",
    "flip no",
    "stick 0.5 -1",
    "stick -0 1.40129846e-45",
    "stick nan -inf",
    "stick -nan 3.40282347e+38",
    "input 1 -1 0.25 -0.5 -0 1.17549435e-38 inf 0000000f",
    "input 0 0 0 0 0 0 0 ffffffff",
    "console togglemenu InputCompass",
    "console echo \"\xC3\xA9\" \\ back",
    "settings show",
    "settings hide",
    "mouse 100 200.5",
    "mouse -0 nan",
    "press",
    "press ctrl",
    "release",
    "click 10 -20",
    "click 0.333333343 7 ctrl",
    "key enter",
    "key a ctrl",
    "key period",
    "keydown home",
    "keydown space ctrl",
    "keydown ctrl",
    "keyup enter",
    "keyup end ctrl",
    "keyup ctrl",
    "letgo",
    "text \"say \\\"hi\\\" \\\\ back # here\"",
    "text \"h\xC3\xA9llo \xF0\x9F\x98\x80\"",
    "frames 1",
    "frames 10000000",
    "snapshot Run_1.before-Z9",
    "reload",
    "screen 1280x720",
    "screen 64x8192",
};

// The one command of `line`, or a failure naming why not.
::testing::AssertionResult ReadOne(const std::string& line, TraceCommand& command) {
    std::istringstream in(line);
    Trace trace;
    TraceError error;
    if (!testsupport::Take(hostsim::ParseTrace(in, "x.trace"), trace, error)) {
        return ::testing::AssertionFailure() << "refused: " << error.Format();
    }
    if (trace.commands.size() != 1) {
        return ::testing::AssertionFailure() << trace.commands.size() << " commands";
    }
    command = trace.commands[0];
    return ::testing::AssertionSuccess();
}

// The reference's trace table: the commands of each row (the first word of each code span in its
// first cell) and its example lines (each code span in its last cell), in its order.
struct DocumentedTable {
    std::vector<std::string> commands;
    std::vector<std::string> examples;
};
DocumentedTable ReadDocumentedTable(const std::string& path);

const std::string kReference = std::string(TEST_SOURCE_DIR) + "/../docs/hostsim.md";

// Each line of kWritten, and each example line of the reference's table, reads as one command
// that writes back as the same line; the examples show every command of the table.
TEST(TraceFormat, EveryCommandWritesBackAsTheSameCommand) {
    const DocumentedTable documented = ReadDocumentedTable(kReference);
    ASSERT_FALSE(documented.examples.empty()) << "no example lines in " << kReference;
    std::vector<bool> shown(std::variant_size_v<TraceOp>, false);
    std::vector<std::string> lines(std::begin(kWritten), std::end(kWritten));
    lines.insert(lines.end(), documented.examples.begin(), documented.examples.end());
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& text = lines[n];
        SCOPED_TRACE(text);
        TraceCommand read;
        ASSERT_TRUE(ReadOne(text, read));
        if (n >= std::size(kWritten)) {
            shown[read.op.index()] = true;
        }
        EXPECT_STREQ(hostsim::CommandWord(read.op), hostsim::TraceCommandWords()[read.op.index()]);
        const std::string written = hostsim::FormatTraceLine(read.op);
        EXPECT_EQ(written, text) << "the command is not written in its one form";
        TraceCommand again;
        ASSERT_TRUE(ReadOne(written, again));
        EXPECT_TRUE(again == read) << "\"" << written << "\" reads as another command";
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(shown[i]) << "the trace format's table in " << kReference
                              << " has no example of the command \""
                              << hostsim::TraceCommandWords()[i] << "\"";
    }
}

DocumentedTable ReadDocumentedTable(const std::string& path) {
    std::ifstream in(path);
    DocumentedTable table;
    std::string line;
    bool inFormat = false;
    bool inTable = false;
    const std::regex span("`([^`]*)`");
    const auto spans = [&span](const std::string& cell) {
        std::vector<std::string> found;
        for (auto it = std::sregex_iterator(cell.begin(), cell.end(), span);
             it != std::sregex_iterator(); ++it) {
            found.push_back((*it)[1].str());
        }
        return found;
    };
    while (std::getline(in, line)) {
        if (line.starts_with("## ")) {
            inFormat = line == "## The trace format";
            continue;
        }
        if (!inFormat) {
            continue;
        }
        if (line.starts_with("| command |")) {
            inTable = true;
            continue;
        }
        if (!inTable) {
            continue;
        }
        if (!line.starts_with("|")) {
            break;
        }
        if (line.starts_with("|---")) {
            continue;
        }
        const std::size_t firstEnd = line.find(" | ");
        if (firstEnd == std::string::npos) {
            continue;
        }
        for (const std::string& text : spans(line.substr(1, firstEnd - 1))) {
            const std::string word = text.substr(0, text.find_first_not_of("abcdefghij"
                                                                           "klmnopqrstuvwxyz"));
            if (!word.empty()) {
                table.commands.push_back(word);
            }
        }
        // A row without an example cell (two cells, not three) shows no example.
        if (const std::size_t lastStart = line.rfind(" | "); lastStart != firstEnd) {
            for (const std::string& text : spans(line.substr(lastStart + 3))) {
                table.examples.push_back(text);
            }
        }
    }
    return table;
}

// What `listed` lacks of `wanted`, and what it has besides (a word it lists twice counts once
// besides), each in `listed`'s or `wanted`'s order.
struct ListDifference {
    std::vector<std::string> missing;
    std::vector<std::string> extra;
};
ListDifference Differ(const std::vector<std::string>& listed,
                      const std::vector<std::string>& wanted) {
    ListDifference difference;
    std::multiset<std::string> left(wanted.begin(), wanted.end());
    for (const std::string& word : listed) {
        const auto it = left.find(word);
        if (it == left.end()) {
            difference.extra.push_back(word);
        } else {
            left.erase(it);
        }
    }
    for (const std::string& word : wanted) {
        if (left.contains(word)) {
            difference.missing.push_back(word);
        }
    }
    return difference;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : ", ") + word;
    }
    return text.empty() ? "none" : text;
}

TEST(TraceFormat, DifferNamesWhatAListLacksAndHasBesides) {
    struct Case {
        std::vector<std::string> listed;
        std::string missing;
        std::string extra;
    };
    const std::vector<std::string> wanted = {"mode", "car", "flip"};
    const Case cases[] = {
        {{"mode", "car", "flip"}, "none", "none"},
        {{"flip", "mode", "car"}, "none", "none"},
        {{"mode", "flip"}, "car", "none"},
        {{"mode", "car", "flip", "nudge"}, "none", "nudge"},
        {{"mode", "car", "car", "flip"}, "none", "car"},
        {{"car", "nudge"}, "mode, flip", "nudge"},
        {{}, "mode, car, flip", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.listed));
        const ListDifference difference = Differ(c.listed, wanted);
        EXPECT_EQ(Joined(difference.missing), c.missing);
        EXPECT_EQ(Joined(difference.extra), c.extra);
    }
}

// The reference's table may list the commands in any order (the one order is TraceOp's), but each
// once, and no word that is not a command.
TEST(TraceFormat, TheReferenceListsEveryCommandOfTheTableOnce) {
    const std::string& path = kReference;
    const std::vector<std::string> documented = ReadDocumentedTable(path).commands;
    ASSERT_FALSE(documented.empty()) << "no trace command table in " << path;
    const auto table = hostsim::TraceCommandWords();
    const ListDifference difference =
        Differ(documented, std::vector<std::string>(table.begin(), table.end()));
    EXPECT_TRUE(difference.missing.empty())
        << "the trace format's table in " << path << " lacks " << Joined(difference.missing);
    EXPECT_TRUE(difference.extra.empty())
        << "the trace format's table in " << path << " lists besides the commands (or twice) "
        << Joined(difference.extra);
}

}  // namespace
