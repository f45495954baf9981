// The flag table and what is made from it: the parser and the usage.

// [SECTION] Readers: a value into its member
// [SECTION] The tables
// [SECTION] The usage
// [SECTION] The parser and the rules between flags

#include "Flags.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <system_error>

#include "platform/Platform.h"
#include "text/ScreenSize.h"
#include "text/WholeNumber.h"

namespace hostsim::app {

namespace {

namespace fs = std::filesystem;

//-----------------------------------------------------------------------------
// [SECTION] Readers: a value into its member
//-----------------------------------------------------------------------------

template <bool Options::*member>
Result<Done> ReadSwitch(const Flag&, std::string_view, Options& options) {
    // The text is ignored: ParseArgs passes an empty one for a switch and has already refused a
    // form such as --threads=1.
    options.*member = true;
    return Done{};
}

// `given` optionally names a second member that records that the flag was used. --out and --data
// need it because their paths have defaults, so the path alone cannot tell a given value from the
// default one. --dump starts empty and does without it.
template <fs::path Options::*member, bool Options::*given = nullptr>
Result<Done> ReadPath(const Flag&, std::string_view text, Options& options) {
    options.*member = platform::PathFromUtf8(std::string(text));
    if constexpr (given != nullptr) {
        options.*given = true;
    }
    return Done{};
}

// Marks the size as given once both numbers have been read, so that a size equal to the 1280 x 720
// default still counts as asked for.
Result<Done> ReadSize(const Flag& flag, std::string_view text, Options& options) {
    if (!ParseScreenSize(text, options.width, options.height)) {
        return Failure{std::string(flag.name) + ": " + NotAScreenSize(text)};
    }
    options.sizeGiven = true;
    return Done{};
}

// The number is parsed straight into options.rate, before the range check, so a refused value such
// as 0.5 stays there. ParseArgs stops at the failure, and the options must not be used after it.
Result<Done> ReadRate(const Flag& flag, std::string_view text, Options& options) {
    // Decimal only, parsed completely: no blanks, no hex, no "inf".
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), options.rate,
                                           std::chars_format::general);
    // from_chars succeeds on a valid beginning: "120x" gives 120 and stops at the x, which the
    // test of `end` refuses. The range is written as a negated "inside" test because NaN fails
    // both comparisons and so is refused as well.
    if (ec != std::errc{} || end != text.data() + text.size() ||
        !(options.rate >= 1.0 && options.rate <= 100000.0)) {
        return Failure{std::string(flag.name) + ": \"" + std::string(text) +
                       "\" is not a tick rate between 1 and 100000"};
    }
    options.rateGiven = true;
    return Done{};
}

// A setting of the animation: a whole number in [low, high]; `unit` follows the range in the
// message.
Result<Done> ReadVideoNumber(const Flag& flag, std::string_view text, int low, int high,
                             std::string_view unit, int& member, Options& options) {
    const std::optional<int> number = ParseWholeNumber(text, low, high);
    if (!number) {
        return Failure{std::string(flag.name) + ": \"" + std::string(text) +
                       "\" is not a whole number between " + std::to_string(low) + " and " +
                       std::to_string(high) + std::string(unit)};
    }
    member = *number;
    // Keeps the flag's name for ParseArgs, which refuses it without --video once all words are
    // read; --fps may therefore come before --video. With both --fps and --quality given, the
    // later one is named in the message.
    options.videoOnly = flag.name;
    return Done{};
}

Result<Done> ReadFps(const Flag& flag, std::string_view text, Options& options) {
    return ReadVideoNumber(flag, text, 1, 1000, " (frames per second)", options.videoOptions.fps,
                           options);
}

Result<Done> ReadQuality(const Flag& flag, std::string_view text, Options& options) {
    return ReadVideoNumber(flag, text, 0, kVideoLosslessQuality, "", options.videoOptions.quality,
                           options);
}

Result<Done> ReadMissingTexture(const Flag& flag, std::string_view text, Options& options) {
    if (text != "clear" && text != "null") {
        return Failure{std::string(flag.name) + ": \"" + std::string(text) +
                       "\" is neither clear nor null"};
    }
    // Just two words get past the check above, so whatever is not "null" here is "clear".
    options.missingTexture = text == "null" ? MissingTexture::Null : MissingTexture::Clear;
    return Done{};
}

