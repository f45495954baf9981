// The command line of hostsim: one table of flags (Flags.cpp), from which the parser and the usage
// text are both made. A row gives the flag's name, the commands that take it, its value, how the
// value is read into Options, and its help. To add a flag: one row, the code that uses the member
// it sets, the docs (docs/hostsim.md's table of the command; a test holds them to this table),
// and its tests.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Options.h"
#include "platform/Result.h"

namespace hostsim::app {

// The commands a flag is for, as bits.
enum CommandBits : unsigned {
    kRenderCommand = 1u << 0,
    kPlayCommand = 1u << 1,
};

struct Flag {
    enum class Kind {
        Switch,  // no value
        Path,    // a file or folder name, never empty
        Text,    // any other value, read by `read`
    };
    std::string_view name;  // "--fps"
    unsigned commands;      // CommandBits
    Kind kind;
    std::string_view value;  // what the usage shows after the name ("FILE", "N"); "" for a switch
    // Reads `text` (empty for a switch) into the member of Options the flag sets. Fails with the
    // message, which names the flag and the value, for a value it refuses.
    Result<Done> (*read)(const Flag& flag, std::string_view text, Options& options);
    // The usage's words about the flag, lines apart by '\n'; "" for none. A flag of one command is
    // told in that command's paragraph, one of both on a line of its own below them.
    std::string_view help;
};

// The table, in the order of the usage.
std::span<const Flag> Flags();

// The usage, as `hostsim --help` prints it before the play keys, every line ended.
const std::string& Usage();

// Reads the command line (UTF-8, the program's name first) into `options`, then holds it to the
// rules between flags. Fails with a message for a bad command line; `options.command` is then
// empty only when no command was given.
Result<Done> ParseArgs(const std::vector<std::string>& argv, Options& options);

}  // namespace hostsim::app
