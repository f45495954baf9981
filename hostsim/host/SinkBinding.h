// A scoped binding of the simulated game's console and warning sinks: while it lives, commands the
// plugins send and the SDK's warnings go to the functions it was given; when it goes, whatever was
// bound before is in force again. Bindings may end in any order.
#pragma once

#include <cstdint>
#include <utility>

#include "../sdk/SimGame.h"

namespace hostsim {

class SinkBinding {
public:
    SinkBinding(SimGame::ConsoleHandler console, SimGame::WarningSink warn)
        : id_(SimGame::Get().BindSinks(std::move(console), std::move(warn))) {}
    ~SinkBinding() { SimGame::Get().UnbindSinks(id_); }
    SinkBinding(const SinkBinding&) = delete;
    SinkBinding& operator=(const SinkBinding&) = delete;

private:
    std::uint64_t id_;
};

}  // namespace hostsim
