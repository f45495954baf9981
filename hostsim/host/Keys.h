// The keys the host tells Dear ImGui about: one table of names and io.KeysDown indexes, read by the
// host (Host::KeyIndex), the trace reader (`key NAME`) and the window's keyboard mapping.
#pragma once

#include <span>
#include <string_view>

namespace hostsim {

struct NamedKey {
    const char* name;  // as traces and the host spell it: "enter", "left", "period", ...
    int index;         // io.KeysDown index
    bool inTraces;     // a trace's `key` command may press it
};

// The named keys; single letters a..z and digits 0..9 are keys too, outside this table.
std::span<const NamedKey> NamedKeys();

// The io.KeysDown index of a key name ("enter", "left", "a", "7", ...), or -1 for none.
int KeyIndexOfName(std::string_view name);

// The name of an io.KeysDown index as KeyIndexOfName takes it ("enter", "a", "7", ...), or empty
// for an index no key has.
std::string_view KeyNameOfIndex(int index);

// KeyIndexOfName for the keys a trace may press, -1 for the rest (home, end, space, ...).
int TraceKeyIndex(std::string_view name);

// The keys a trace may press, for messages, made from the table: "enter, escape, ..., period or
// minus".
extern const char* const kTraceKeyList;

}  // namespace hostsim
