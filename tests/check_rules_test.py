#!/usr/bin/env python3
"""scripts/check-path-text on small made-up trees: a `.string()` of a path planted in a source
built for Windows (a new folder's included) is found and named by its file and line, one in a
comment, a string literal or a file built for Linux alone is not, and a list of sources with a
pattern that names no file is refused.

    tests/check_path_text_test.py PATH_TO_CHECK_PATH_TEXT
"""

import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = None


def load_patterns():
    loader = importlib.machinery.SourceFileLoader("check_path_text", CHECK)
    spec = importlib.util.spec_from_loader("check_path_text", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module.WINDOWS_BUILT + module.LINUX_ONLY


def run(files, skip=()):
    """Runs the check on a tree with one clean file for each pattern of its lists (but those in
    `skip`), and `files` over them."""
    tree = {}
    for pattern in load_patterns():
        if pattern in skip:
            continue
        name = pattern.replace("**/", "").replace("*", "x")
        if not name.endswith((".cpp", ".h")):
            name += ".cpp"
        tree[name] = "// Nothing of a path here.\nint x = 1;\n"
    tree.update(files)
    with tempfile.TemporaryDirectory() as root:
        for name, text in tree.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        result = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return result.returncode, result.stderr


CLEAN = """\
// A comment may say path.string() and what it gives.
/* A block comment too: path.string()
   and on its next line options.data.string() */
const std::string name = platform::PathToUtf8(path);
const char* text = "a literal holding path.string()";
const char* escaped = "a quote \\" then path.string()";
const char quote = '"'; auto after = hostsim::platform::PathToUtf8(path);
const char* raw = R"x(a raw literal: path.string() ")" )x";
const long big = 1'000'000; auto other = std::string();
std::ostringstream out; auto s = out.str();
"""


class CheckPathText(unittest.TestCase):
    def test_clean_sources_pass(self):
        status, stderr = run({"hostsim/host/Clean.cpp": CLEAN})
        self.assertEqual(status, 0, stderr)

    def test_each_planted_call_is_named_by_file_and_line(self):
        cases = [
            ("a member call", "hostsim/host/Trace.cpp", "\n\nname = path.string();\n", 3),
            ("through a pointer", "hostsim/sdk/Wrappers.cpp", "x = p->string();\n", 1),
            ("generic_string", "hostsim/main.cpp", "a\nb = options.data.generic_string();\n", 2),
            ("spaced", "hostsim/era/Era.cpp", "x = path . string ( );\n", 1),
            ("after a block comment on its line", "hostsim/backends/none/NoPixels.cpp",
             "/* a */ x = path.string();\n", 1),
            ("after a literal on its line", "source/InputCompass/Plugin.cpp",
             'Say("cannot load " + path.string());\n', 1),
            ("after a clean file's lines", "hostsim/host/Clean.cpp", CLEAN + "x = p.string();\n",
             CLEAN.count("\n") + 1),
            ("in the Windows platform file", "hostsim/platform/PlatformWin32.cpp",
             "auto s = path.string();\n", 1),
            ("in an SDK header", "hostsdk/bakkesmod/wrappers/ImageWrapper.h",
             "inline auto N(const std::filesystem::path& p) { return p.string(); }\n", 1),
            ("in a folder no list names", "hostsim/app/Render.cpp", "x = p.string();\n", 1),
        ]
        for what, name, text, line in cases:
            with self.subTest(what):
                status, stderr = run({name: text})
                self.assertEqual(status, 1, stderr)
                self.assertIn(f"{name}:{line}: ", stderr)
                self.assertEqual(stderr.count("PathToUtf8"), 1, stderr)

    def test_a_file_built_for_linux_alone_may_call_it(self):
        status, stderr = run({
            "hostsim/platform/PlatformPosix.cpp": "return path.string();\n",
            "hostsim/backends/egl_png/Snapshot.cpp": "x = path.string();\n",
            "hostsim/backends/sdl2/Play.cpp": "x = path.string();\n",
            "tests/platform_test.cpp": "x = path.string();\n",
        })
        self.assertEqual(status, 0, stderr)

    def test_a_pattern_that_names_no_file_is_refused(self):
        for pattern in ("hostsdk/**/*", "hostsim/backends/sdl2/*"):
            with self.subTest(pattern):
                status, stderr = run({}, skip=(pattern,))
                self.assertEqual(status, 2, stderr)
                self.assertIn(f"{pattern} names no source file", stderr)


if __name__ == "__main__":
    CHECK = sys.argv.pop(1)
    unittest.main()
