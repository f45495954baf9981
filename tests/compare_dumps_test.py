#!/usr/bin/env python3
"""tools/compare-dumps on made-up pairs of dumps: every field it compares, changed alone, makes
the pair differ with its place named; a change within a bound leaves the pair equal; every dump it
cannot read ends with status 2 and the file's name.

    tests/compare_dumps_test.py PATH_TO_COMPARE_DUMPS
"""

import copy
import gzip
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

COMPARE = None


def vertex(x, y, u, v, colour="FFFFFFFF"):
    return [x, y, u, v, colour]


def quad(texture, x, y, w, h):
    return {"texture": texture, "clip": [0.0, 0.0, 1280.0, 720.0],
            "vertices": [vertex(x, y, 0.0, 0.0), vertex(x + w, y, 1.0, 0.0),
                         vertex(x + w, y + h, 1.0, 1.0, "FF0000FF"),
                         vertex(x, y + h, 0.0, 1.0, "FF0000FF")],
            "indices": [0, 1, 2, 0, 2, 3]}


def overlay():
    # The arrow's corners turned: fractions in every coordinate, as two runtimes round them.
    arrow = quad("red-up-arrow.png", 0.0, 0.0, 0.0, 0.0)
    arrow["vertices"] = [vertex(207.317444, 340.012756, 0.125, 0.0009765625),
                         vertex(232.682556, 340.012756, 0.875, 0.0009765625),
                         vertex(232.682556, 439.987244, 0.875, 0.9990234375),
                         vertex(207.317444, 439.987244, 0.125, 0.9990234375)]
    return {"name": "InputCompass", "pos": [50.0, 50.0], "size": [345.0, 520.0],
            "draws": [quad("font", 58.0, 58.0, 100.0, 13.0),
                      quad("OctaneHitbox.png", 70.0, 70.0, 300.0, 480.0), arrow,
                      quad(0, 60.0, 60.0, 10.0, 10.0), quad(None, 62.0, 62.0, 4.0, 4.0)]}


def settings():
    return {"name": "Settings", "pos": [400.0, 60.0], "size": [300.0, 200.0],
            "draws": [quad("font", 410.0, 70.0, 120.0, 13.0)]}


BASE = [
    {"frame": 1, "windows": [], "commands": []},
    {"frame": 2, "windows": [overlay()], "commands": ["togglemenu InputCompass"]},
    {"frame": 3, "windows": [settings(), overlay()], "commands": []},
]
ARROW = ("windows", 0, "draws", 2)  # in frame 2


def text_of(frames):
    return "".join(json.dumps(frame) + "\n" for frame in frames)


def at(frames, frame, *path):
    node = frames[frame]
    for key in path:
        node = node[key]
    return node


def setting(frame, path, key, value):
    def change(frames):
        at(frames, frame, *path)[key] = value
    return change


def moving(frame, path, index, axis, by):
    """Moves coordinate `axis` (0 x, 1 y, 2 u, 3 v) of vertex `index` of the draw at `path`."""
    def change(frames):
        at(frames, frame, *path, "vertices", index)[axis] += by
    return change


def cutting(keep):
    def change(frames):
        del frames[keep:]
    return change


def dropping(frame, path, key):
    def change(frames):
        del at(frames, frame, *path)[key]
    return change