//-----------------------------------------------------------------------------
// [SECTION] The tables
//-----------------------------------------------------------------------------

constexpr unsigned kBoth = kRenderCommand | kPlayCommand;
using Kind = Flag::Kind;

// The usage shows each command's flags in this order.
constexpr Flag kFlags[] = {
    {"--trace", kRenderCommand, Kind::Path, "FILE", ReadPath<&Options::trace>, ""},
    {"--out", kRenderCommand, Kind::Path, "DIR", ReadPath<&Options::out, &Options::outGiven>, ""},
    {"--size", kBoth, Kind::Text, "WxH", ReadSize, ""},
    {"--dump", kBoth, Kind::Path, "FILE", ReadPath<&Options::dump>,
     "one JSON line per drawn frame; a FILE whose name ends in .gz\n"
     "is written gzip-compressed"},
    {"--data", kBoth, Kind::Path, "DIR", ReadPath<&Options::data, &Options::dataGiven>, ""},
    {"--module", kBoth, Kind::Path, "FILE", ReadPath<&Options::module>, ""},
    {"--threads", kRenderCommand, Kind::Switch, "", ReadSwitch<&Options::threads>, ""},
    {"--rate", kBoth, Kind::Text, "HZ", ReadRate, ""},
    {"--sync", kPlayCommand, Kind::Switch, "", ReadSwitch<&Options::sync>,
     "ticks the game once per drawn frame on the window's thread, as\n"
     "render does"},
    {"--video", kRenderCommand, Kind::Path, "FILE", ReadPath<&Options::video>,
     "also writes every drawn frame as an animated WebP, opening\n"
     "on the first frame that shows every window whole"},
    {"--fps", kRenderCommand, Kind::Text, "N", ReadFps, ""},
    {"--quality", kRenderCommand, Kind::Text, "Q", ReadQuality, ""},
    {"--missing-texture", kBoth, Kind::Text, "clear|null", ReadMissingTexture,
     "what the host gives for a picture that failed\n"
     "to load: clear (default) a 1 x 1 clear texture, null no texture\n"
     "(ImTextureID 0); its size is 0 x 0 either way"},
    {"--no-pixels", kRenderCommand, Kind::Switch, "", ReadSwitch<&Options::noPixels>,
     "draws the frames for --dump alone, without a GPU: no PNG,\n"
     "sheet or video (snapshot lines write nothing)"},
    {"--record", kPlayCommand, Kind::Path, "FILE", ReadPath<&Options::record>,
     "writes the session as a trace that render replays"},
};

// A command as the parser and the usage both need it. `bit` is what a row's `commands` in kFlags
// is tested against, so a new command needs a bit of its own in CommandBits.
struct Command {
    std::string_view name;
    unsigned bit;
    std::string_view about;  // lines apart by '\n'; its flags' help follows
};

// The order here is the order of the usage, and the first row gets the "usage:" lead of the
// synopsis.
constexpr Command kCommands[] = {
    {"render", kRenderCommand,
     "plays a trace headless and writes a PNG per snapshot, and sheet.png of\n"
     "them all when there is one (default trace: data/traces/demo.trace of the\n"
     "repository; default out: out/preview in the current folder)"},
    {"play", kPlayCommand, "opens a window driven by a gamepad, or keyboard and mouse"},
};

//-----------------------------------------------------------------------------
// [SECTION] The usage
//-----------------------------------------------------------------------------

constexpr std::size_t kUsageWidth = 80;
// Its length, 8, is also the width MakeUsage pads a command's name to. That resize would cut a
// longer name short, so the indent has to be wider than the longest command name.
constexpr std::string_view kHelpIndent = "        ";

// `text`'s lines, each after the first on a line of its own at the help's indent.
std::string HelpLines(std::string_view text) {
    std::string lines;
    for (const char c : text) {
        lines += c;
        if (c == '\n') {
            lines += kHelpIndent;
        }
    }
    return lines;
}

// "--fps N", "--threads".
std::string NameAndValue(const Flag& flag) {
    return std::string(flag.name) + (flag.value.empty() ? "" : " " + std::string(flag.value));
}

