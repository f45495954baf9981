#!/usr/bin/env python3
"""The SDK folder of cmake/BakkesModSdk.cmake (BAKKESMOD_SDK_DIR) on made-up folders: one that
lacks a part is refused at configure time with one message naming every part it lacks, and a
whole one gives its headers, its import library and the Dear ImGui of its imgui_bm.zip, extracted
into the build folder (INPUTCOMPASS_IMGUI_DIR taking its place when given, a changed zip
extracted again). Each configure is of a small project of the test's own that takes the folder
as the module's build does; nothing is compiled.

    tests/sdk_folder_test.py PATH_TO_BAKKESMOD_SDK_CMAKE [CMAKE]
"""

import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

from made_up_tree import write_tree

SDK_CMAKE = None
CMAKE = "cmake"

PROJECT = """cmake_minimum_required(VERSION 3.25)
project(SdkFolder LANGUAGES NONE)
include({sdk_cmake})
inputcompass_use_sdk_dir("${{BAKKESMOD_SDK_DIR}}")
message(STATUS "include=${{INPUTCOMPASS_SDK_INCLUDE_DIR}}")
message(STATUS "library=${{INPUTCOMPASS_SDK_LIBRARY}}")
message(STATUS "imgui=${{INPUTCOMPASS_SDK_IMGUI_DIR}}")
"""

PARTS = {"include": "include/ (the SDK's headers)",
         "lib": "lib/pluginsdk.lib (the import library)",
         "zip": "imgui_bm.zip (the host's Dear ImGui)"}


def write_zip(path, files):
    with zipfile.ZipFile(path, "w") as archive:
        for name, text in files.items():
            archive.writestr(name, text)


def make_sdk(root, parts=("include", "lib", "zip"), zip_files=None):
    """A made-up SDK folder under root/sdk holding `parts`; returns its path."""
    sdk = os.path.join(root, "sdk")
    os.makedirs(sdk)
    if "include" in parts:
        write_tree(sdk, {"include/bakkesmod/plugin/bakkesmodplugin.h": "#pragma once\n"})
    # lib/ is there either way: only the import library in it counts.
    write_tree(sdk, {"lib/pluginsdk.def": "EXPORTS\n"})
    if "lib" in parts:
        write_tree(sdk, {"lib/pluginsdk.lib": "!<arch>\n"})
    if "zip" in parts:
        write_zip(os.path.join(sdk, "imgui_bm.zip"), zip_files or {
            "imgui/imgui.h": "// the host's 1.75\n",
            "imgui/imgui.cpp": "",
            "imgui/imgui_rangeslider.cpp": "",
            "imgui/imgui_impl_dx11.cpp": ""})
    return sdk


class Configure:
    """A build folder of the test's project under `root`, configured again on each call."""

    def __init__(self, root):
        self.source = os.path.join(root, "project")
        self.build = os.path.join(root, "build")
        write_tree(self.source, {"CMakeLists.txt": PROJECT.format(sdk_cmake=SDK_CMAKE)})

    def __call__(self, sdk, *flags):
        result = subprocess.run([CMAKE, "-S", self.source, "-B", self.build,
                                 f"-DBAKKESMOD_SDK_DIR={sdk}", *flags],
                                capture_output=True, text=True)
        said = {}
        for line in result.stdout.splitlines():
            for key in ("include", "library", "imgui"):
                if line.startswith(f"-- {key}="):
                    said[key] = line[len(key) + 4:]
        return result.returncode, " ".join(result.stderr.split()), said


class SdkFolder(unittest.TestCase):
    def test_a_folder_that_lacks_parts_is_refused_naming_each_in_one_message(self):
        cases = [
            ("no zip", ("include", "lib")),
            ("no import library", ("include", "zip")),
            ("no zip and no import library", ("include",)),
            ("no headers", ("lib", "zip")),
            ("nothing", ()),
        ]
        for what, parts in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                sdk = make_sdk(root, parts)
                status, stderr, _ = Configure(root)(sdk)
                self.assertNotEqual(status, 0, what)
                self.assertEqual(stderr.count("CMake Error"), 1, stderr)
                self.assertIn(f"BAKKESMOD_SDK_DIR ({sdk}) is not the host's SDK folder", stderr)
                for part, text in PARTS.items():
                    if part in parts:
                        self.assertNotIn(text, stderr, what)
                    else:
                        self.assertIn(text, stderr, what)
                self.assertFalse(os.path.exists(os.path.join(root, "build", "imgui_bm")), what)

    def test_a_path_that_is_no_folder_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            status, stderr, _ = Configure(root)(os.path.join(root, "none"))
            self.assertNotEqual(status, 0)
            self.assertEqual(stderr.count("CMake Error"), 1, stderr)
            self.assertIn("is not a folder", stderr)

    def test_a_zip_without_imgui_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            sdk = make_sdk(root, zip_files={"imgui.h": "", "other/imgui.h": ""})
            status, stderr, _ = Configure(root)(sdk)
            self.assertNotEqual(status, 0)
            self.assertEqual(stderr.count("CMake Error"), 1, stderr)
            self.assertIn("its imgui_bm.zip holds no imgui/imgui.h", stderr)

    def test_a_whole_folder_gives_its_parts_and_the_zips_dear_imgui(self):
        with tempfile.TemporaryDirectory() as root:
            sdk = make_sdk(root)
            configure = Configure(root)
            status, stderr, said = configure(sdk)
            self.assertEqual(status, 0, stderr)
            extracted = os.path.join(configure.build, "imgui_bm", "imgui")
            self.assertEqual(said, {"include": os.path.join(sdk, "include"),
                                    "library": os.path.join(sdk, "lib", "pluginsdk.lib"),
                                    "imgui": extracted})
            with open(os.path.join(extracted, "imgui.h"), encoding="utf-8") as f:
                self.assertEqual(f.read(), "// the host's 1.75\n")

            # A changed zip is extracted again, and what the old one held alone goes.
            write_zip(os.path.join(sdk, "imgui_bm.zip"), {"imgui/imgui.h": "// another\n"})
            status, stderr, said = configure(sdk)
            self.assertEqual(status, 0, stderr)
            with open(os.path.join(extracted, "imgui.h"), encoding="utf-8") as f:
                self.assertEqual(f.read(), "// another\n")
            self.assertFalse(os.path.exists(os.path.join(extracted, "imgui_rangeslider.cpp")))

            # INPUTCOMPASS_IMGUI_DIR names the copy instead.
            own = os.path.join(root, "own-imgui")
            status, stderr, said = configure(sdk, f"-DINPUTCOMPASS_IMGUI_DIR={own}")
            self.assertEqual(status, 0, stderr)
            self.assertEqual(said["imgui"], own)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    SDK_CMAKE = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) > 1:
        CMAKE = sys.argv.pop(1)
    unittest.main()
