#!/usr/bin/env python3
"""The plugin against the host SDK's own surface: every `#include "bakkesmod/..."` of the
plugin's sources names one of the SDK's headers, spelt as the SDK spells it (case included: Windows
finds a header in any case, Linux does not); hostsdk/ holds those headers and no other; and the
plugin's sources use none of the names the SDK spells otherwise (the table of docs/internals.md).
Each check is also run on made-up trees with one fault planted, and must name it.

    tests/sdk_surface_test.py ROOT
"""

import os
import re
import sys
import tempfile
import unittest

from made_up_tree import write_tree

ROOT = None

# The SDK's headers the plugin includes, as the SDK spells them.
SDK_HEADERS = {
    "bakkesmod/plugin/bakkesmodplugin.h",
    "bakkesmod/plugin/bakkesmodsdk.h",
    "bakkesmod/plugin/PluginSettingsWindow.h",
    "bakkesmod/plugin/pluginwindow.h",
    "bakkesmod/wrappers/GameWrapper.h",
    "bakkesmod/wrappers/cvarmanagerwrapper.h",
    "bakkesmod/wrappers/ImageWrapper.h",
    "bakkesmod/wrappers/wrapperstructs.h",
    "bakkesmod/wrappers/GameObject/CarWrapper.h",
    "bakkesmod/wrappers/Engine/ActorWrapper.h",
}

# Names for what the SDK names otherwise (docs/internals.md, "The SDK's names"): none of them may
# stand in the plugin's sources, as a whole word.
OTHER_NAMES = (
    "PluginDescriptor", "apiVersion", "sourceFile", "createFunction", "destroyFunction",
    "CreatePluginFunction", "DestroyPluginFunction", "pluginSingleton", "PluginName",
    "SetGuiContext", "RenderWindow", "MenuName", "MenuTitle", "HostQueryOne", "HostQueryTwo",
    "WindowOpened", "WindowClosed", "kPluginTypeDefault",
)

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"(bakkesmod/[^"]*)"', re.M)
OTHER_NAME = re.compile(r"\b(" + "|".join(OTHER_NAMES) + r")\b")


def plugin_sources(root):
    folder = os.path.join(root, "source", "InputCompass")
    for name in sorted(os.listdir(folder)):
        if name.endswith((".h", ".cpp")):
            yield os.path.join("source", "InputCompass", name), os.path.join(folder, name)


def problems(root):
    """Every breach of the three rules in the tree at `root`, one line each."""
    found = []
    for shown, path in plugin_sources(root):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for match in INCLUDE.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            if match.group(1) not in SDK_HEADERS:
                found.append(f"{shown}:{line}: includes {match.group(1)}, not a header of the SDK")
        for match in OTHER_NAME.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            found.append(f"{shown}:{line}: {match.group(1)} is not the SDK's name")
    sdk = os.path.join(root, "hostsdk")
    for folder, _, files in os.walk(sdk):
        for name in files:
            relative = os.path.relpath(os.path.join(folder, name), sdk).replace(os.sep, "/")
            if relative not in SDK_HEADERS:
                found.append(f"hostsdk/{relative}: not a header of the SDK's")
    for header in sorted(SDK_HEADERS):
        if not os.path.isfile(os.path.join(sdk, header)):
            found.append(f"hostsdk/{header}: missing")
    return sorted(found)


def made_up_tree(root, changes):
    """hostsdk/ with every SDK header, and a plugin source including them all, then `changes`
    (NAME: TEXT, or NAME: None to leave the file out)."""
    files = {f"hostsdk/{header}": "#pragma once\n" for header in SDK_HEADERS}
    files["source/InputCompass/InputCompass.cpp"] = "".join(
        f'#include "{header}"\n' for header in sorted(SDK_HEADERS)) + (
        "std::string InputCompass::GetPluginName() { return kPluginName; }\n"
        "void InputCompass::Render() {}\n")
    files.update(changes)
    write_tree(root, {name: text for name, text in files.items() if text is not None})


class SdkSurface(unittest.TestCase):
    def test_the_tree_keeps_to_the_sdk(self):
        self.assertEqual(problems(ROOT), [])

    def test_each_breach_is_named(self):
        source = "source/InputCompass/TickSampler.cpp"
        cases = [
            ("a header the SDK does not have",
             {source: '#include "bakkesmod/wrappers/ControllerInput.h"\n'},
             [f"{source}:1: includes bakkesmod/wrappers/ControllerInput.h, not a header of the SDK"]),
            ("an SDK header in another case",
             {source: '\n#include "bakkesmod/plugin/pluginsettingswindow.h"\n'},
             [f"{source}:2: includes bakkesmod/plugin/pluginsettingswindow.h, not a header of the "
              "SDK"]),
            ("a header in the wrong folder",
             {source: '#  include "bakkesmod/wrappers/CarWrapper.h"\n'},
             [f"{source}:1: includes bakkesmod/wrappers/CarWrapper.h, not a header of the SDK"]),
            ("an operation under another name",
             {source: "void InputCompass::RenderWindow() {}\nbool HostQueryOne();\n"},
             [f"{source}:1: RenderWindow is not the SDK's name",
              f"{source}:2: HostQueryOne is not the SDK's name"]),
            ("the record under another name",
             {"source/InputCompass/InputCompass.h": "extern PluginDescriptor exports;\n"},
             ["source/InputCompass/InputCompass.h:1: PluginDescriptor is not the SDK's name"]),
            ("a header of hostsdk/ outside the SDK's",
             {"hostsdk/bakkesmod/wrappers/Vector2F.h": "#pragma once\n"},
             ["hostsdk/bakkesmod/wrappers/Vector2F.h: not a header of the SDK's"]),
            ("an SDK header missing from hostsdk/",
             {"hostsdk/bakkesmod/plugin/bakkesmodsdk.h": None},
             ["hostsdk/bakkesmod/plugin/bakkesmodsdk.h: missing"]),
        ]
        for name, changes, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                made_up_tree(root, changes)
                self.assertEqual(problems(root), sorted(expected))

    def test_the_sdk_names_pass(self):
        with tempfile.TemporaryDirectory() as root:
            made_up_tree(root, {"source/InputCompass/OverlayWindow.cpp":
                                "static const char* kPluginName = \"InputCompass\";\n"
                                "void InputCompass::SetImGuiContext(std::uintptr_t) {}\n"
                                "std::string InputCompass::GetMenuName() { return {}; }\n"
                                "std::string InputCompass::GetMenuTitle() { return {}; }\n"})
            self.assertEqual(problems(root), [])


if __name__ == "__main__":
    ROOT = sys.argv.pop(1)
    unittest.main()
