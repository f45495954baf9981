#!/usr/bin/env python3
"""scripts/check-docs on small made-up trees: each broken link and each repeated sentence is
found and named, and what is fine passes.

    tests/check_docs_test.py PATH_TO_CHECK_DOCS
"""

import os
import subprocess
import sys
import tempfile
import unittest

from made_up_tree import write_tree

CHECK = None

GOOD = {
    "README.md": "# Top\n\nSee [the reference](docs/ref.md#flags-and-their-defaults) and "
                 "[the tools](tools/), and ![a picture](docs/p.png).\n\n"
                 "## Second part\n\nBack to [the top](#top) and [part two](#second-part).\n",
    "docs/ref.md": "# Ref\n\n## Flags and their defaults\n\nA long sentence that says one "
                   "thing about the flags of the program, once and only once.\n\n"
                   "    the same long sentence in a code block may stand here again, "
                   "as code and not as prose\n\n"
                   "| a table row with a sentence of many words that stands in the table only |\n",
    "docs/p.png": "",
    "tools/x": "",
}


def run(files):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, files)
        result = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return result.returncode, result.stderr


class CheckDocs(unittest.TestCase):
    def test_a_good_tree_passes(self):
        status, stderr = run(GOOD)
        self.assertEqual(status, 0, stderr)

    def test_each_fault_is_found_and_named(self):
        long = "This sentence has well over twelve words in it, so it counts as said once."
        cases = [
            ("a missing file", {"README.md": "[x](docs/nothing.md)\n"},
             "README.md:1: link to docs/nothing.md: no such file"),
            ("a missing picture", {"README.md": "![x](docs/none.png)\n"},
             "README.md:1: link to docs/none.png: no such file"),
            ("a missing anchor", {"README.md": "# A\n\n[x](docs/ref.md#flag)\n"},
             "README.md:3: link to docs/ref.md#flag: docs/ref.md has no heading '#flag'"),
            ("a missing anchor on the same page", {"README.md": "# A\n\n[x](#b)\n"},
             "README.md:3: link to #b: README.md has no heading '#b'"),
            ("a link out of the tree", {"README.md": "[x](../elsewhere.md)\n"},
             "leaves the repository"),
            ("a sentence twice in one file",
             {"README.md": f"# A\n\n{long}\n\n## B\n\n{long}\n"},
             "README.md:3: said again at README.md:7"),
            ("a sentence in two files, wrapped and marked otherwise",
             {"README.md": f"# A\n\n{long}\n",
              "docs/ref.md": "# R\n\nThis sentence has **well over** twelve words in it,\n"
                             "so it counts as `said once`.\n"},
             "README.md:3: said again at docs/ref.md:3"),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                files = dict(GOOD)
                files.update(change)
                status, stderr = run(files)
                self.assertEqual(status, 1, stderr)
                self.assertIn(expected, stderr)

    def test_short_sentences_and_code_may_repeat(self):
        files = dict(GOOD)
        files["docs/other.md"] = ("# Other\n\nExit status 0 on success.\n\n"
                                  "    the same long sentence in a code block may stand here "
                                  "again, as code and not as prose\n")
        files["README.md"] += "\nExit status 0 on success.\n"
        status, stderr = run(files)
        self.assertEqual(status, 0, stderr)

    def test_the_edges_of_what_repeats_and_what_an_anchor_is(self):
        twelve = "One two three four five six seven eight nine ten eleven twelve."
        eleven = "One two three four five six seven eight nine ten eleven."
        table = ("| Name | What it is |\n|---|---|\n| `x` | a table row with a sentence of many "
                 "words that stands in two tables |\n")
        cases = [
            ("a sentence of exactly 12 words twice", {"docs/a.md": f"# A\n\n{twelve}\n",
                                                      "docs/b.md": f"# B\n\n{twelve}\n"},
             1, "docs/a.md:3: said again at docs/b.md:3"),
            ("a sentence of 11 words twice", {"docs/a.md": f"# A\n\n{eleven}\n",
                                              "docs/b.md": f"# B\n\n{eleven}\n"}, 0, ""),
            ("a table twice", {"docs/a.md": "# A\n\n" + table, "docs/b.md": "# B\n\n" + table},
             0, ""),
            ("a heading twice, its second anchor",
             {"docs/a.md": "# A\n\n## Usage\n\n## Usage\n\n[x](#usage-1) [y](#usage)\n",
              "docs/b.md": "# B\n\n[x](a.md#usage-1)\n"}, 0, ""),
            ("a heading twice, no third anchor",
             {"docs/a.md": "# A\n\n## Usage\n\n## Usage\n\n[x](#usage-2)\n"},
             1, "docs/a.md:7: link to #usage-2: docs/a.md has no heading '#usage-2'"),
            ("a heading once, no second anchor",
             {"docs/a.md": "# A\n\n## Usage\n\n[x](#usage-1)\n"},
             1, "docs/a.md:5: link to #usage-1: docs/a.md has no heading '#usage-1'"),
            ("headings of three levels with one text",
             {"docs/a.md": "# Notes\n\n## Notes\n\n### Notes\n\n[x](#notes-2) [y](#notes)\n"},
             0, ""),
        ]
        for name, change, expected_status, expected in cases:
            with self.subTest(name):
                files = dict(GOOD)
                files.update(change)
                status, stderr = run(files)
                self.assertEqual(status, expected_status, stderr)
                self.assertIn(expected, stderr)

    def test_which_files_are_read_in_a_checkout_and_outside_one(self):
        broken = "# Broken\n\n[x](nothing.md)\n"
        with tempfile.TemporaryDirectory() as root:
            for name, text in dict(GOOD, **{"build/notes.md": broken, "out/notes.md": broken,
                                            "docs/new.md": broken}).items():
                path = os.path.join(root, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            check = [sys.executable, CHECK, root]
            # Outside a checkout every Markdown file is read, but those in build/ and out/.
            done = subprocess.run(check, capture_output=True, text=True)
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertIn("docs/new.md:3: link to nothing.md: no such file", done.stderr)
            self.assertNotIn("notes.md", done.stderr)
            self.assertIn("problem(s) in 3 Markdown files", done.stderr)
            # In a checkout, only the files git tracks: docs/new.md is not yet, build/notes.md is.
            git = ["git", "-C", root]
            subprocess.run(git + ["init", "-q"], check=True)
            subprocess.run(git + ["add", "README.md", "docs/ref.md", "docs/p.png", "tools/x"],
                           check=True)
            subprocess.run(git + ["add", "-f", "build/notes.md"], check=True)
            done = subprocess.run(check, capture_output=True, text=True)
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertIn("build/notes.md:3: link to nothing.md: no such file", done.stderr)
            self.assertNotIn("docs/new.md", done.stderr)
            self.assertIn("problem(s) in 3 Markdown files", done.stderr)


if __name__ == "__main__":
    CHECK = sys.argv.pop(1)
    unittest.main()
