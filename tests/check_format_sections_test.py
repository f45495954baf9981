#!/usr/bin/env python3
"""scripts/check-format's section rule on small made-up files: an index entry without its banner,
a banner left out of the index and an index out of the banners' order are each found and named
with their file and line, in C++ and in CMake or a script alike; what is fine passes.

    tests/check_format_sections_test.py PATH_TO_CHECK_FORMAT
"""

import os
import subprocess
import sys
import tempfile
import unittest

from made_up_tree import write_tree

CHECK = None

RULE_CPP = "//" + "-" * 78
RULE_HASH = "#" + "-" * 78


def source(marker, rule, index, banners):
    """A file of `marker` comments: the index, then one banner per title with a line under it."""
    lines = [f"{marker} A file of the tree.", ""]
    lines += [f"{marker} [SECTION] {title}" for title in index]
    for title in banners:
        lines += ["", rule, f"{marker} [SECTION] {title}", rule, "code"]
    return "\n".join(lines) + "\n"


GOOD_CPP = source("//", RULE_CPP, ["One", "Two", "Three"], ["One", "Two", "Three"])
GOOD_CMAKE = source("#", RULE_HASH, ["Options", "Targets"], ["Options", "Targets"])


def run(files):
    with tempfile.TemporaryDirectory() as root:
        paths = write_tree(root, files)
        result = subprocess.run(["bash", CHECK, "--sections"] + paths, capture_output=True,
                                text=True)
        return result.returncode, result.stderr.replace(root + os.sep, "")


class CheckFormatSections(unittest.TestCase):
    def test_matching_indexes_and_files_without_one_pass(self):
        banners_only = "\n".join(["// Short: no index.", "", RULE_CPP, "// [SECTION] Alone",
                                  RULE_CPP, ""])
        status, stderr = run({"a.cpp": GOOD_CPP, "CMakeLists.txt": GOOD_CMAKE,
                              "b.h": banners_only, "c.cpp": "int x;\n"})
        self.assertEqual(status, 0, stderr)
        self.assertEqual(stderr, "")

    def test_each_fault_is_found_and_named(self):
        # Line numbers: the index starts at line 3; each banner's title stands 2 lines after the
        # blank line that opens it, 4 lines after the previous banner's title.
        cases = [
            ("an index entry without a banner",
             {"a.cpp": source("//", RULE_CPP, ["One", "Gone", "Two"], ["One", "Two"])},
             ['a.cpp:4: index entry "Gone" has no banner']),
            ("a banner not indexed",
             {"a.cpp": source("//", RULE_CPP, ["One", "Two"], ["One", "New", "Two"])},
             ['a.cpp:12: banner "New" is not in the index']),
            ("an index out of the banners' order",
             {"a.cpp": source("//", RULE_CPP, ["Two", "One"], ["One", "Two"])},
             ['a.cpp:3: index entry "Two" is out of the banners\' order']),
            ("a CMake banner renamed, its index left",
             {"CMakeLists.txt": source("#", RULE_HASH, ["Options", "Targets"],
                                       ["Options", "The targets"])},
             ['CMakeLists.txt:4: index entry "Targets" has no banner',
              'CMakeLists.txt:12: banner "The targets" is not in the index']),
            ("a fault in one file of several",
             {"a.cpp": GOOD_CPP, "b.cpp": source("//", RULE_CPP, ["One"], ["One", "Two"])},
             ['b.cpp:11: banner "Two" is not in the index']),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                status, stderr = run(files)
                self.assertEqual(status, 1, stderr)
                for line in expected:
                    self.assertIn("check-format: " + line + "\n", stderr)
                self.assertEqual(stderr.count("check-format: "), len(expected), stderr)

    def test_no_files_is_a_usage_error(self):
        result = subprocess.run(["bash", CHECK, "--sections"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 2, result.stderr)


if __name__ == "__main__":
    CHECK = sys.argv.pop(1)
    unittest.main()