class CompareDumps(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="compare-dumps-test-")
        self.addCleanup(shutil.rmtree, self.folder)

    def write(self, name, data, compress=False):
        path = os.path.join(self.folder, name)
        data = data.encode() if isinstance(data, str) else data
        with (gzip.open(path, "wb") if compress else open(path, "wb")) as f:
            f.write(data)
        return path

    def compare(self, first, second, *options):
        return subprocess.run([sys.executable, COMPARE, *options, first, second],
                              capture_output=True, text=True)

    def pair(self, *changes, options=(), both=()):
        """BASE against a copy with `changes`; `both` changes the two."""
        first, second = copy.deepcopy(BASE), copy.deepcopy(BASE)
        for change in both:
            change(first)
            change(second)
        for change in changes:
            change(second)
        return self.compare(self.write("first.jsonl", text_of(first)),
                            self.write("second.jsonl", text_of(second)), *options)

    def test_each_field_changed_alone_is_a_difference_named_where_it_is(self):
        where = "frame 2, window 'InputCompass'"
        arrow = f"{where}, draw 2"
        cases = [
            ("a frame number", [setting(1, (), "frame", 5)],
             "frame 2: frame number 2 in the first, 5 in the second"),
            ("a console command", [setting(1, (), "commands", ["togglemenu InputCompasS"])],
             "frame 2: console commands"),
            ("a command more", [setting(0, (), "commands", ["togglemenu InputCompass"])],
             "frame 1: console commands [] in the first"),
            ("a window name", [setting(2, ("windows", 0), "name", "Settings2")],
             "frame 3: window names"),
            ("the windows' order", [lambda f: f[2]["windows"].reverse()],
             "frame 3: window names"),
            ("a window more", [lambda f: f[0]["windows"].append(settings())],
             "frame 1: window names"),
            ("a window position", [setting(1, ("windows", 0), "pos", [50.0, 51.0])],
             f"{where}: position [50.0, 50.0] in the first, [50.0, 51.0] in the second"),
            ("a window size", [setting(1, ("windows", 0), "size", [345.0, 519.5])],
             f"{where}: size"),
            ("a draw command more",
             [lambda f: f[1]["windows"][0]["draws"].append(quad("font", 1, 1, 1, 1))],
             f"{where}: draw command count 5 in the first, 6 in the second"),
            ("a texture name", [setting(1, ARROW, "texture", "other.png")],
             f"{arrow}: texture \"red-up-arrow.png\" in the first, \"other.png\""),
            ("a null texture for an unnamed one",
             [setting(1, ("windows", 0, "draws", 4), "texture", 0)],
             f"{where}, draw 4: texture null in the first, 0 in the second"),
            ("a clip rectangle", [setting(1, ARROW, "clip", [0.0, 0.0, 1280.0, 721.0])],
             f"{arrow}: clip rectangle"),
            ("an index", [setting(1, ARROW, "indices", [0, 1, 2, 0, 2, 2])],
             f"{arrow}: indices"),
            ("a vertex more",
             [lambda f: at(f, 1, *ARROW, "vertices").append(vertex(1.0, 1.0, 0.0, 0.0))],
             f"{arrow}: vertex count 4 in the first, 5 in the second"),
            ("a vertex colour", [lambda f: at(f, 1, *ARROW, "vertices", 3).__setitem__(4,
                                                                                    "FF0000FE")],
             f"{arrow}, vertex 3: colour \"FFFFFFFF\" in the first, \"FF0000FE\""),
            ("a vertex without its colour", [lambda f: at(f, 1, *ARROW, "vertices", 1).pop()],
             f"{arrow}, vertex 1: vertex"),
            ("x moved past the bound", [moving(1, ARROW, 0, 0, 0.0011)],
             f"{arrow}, vertex 0: position x"),
            ("y moved past the bound", [moving(2, ("windows", 1, "draws", 2), 2, 1, -0.0011)],
             "frame 3, window 'InputCompass', draw 2, vertex 2: position y"),
            ("x moved twice the bound", [moving(1, ARROW, 1, 0, 0.002)],
             f"{arrow}, vertex 1: position x"),
            ("u moved past the bound", [moving(1, ARROW, 2, 2, 1.1e-6)],
             f"{arrow}, vertex 2: texture coordinate u"),
            ("v moved past the bound", [moving(1, ARROW, 3, 3, 1.1e-6)],
             f"{arrow}, vertex 3: texture coordinate v"),
            ("v of another draw moved", [moving(2, ("windows", 0, "draws", 0), 2, 3, -2e-6)],
             "frame 3, window 'Settings', draw 0, vertex 2: texture coordinate v"),
            ("a position that is not finite in one",
             [lambda f: at(f, 1, *ARROW, "vertices", 0).__setitem__(1, None)],
             f"{arrow}, vertex 0: position y 340.012756 in the first, None in the second"),
            ("the second cut short", [cutting(2)],
             "the dumps: 3 frames in the first, 2 in the second"),
            ("the second cut to its first frame", [cutting(1)],
             "the dumps: 3 frames in the first, 1 in the second"),
            ("a frame more in the second", [lambda f: f.append(dict(BASE[0], frame=4))],
             "the dumps: 3 frames in the first, 4 in the second"),
            ("no frame number in the second", [dropping(2, (), "frame")],
             "frame 3: frame number 3 in the first, null in the second"),
        ]
        for name, changes, expected in cases:
            with self.subTest(name):
                done = self.pair(*changes)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn(f"compare-dumps: {expected}", done.stderr)
                self.assertIn("differ (1 differences) over", done.stderr)
                self.assertEqual(done.stdout, "")

    def test_the_first_cut_short_or_both_empty_differ(self):
        cases = [
            ("the first cut short", text_of(BASE[:2]), text_of(BASE),
             "the dumps: 2 frames in the first, 3 in the second"),
            ("both empty", "", "", "the dumps: no frame at all"),
            ("the first empty", "", text_of(BASE),
             "the dumps: 0 frames in the first, 3 in the second"),
        ]
        for name, first, second, expected in cases:
            with self.subTest(name):
                done = self.compare(self.write("a.jsonl", first), self.write("b.jsonl", second))
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn(f"compare-dumps: {expected}", done.stderr)

    def test_changes_within_the_bounds_are_equal_and_the_largest_is_said(self):
        arrow = "frame 2, window 'InputCompass', draw 2"
        cases = [
            ("nothing changed", [], (), "largest position difference 0 px (bound 0.001), "
             "largest texture coordinate difference 0 (bound 1e-06)"),
            ("x just within the bound", [moving(1, ARROW, 0, 0, 0.0009)], (),
             f"largest position difference 0.0009 px (bound 0.001, at {arrow}, vertex 0 "
             "position x)"),
            ("y just within, below a smaller x", [moving(1, ARROW, 1, 0, 0.0002),
                                                  moving(1, ARROW, 2, 1, -0.0007)], (),
             f"largest position difference 0.0007 px (bound 0.001, at {arrow}, vertex 2 "
             "position y)"),
            ("u and v just within the bound", [moving(1, ARROW, 0, 2, 4e-7),
                                               moving(2, ("windows", 1, "draws", 2), 3, 3, 9e-7)],
             (), "largest texture coordinate difference 9e-07 (bound 1e-06, at frame 3, window "
             "'InputCompass', draw 2, vertex 3 texture coordinate v)"),
            ("x within a bound given", [moving(1, ARROW, 0, 0, 0.004)], ("--pos-bound", "0.005"),
             "largest position difference 0.004 px (bound 0.005"),
            ("v within a bound given", [moving(1, ARROW, 0, 3, 4e-5)], ("--uv-bound", "5e-5"),
             "largest texture coordinate difference 4e-05 (bound 5e-05"),
        ]
        not_finite = lambda f: at(f, 1, *ARROW, "vertices", 0).__setitem__(0, None)
        cases = [(name, changes, options, (), expected)
                 for name, changes, options, expected in cases]
        cases.append(("a position not finite in both", [moving(1, ARROW, 1, 0, 0.0003)], (),
                      [not_finite], "largest position difference 0.0003 px"))
        for name, changes, options, both, expected in cases:
            with self.subTest(name):
                done = self.pair(*changes, options=options, both=both)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertTrue(done.stdout.startswith(
                    "compare-dumps: equal: 3 frames, 3 windows, 11 draw commands, 44 vertices; "),
                    done.stdout)
                self.assertIn(expected, done.stdout)
                self.assertEqual(done.stderr, "")

    def test_a_bound_given_is_the_bound_used(self):
        # Past the bound given, though within the default one.
        cases = [("--pos-bound", "1e-4", moving(1, ARROW, 0, 1, 0.0002), "position y"),
                 ("--uv-bound", "1e-7", moving(1, ARROW, 0, 2, 2e-7), "texture coordinate u")]
        for option, bound, change, what in cases:
            with self.subTest(option):
                done = self.pair(change, options=(option, bound))
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn(f"vertex 0: {what}", done.stderr)

    def test_the_era_options_compare_one_window_without_one_texture(self):
        # --window InputCompass --without-texture font, as two Dear ImGui eras are compared: a
        # change in the overlay's own draws is found; one in its font draws (Dear ImGui's resize
        # grip) or in another window is not.
        era = ("--window", "InputCompass", "--without-texture", "font")

        def gone(frame, *path):
            def change(frames):
                at(frames, frame, *path[:-1]).pop(path[-1])
            return change

        cases = [
            ("the overlay's arrow moved", 1, moving(1, ARROW, 0, 0, 0.002)),
            ("the overlay's size", 1, setting(1, ("windows", 0), "size", [345.0, 500.0])),
            ("the overlay's picture's texture", 1,
             setting(1, ("windows", 0, "draws", 1), "texture", "other.png")),
            ("the overlay gone", 1, gone(1, "windows", 0)),
            ("the overlay's font draw moved", 0, moving(1, ("windows", 0, "draws", 0), 0, 0, 5.0)),
            ("the overlay's font draw gone", 0, gone(1, "windows", 0, "draws", 0)),
            ("another window moved", 0, setting(2, ("windows", 0), "pos", [0.0, 0.0])),
            ("another window gone", 0, gone(2, "windows", 0)),
        ]
        for what, status, change in cases:
            with self.subTest(what):
                done = self.pair(change, options=era)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
        done = self.pair(options=era)
        self.assertIn("3 frames, 2 windows, 8 draw commands", done.stdout)
        # Without the options, the font draws and the other windows count.
        for change in (moving(1, ("windows", 0, "draws", 0), 0, 0, 5.0),
                       setting(2, ("windows", 0), "pos", [0.0, 0.0])):
            self.assertEqual(self.pair(change).returncode, 1)

    def test_many_differences_are_counted_and_the_first_twenty_named(self):
        def every_vertex(frames):
            for frame in frames[1:]:
                for window in frame["windows"]:
                    for draw in window["draws"]:
                        for v in draw["vertices"]:
                            v[0] += 1.0
        done = self.pair(every_vertex)
        self.assertEqual(done.returncode, 1)
        lines = done.stderr.splitlines()
        self.assertEqual(len([l for l in lines if ": position x " in l]), 20, done.stderr)
        self.assertIn("compare-dumps: ... and 24 more differences", lines)
        self.assertIn("differ (44 differences) over 3 frames, 3 windows, 11 draw commands, "
                      "44 vertices; largest position difference 1 px", lines[-1])

    def test_gzip_is_told_by_its_magic_bytes_not_by_the_name(self):
        plain = text_of(BASE)
        cases = [
            ("gzip named .gz", self.write("a.jsonl.gz", plain, compress=True)),
            ("gzip named otherwise", self.write("a.jsonl", plain, compress=True)),
            ("plain named .gz", self.write("b.gz", plain)),
        ]
        reference = self.write("reference.jsonl", plain)
        for name, path in cases:
            with self.subTest(name):
                for first, second in ((reference, path), (path, reference)):
                    done = self.compare(first, second)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertTrue(done.stdout.startswith("compare-dumps: equal: 3 frames"))
        second = copy.deepcopy(BASE)
        moving(1, ARROW, 1, 3, 1e-3)(second)
        done = self.compare(reference, self.write("c.gz", text_of(second), compress=True))
        self.assertEqual(done.returncode, 1)
        self.assertIn("vertex 1: texture coordinate v", done.stderr)

    def test_a_dump_that_cannot_be_read_ends_with_status_2(self):
        whole = gzip.compress(text_of(BASE).encode(), mtime=0)
        corrupt = bytearray(whole)
        for i in range(12, 40):
            corrupt[i] ^= 0x5A
        cases = [
            ("no such file", None, "No such file"),
            ("a folder", "folder", "Is a directory"),
            ("a line that is not JSON", text_of(BASE) + "{\"frame\": 4,\n", ":4: not JSON"),
            ("a line cut short at the end", text_of(BASE)[:-10], ":3: not JSON"),
            ("bytes that are no UTF-8", text_of(BASE[:1]) + "\xff\n", "not a whole dump"),
            ("a gzip stream cut short", whole[:-12], "not a whole dump"),
            ("a gzip stream with its data damaged", bytes(corrupt), "not a whole dump"),
            ("a line that is JSON but no frame", "[1, 2]\n" + text_of(BASE),
             ":1: not a frame"),
            ("a frame whose windows are no list",
             text_of([{"frame": 1, "windows": 7, "commands": []}]) + text_of(BASE[1:]),
             "not a frame as hostsim dumps it"),
        ]
        reference = self.write("reference.jsonl", text_of(BASE))
        for name, content, expected in cases:
            with self.subTest(name):
                path = os.path.join(self.folder, "broken")
                if content == "folder":
                    os.mkdir(path)
                elif content is not None:
                    self.write("broken", content.encode("latin-1")
                               if isinstance(content, str) else content)
                for first, second in ((reference, path), (path, reference)):
                    done = self.compare(first, second)
                    self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
                    self.assertTrue(done.stderr.startswith("compare-dumps: "), done.stderr)
                    self.assertIn(path, done.stderr)
                    self.assertIn(expected, done.stderr)
                    self.assertNotIn("Traceback", done.stderr)
                    self.assertEqual(done.stdout, "")
                if os.path.isdir(path):
                    os.rmdir(path)
                elif os.path.exists(path):
                    os.remove(path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    COMPARE = sys.argv.pop(1)
    unittest.main(verbosity=2)
