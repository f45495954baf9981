// The command line's one table (hostsim/app/Flags.h): the docs' flag tables and synopsis name
// what it holds, and every whole number, a flag's or a screen size's, is read by one rule.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/Flags.h"
#include "text/ScreenSize.h"
#include "text/WholeNumber.h"

namespace {

using hostsim::app::Flag;

std::vector<std::string> DocLines() {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/../docs/hostsim.md");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The flags the first table under the heading `heading` names in its first column.
std::set<std::string> DocTableFlags(const std::vector<std::string>& lines,
                                    const std::string& heading) {
    std::set<std::string> flags;
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != heading) {
        ++i;
    }
    while (i < lines.size() && lines[i].rfind("|", 0) != 0) {
        ++i;
    }
    // The heading row and the rule below it name no flag.
    for (i += 2; i < lines.size() && lines[i].rfind("|", 0) == 0; ++i) {
        const std::string first = lines[i].substr(1, lines[i].find(" |", 1));
        const std::regex flag("`(--[a-z-]+)");
        for (std::sregex_iterator it(first.begin(), first.end(), flag), end; it != end; ++it) {
            flags.insert((*it)[1]);
        }
    }
    return flags;
}

std::set<std::string> TableFlags(unsigned command) {
    std::set<std::string> flags;
    for (const Flag& flag : hostsim::app::Flags()) {
        if ((flag.commands & command) != 0) {
            flags.insert(std::string(flag.name));
        }
    }
    return flags;
}

// A flag in the table and not in the docs' table of its command fails, and so does the reverse.
TEST(FlagTable, EachCommandsDocsTableNamesItsFlagsAndNoOthers) {
    const std::vector<std::string> lines = DocLines();
    ASSERT_FALSE(lines.empty()) << "docs/hostsim.md not read";
    EXPECT_EQ(DocTableFlags(lines, "## render"), TableFlags(hostsim::app::kRenderCommand));
    EXPECT_EQ(DocTableFlags(lines, "## play"), TableFlags(hostsim::app::kPlayCommand));
}

// The docs' synopsis is the usage's, as `hostsim --help` prints it, four columns in.
TEST(FlagTable, TheDocsSynopsisIsTheUsages) {
    const std::vector<std::string> lines = DocLines();
    std::string docs;
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != "## Commands") {
        ++i;
    }
    for (i += 2; i < lines.size() && !lines[i].empty(); ++i) {
        docs += lines[i] + "\n";
    }
    std::istringstream usage(hostsim::app::Usage());
    std::string synopsis;
    for (std::string line; std::getline(usage, line) && !line.empty();) {
        // "usage: " and the indent under it, as wide.
        synopsis += "    " + line.substr(7) + "\n";
        EXPECT_LE(line.size(), 80u) << line;
    }
    EXPECT_EQ(docs, synopsis);
}

// Digits only: no sign of either kind, no blank, no hex; leading zeros allowed; the range holds.
TEST(WholeNumber, DigitsOnlyInRange) {
    struct Case {
        const char* text;
        std::optional<int> value;  // in [1, 1000]
    };
    const Case cases[] = {
        {"5", 5},    {"0005", 5}, {"1000", 1000},     {"1", 1},   {"+5", {}},   {"-5", {}},
        {" 5", {}},  {"5 ", {}},  {"", {}},           {"0", {}},  {"1001", {}}, {"0x10", {}},
        {"5.0", {}}, {"1e2", {}}, {"4294967301", {}}, {"-0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(hostsim::ParseWholeNumber(c.text, 1, 1000), c.value);
    }
}

// The flags that take a whole number, and the screen size, refuse a sign as they refuse any
// other word that is not digits, each with its usual message.
TEST(WholeNumber, EveryWholeNumberFlagHasTheOneRule) {
    struct Case {
        std::vector<std::string> args;  // after "hostsim render"
        std::string error;              // "" for a command line that parses
    };
    const std::string fps = " is not a whole number between 1 and 1000 (frames per second)";
    const std::string quality = " is not a whole number between 0 and 100";
    const std::string size = " is not WIDTHxHEIGHT between 64 and 8192";
    const Case cases[] = {
        {{"--fps", "+5", "--video", "v.webp"}, "--fps: \"+5\"" + fps},
        {{"--fps", "-5", "--video", "v.webp"}, "--fps: \"-5\"" + fps},
        {{"--fps", " 5", "--video", "v.webp"}, "--fps: \" 5\"" + fps},
        {{"--fps", "05", "--video", "v.webp"}, ""},
        {{"--quality", "+0", "--video", "v.webp"}, "--quality: \"+0\"" + quality},
        {{"--quality", "-0", "--video", "v.webp"}, "--quality: \"-0\"" + quality},
        {{"--quality", "0", "--video", "v.webp"}, ""},
        {{"--size", "+64x64"}, "--size: \"+64x64\"" + size},
        {{"--size", "64x+64"}, "--size: \"64x+64\"" + size},
        {{"--size", "-64x64"}, "--size: \"-64x64\"" + size},
        {{"--size", "064x64"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " \"" + c.args[1] + "\"");
        std::vector<std::string> argv = {"hostsim", "render"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        hostsim::app::Options options;
        const auto parsed = hostsim::app::ParseArgs(argv, options);
        EXPECT_EQ(parsed.Ok(), c.error.empty());
        EXPECT_EQ(parsed.Why(), c.error);
    }
    // A trace's `screen` line reads its size by the same rule.
    int width = 0;
    int height = 0;
    EXPECT_FALSE(hostsim::ParseScreenSize("+640x480", width, height));
    EXPECT_TRUE(hostsim::ParseScreenSize("0640x480", width, height));
    EXPECT_EQ(width, 640);
}

}  // namespace
