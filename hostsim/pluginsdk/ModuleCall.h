// Calls into a plugin module that keep an exception from leaving the module's code: the host
// reports it as the module's failure instead of ending the process. A crash inside the module is
// not caught.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace hostsim {

// What an exception in flight says: its what() for a std::exception, else a fixed phrase. Call it
// only inside a catch block.
inline std::string CurrentExceptionText() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

// Runs `call`, a call into a module. Returns nothing when it returned, or the text of the
// exception that escaped it.
template <class Call>
std::optional<std::string> CallIntoModule(Call&& call) noexcept {
    try {
        std::forward<Call>(call)();
        return std::nullopt;
    } catch (...) {
        try {
            return CurrentExceptionText();
        } catch (...) {
            // Copying what() ran out of memory.
            return std::string();
        }
    }
}

}  // namespace hostsim