// The command's line of the synopsis, "[--flag VALUE]" after "[--flag VALUE]", wrapped under the
// first flag.
std::string Synopsis(std::string_view lead, const Command& command) {
    std::string head = std::string(lead) + std::string(command.name);
    // Pads the name to six characters, the length of "render", so that the flags of "play" start
    // in the same column. Both leads are 15 long, which makes the head 15 + 6 + 1 = 22. The max
    // keeps a longer name whole.
    head.resize(std::max<std::size_t>(head.size(), lead.size() + 6), ' ');
    head += ' ';
    const std::string indent(head.size(), ' ');
    std::string text;
    std::string line = head;
    for (const Flag& flag : kFlags) {
        if ((flag.commands & command.bit) == 0) {
            continue;
        }
        const std::string item = "[" + NameAndValue(flag) + "]";
        // Wraps before an item that would pass column 80, but not on a line that holds no item
        // yet, so an overlong item gets a line to itself instead of leaving an empty one. For
        // render, the line is 75 long after "[--dump FILE]"; "[--data DIR]" would make it 75 + 1 +
        // 12 = 88 and starts the next line.
        if (line.size() > head.size() && line.size() + 1 + item.size() > kUsageWidth) {
            text += line + "\n";
            line = indent;
        }
        // `indent` is as long as `head`, so this one test tells on first and wrapped lines alike
        // whether an item is already there and a blank is needed.
        line += (line.size() > indent.size() ? " " : "") + item;
    }
    return text + line + "\n";
}

// Builds the text in three passes: a synopsis per command, then a paragraph per command with the
// help of its own flags, then the help of the shared flags. A flag with empty help appears in the
// synopsis alone.
std::string MakeUsage() {
    std::string usage;
    for (const Command& command : kCommands) {
        usage += Synopsis(usage.empty() ? "usage: hostsim " : "       hostsim ", command);
    }
    usage += "       hostsim --help\n\n";
    for (const Command& command : kCommands) {
        std::string head(command.name);
        head.resize(kHelpIndent.size(), ' ');
        usage += head + HelpLines(command.about);
        for (const Flag& flag : kFlags) {
            // Equality, not a bit test: a flag of both commands must not be told here, or its help
            // would appear in both paragraphs and again in the last loop.
            if (flag.commands == command.bit && !flag.help.empty()) {
                usage += ";\n" + std::string(kHelpIndent) + NameAndValue(flag) + " " +
                         HelpLines(flag.help);
            }
        }
        usage += "\n";
    }
    for (const Flag& flag : kFlags) {
        if (flag.commands == kBoth && !flag.help.empty()) {
            usage += NameAndValue(flag) + "  " + HelpLines(flag.help) + "\n";
        }
    }
    return usage;
}

// Whether `word` is one of the table's flags, or the help's.
bool IsAFlagName(std::string_view word) {
    return word == "--help" || word == "-h" ||
           std::any_of(std::begin(kFlags), std::end(kFlags),
                       [word](const Flag& flag) { return flag.name == word; });
}

}  // namespace

std::span<const Flag> Flags() {
    return kFlags;
}

const std::string& Usage() {
    // Made on the first call and kept until the program ends, so the returned reference stays
    // good.
    static const std::string usage = MakeUsage();
    return usage;
}

//-----------------------------------------------------------------------------
// [SECTION] The parser and the rules between flags
//-----------------------------------------------------------------------------

