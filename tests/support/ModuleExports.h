// The names the plugin module exports, whatever the file format: its entry points and the plugin
// base class's members (constructors, destructor, assignments, the two hooks and the vtable), in
// the Itanium mangling both GCC targets use.
#pragma once

#include <set>
#include <string>

namespace testsupport {

inline std::set<std::string> EntryPointsAndPluginBase() {
    return {
        "exports",
        "getPlugin",
        "deleteMe",
        "_ZN9BakkesMod6Plugin15BakkesModPluginC1Ev",
        "_ZN9BakkesMod6Plugin15BakkesModPluginC2Ev",
        "_ZN9BakkesMod6Plugin15BakkesModPluginC1ERKS1_",
        "_ZN9BakkesMod6Plugin15BakkesModPluginC2ERKS1_",
        "_ZN9BakkesMod6Plugin15BakkesModPluginC1EOS1_",
        "_ZN9BakkesMod6Plugin15BakkesModPluginC2EOS1_",
        "_ZN9BakkesMod6Plugin15BakkesModPluginD1Ev",
        "_ZN9BakkesMod6Plugin15BakkesModPluginD2Ev",
        "_ZN9BakkesMod6Plugin15BakkesModPluginaSERKS1_",
        "_ZN9BakkesMod6Plugin15BakkesModPluginaSEOS1_",
        "_ZN9BakkesMod6Plugin15BakkesModPlugin6onLoadEv",
        "_ZN9BakkesMod6Plugin15BakkesModPlugin8onUnloadEv",
        "_ZTVN9BakkesMod6Plugin15BakkesModPluginE",
    };
}

}  // namespace testsupport
