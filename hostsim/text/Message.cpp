// The one writer of hostsim's messages.

#include "Message.h"

#include <cstdio>
#include <string>

#include "Utf8.h"

namespace hostsim {

void SayAs(std::string_view who, std::string_view message) {
    std::string line(who);
    line += ": ";
    line += Escaped(message);
    line += '\n';
    // One write for the line, so that lines from two threads never mix.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void Say(std::string_view message) {
    SayAs("hostsim", message);
}

}  // namespace hostsim