Result<Done> ParseArgs(const std::vector<std::string>& argv, Options& options) {
    // Works in two stages: the words are read one by one through the table's readers, then the
    // rules between flags are checked on the finished options. The first failure ends it, with the
    // values read so far left in `options`. A flag given twice keeps its last value, since the
    // reader overwrites the member.
    const std::size_t argc = argv.size();
    if (argc < 2) {
        return Failure{"no command given"};
    }
    options.command = argv[1];
    if (options.command == "--help" || options.command == "-h" || options.command == "help") {
        // The three spellings become one, so that callers have a single command name to test for.
        options.command = "--help";
        return Done{};
    }
    const Command* command = nullptr;
    for (const Command& known : kCommands) {
        command = known.name == options.command ? &known : command;
    }
    if (command == nullptr) {
        return Failure{"unknown command \"" + options.command + "\""};
    }
    for (std::size_t i = 2; i < argc; ++i) {
        const std::string& word = argv[i];
        // Help asked for among the flags wins over the rules further down, but not over a bad word
        // before it, which has already failed.
        if (word == "--help" || word == "-h") {
            options.command = "--help";
            return Done{};
        }
        // `--flag=VALUE`: the value in the same word, whatever it looks like (`--dump=--help`).
        const std::size_t equals = word.rfind("--", 0) == 0 ? word.find('=') : std::string::npos;
        // Without an equals sign `equals` is npos and the name is the whole word. The split is at
        // the first one, so "--dump=a=b" gives the name "--dump" and the value "a=b".
        const std::string name = word.substr(0, equals);
        const Flag* flag = nullptr;
        for (const Flag& row : kFlags) {
            // A row counts only if this command takes it. "play --fps 30" therefore finds no flag
            // and is refused as an unknown option for play.
            flag = row.name == name && (row.commands & command->bit) != 0 ? &row : flag;
        }
        if (flag == nullptr || (equals != std::string::npos && flag->kind == Kind::Switch)) {
            return Failure{"unknown option \"" + word + "\" for " + options.command};
        }
        std::string_view text;
        if (equals != std::string::npos) {
            text = std::string_view(word).substr(equals + 1);
            // An empty path is refused here because the rules below take an empty path to mean
            // that the flag was not given. An empty value of the Text kind goes on to the flag's
            // reader.
            if (flag->kind == Kind::Path && text.empty()) {
                return Failure{name + " needs a value"};
            }
        } else if (flag->kind != Kind::Switch) {
            // The count is tested first, so argv[i + 1] is not read past the end when the flag is
            // the last word.
            if (i + 1 >= argc || (flag->kind == Kind::Path && argv[i + 1].empty())) {
                return Failure{name + " needs a value"};
            }
            // A name's value that is a flag is the flag forgotten, not a file named so.
            if (flag->kind == Kind::Path && IsAFlagName(argv[i + 1])) {
                return Failure{name + " needs a " + std::string(flag->value)};
            }
            // Steps over the value's word, so that the loop does not take it for a flag next.
            text = argv[++i];
        }
        if (auto read = flag->read(*flag, text, options); !read) {
            return read;
        }
    }
    const bool render = command->bit == kRenderCommand;
    // These rules wait until all words are read, so the order of the flags on the command line
    // does not matter.
    if (!options.videoOnly.empty() && options.video.empty()) {
        return Failure{options.videoOnly + " is for the animation: it needs --video FILE"};
    }
    // A rate that nothing would run at is refused, never ignored.
    if (options.rateGiven && render && !options.threads) {
        return Failure{"--rate is the game thread's tick rate: it needs --threads"};
    }
    if (options.rateGiven && !render && options.sync) {
        return Failure{"--rate is the game thread's tick rate: --sync runs no game thread"};
    }
    // A default data folder is not checked here. The error_code form of status does not throw; its
    // outcome picks the message: nothing at the path, a status that could not be found out (told
    // with the system's reason), or something other than a folder, such as a regular file.
    if (options.dataGiven) {
        std::error_code ec;
        const fs::file_status data = fs::status(options.data, ec);
        if (!fs::is_directory(data)) {
            return Failure{"--data: " + platform::PathToUtf8(options.data) +
                           (data.type() == fs::file_type::not_found ? std::string(" does not exist")
                            : data.type() == fs::file_type::none
                                ? ": " + ec.message()
                                : std::string(" is not a folder"))};
        }
    }
    if (render && (options.noPixels || !BuildMakesPixels())) {
        // Asking for pixels where none are made is an error, never a silent skip.
        const std::string none = options.noPixels
                                     ? std::string("--no-pixels makes no pixels")
                                     : std::string(
                                           "this hostsim has no renderer: render makes "
                                           "no pixels here");
        // `out` has a default, so outGiven has to tell whether a folder was asked for; `video` has
        // none, and a non-empty path is enough.
        if (options.outGiven) {
            return Failure{"--out: " + none + ", so no PNG of a snapshot and no sheet"};
        }
        if (!options.video.empty()) {
            return Failure{"--video: " + none + ", so no video"};
        }
        // With pixels ruled out the dump is all that render can write, so a run without one would
        // leave nothing behind.
        if (options.dump.empty()) {
            return Failure{none + " and writes only the dump: give --dump FILE"};
        }
        // Matters in a build without a renderer, where the flag may not have been given: from here
        // on this one member says that no pixels are made.
        options.noPixels = true;
    }
    return Done{};
}

}  // namespace hostsim::app
