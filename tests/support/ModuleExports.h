// The names the plugin module exports, whatever the file format: its entry points and the plugin
// base class's members (constructors, destructor, assignments, the two hooks and the vtable), in
// the Itanium mangling both GCC targets use; and the names it imports from the SDK's library.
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

// The SDK calls the plugin module makes, each an import from the SDK's library (pluginsdk): the
// members the SDK's headers make the plugin call, in the Itanium mangling both GCC targets use.
// The stand-in library must export every one under the same name.
inline std::set<std::string> SdkCalls() {
    return {
        "_ZN10CarWrapper7HasFlipEv",
        "_ZN10CarWrapper8GetInputEv",
        "_ZN10CarWrapperD1Ev",
        "_ZN11GameWrapper11GetLocalCarEv",
        "_ZN11GameWrapper12IsInFreeplayEv",
        "_ZN11GameWrapper13GetDataFolderB5cxx11Ev",
        "_ZN11GameWrapper18IsInCustomTrainingEv",
        "_ZN11GameWrapper7ExecuteESt8functionIFvPS_EE",
        "_ZN11GameWrapper9HookEventENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt8"
        "functionIFvS5_EE",
        "_ZN12ActorWrapper6IsNullEv",
        "_ZN12ActorWrappercvbEv",
        "_ZN12ImageWrapper11GetImGuiTexEv",
        "_ZN12ImageWrapper8GetSizeFEv",
        "_ZN12ImageWrapperC1ENSt10filesystem7__cxx114pathEbb",
        "_ZN12ImageWrapperD1Ev",
        "_ZN18CVarManagerWrapper14executeCommandENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcE"
        "EEb",
    };
}

}  // namespace testsupport
