// Every message hostsim shows a person goes out here, one line at a time on stderr. Outside text
// (paths, flag values, trace file names, what a module or a library says) is put into a message
// as it came; this is the one place where it is made safe to show on a terminal: the whole line
// goes through Escaped (Utf8.h), so control characters, C1 controls and ill-formed UTF-8 show as
// escapes (`\x1b`, `\u009b`) and cannot drive the terminal, and a backslash that could be read as
// an escape shows doubled (`\\x1b` is a backslash and "x1b"). A line is escaped here and nowhere
// before (escaping twice would double the backslashes of the first): a message holds outside text
// as it came, quoted tokens included (Quote), and needs no escaping of its own.
//
//     hostsim::Say("cannot write " + path.string() + ": " + reason);   // "hostsim: cannot ..."
//     hostsim::SayAs("hostsim play", "no game controllers: " + why);  // "hostsim play: no ..."
#pragma once

#include <string_view>

namespace hostsim {

// Writes "hostsim: MESSAGE" and a line end to stderr, MESSAGE escaped.
void Say(std::string_view message);
// Writes "WHO: MESSAGE" and a line end to stderr, MESSAGE escaped. `who` is the program's own
// text ("hostsim play", "hostsim: HeadlessRenderer").
void SayAs(std::string_view who, std::string_view message);

}  // namespace hostsim
