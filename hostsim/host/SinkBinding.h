// A scoped binding of the plugin runtime's console and warning sinks: while it lives, commands the
// plugins send and the SDK's warnings go to the functions it was given; when it goes, whatever was
// bound before is in force again. Bindings may end in any order.
#pragma once

#include <cstdint>
#include <utility>

#include "pluginsdk/PluginRuntime.h"

namespace hostsim {

class SinkBinding {
public:
    SinkBinding(PluginRuntime& runtime, PluginRuntime::ConsoleHandler console,
                PluginRuntime::WarningSink warn)
        : runtime_(runtime), id_(runtime.BindSinks(std::move(console), std::move(warn))) {}
    ~SinkBinding() { runtime_.UnbindSinks(id_); }
    SinkBinding(const SinkBinding&) = delete;
    SinkBinding& operator=(const SinkBinding&) = delete;

private:
    PluginRuntime& runtime_;
    std::uint64_t id_;
};

}  // namespace hostsim
