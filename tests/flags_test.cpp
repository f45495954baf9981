// The command line's one table (hostsim/app/Flags.h): the docs' flag tables and synopsis name
// what it holds, every ask for the help is the help, every whole number, a flag's or a screen
// size's, is read by one rule, and the animation's flags refuse what they cannot take. All of it
// through ParseArgs, as main reads the command line; main's status 2 for a refusal is
// user_run_test.cpp's.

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

// Every way of asking for the help reads as the help, which main prints whole (its last line
// ended once, in user_run_test.cpp).
TEST(FlagTable, EveryAskForTheHelpIsTheHelp) {
    const std::vector<std::string> asks[] = {
        {"--help"}, {"-h"}, {"help"}, {"render", "--help"}, {"play", "-h"}};
    for (const std::vector<std::string>& ask : asks) {
        SCOPED_TRACE(ask.back());
        std::vector<std::string> argv = {"hostsim"};
        argv.insert(argv.end(), ask.begin(), ask.end());
        hostsim::app::Options options;
        const auto parsed = hostsim::app::ParseArgs(argv, options);
        EXPECT_TRUE(parsed.Ok()) << parsed.Why();
        EXPECT_EQ(options.command, "--help");
    }
}

// A number on the command line is read whole or refused naming the flag and the value: no blank
// on either side, no hex, no infinity, no side past 32 bits that wraps to a good one. What is
// taken is what was written ("96X64", "2.5e2" for a rate).
TEST(WholeNumber, NumbersOnTheCommandLineMustParseCompletely) {
    struct Case {
        std::vector<std::string> option;
        bool taken;
    };
    const Case cases[] = {
        {{"--size", "4294967360x64"}, false}, {{"--size", "64x4294967360"}, false},
        {{"--size", " 64x64"}, false},        {{"--size", "64x 64"}, false},
        {{"--size", "64x64 "}, false},        {{"--size", "+64x64"}, false},
        {{"--size", "64x64x"}, false},        {{"--size", "64"}, false},
        {{"--rate", "0x10"}, false},          {{"--rate", " 50"}, false},
        {{"--rate", "50 "}, false},           {{"--rate", "inf"}, false},
        {{"--size", "96X64"}, true},          {{"--rate", "2.5e2"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option[0] + " \"" + c.option[1] + "\"");
        // --threads, which --rate needs.
        std::vector<std::string> argv = {"hostsim", "render", "--threads", "--out", "o"};
        argv.insert(argv.end(), c.option.begin(), c.option.end());
        hostsim::app::Options options;
        const auto parsed = hostsim::app::ParseArgs(argv, options);
        ASSERT_EQ(parsed.Ok(), c.taken) << parsed.Why();
        if (!c.taken) {
            EXPECT_EQ(parsed.Why().rfind(c.option[0] + ": \"" + c.option[1] + "\"", 0), 0u)
                << parsed.Why();
        }
    }
    hostsim::app::Options size;
    ASSERT_TRUE(hostsim::app::ParseArgs({"hostsim", "render", "--size", "96X64"}, size).Ok());
    EXPECT_EQ(size.width, 96);
    EXPECT_EQ(size.height, 64);
    hostsim::app::Options rate;
    ASSERT_TRUE(
        hostsim::app::ParseArgs({"hostsim", "render", "--threads", "--rate", "2.5e2"}, rate).Ok());
    EXPECT_EQ(rate.rate, 250.0);
}

// The animation's flags: each refuses a value it cannot take, saying why; --fps and --quality
// need --video, and they are render's alone. (A video whose folder is missing, a failed write,
// in video_test.cpp.)
TEST(VideoFlags, RefuseWhatTheyCannotTake) {
    struct Row {
        const char* name;
        std::vector<std::string> args;  // after "hostsim"
        std::string message;            // the refusal starts with it
    };
    const std::vector<std::string> render = {"render", "--out", "o", "--video", "v.webp"};
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = render;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const Row rows[] = {
        {"fps 0", with({"--fps", "0"}), "--fps: \"0\" is not a whole number between 1 and 1000"},
        {"fps too high", with({"--fps", "1001"}), "--fps: \"1001\""},
        {"fps with a tail", with({"--fps", "60x"}), "--fps: \"60x\""},
        {"fps fraction", with({"--fps", "29.97"}), "--fps: \"29.97\""},
        {"fps empty", with({"--fps", ""}), "--fps: \"\""},
        {"fps leading space", with({"--fps", " 60"}), "--fps: \" 60\""},
        {"fps huge", with({"--fps", "99999999999999999999"}), "--fps: \"99999999999999999999\""},
        {"fps missing", with({"--fps"}), "--fps needs a value"},
        {"quality negative", with({"--quality", "-1"}),
         "--quality: \"-1\" is not a whole number between 0"},
        {"quality too high", with({"--quality", "101"}), "--quality: \"101\""},
        {"quality percent", with({"--quality", "50%"}), "--quality: \"50%\""},
        {"video missing", {"render", "--out", "o", "--video"}, "--video needs a value"},
        {"quality without --video",
         {"render", "--out", "o", "--quality", "50"},
         "--quality is for the animation: it needs --video FILE"},
        {"play", {"play", "--video", "v.webp"}, "unknown option \"--video\" for play"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> argv = {"hostsim"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        hostsim::app::Options options;
        const auto parsed = hostsim::app::ParseArgs(argv, options);
        ASSERT_FALSE(parsed.Ok());
        EXPECT_EQ(parsed.Why().rfind(row.message, 0), 0u) << "says why: " << parsed.Why();
    }
}

}  // namespace
