#!/usr/bin/env python3
"""scripts/run-bench's summary, from the small run in this folder (results.json, run.json) through
`run-bench --from`: no benchmark runs. The fixture meets every goal; each case changes one figure
and names the rows whose verdict must turn to MISSED, or breaks the input and expects the previous
RESULTS.md to stay as it was.

    tests/bench/summary_test.py RUN_BENCH
"""

import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RUN_BENCH = None

# Every row of the summary, in order, with its verdict on the fixture.
ROWS = [
    ("1", "overlay frame, plugin / inline", "≤ 1.05 ok"),
    ("", "plugin / second-copy floor", "≤ 1.02 ok"),
    ("", "instructions, plugin / second copy", "≤ 1.02 ok"),
    ("", "instructions, second copy / inline", ""),
    ("", "instructions, plugin / inline", ""),
    ("2", "OnTick overhead vs inline SDK calls", ""),
    ("", "vs SDK calls from a bench hook", "within 5 ns ok"),
    ("", "instructions, plugin / bench hook", ""),
    ("3", "allocs per tick, plugin/host/own", "own 0 ok"),
    ("", "allocs per frame, plugin/host/own", "own 0 ok"),
    ("", "counter sees the module (load)", "ok"),
    ("4", "overlay frame vs 2.78 ms (360 Hz)", "< 0.1 % ok"),
    ("", "Render alone (open-closed)", ""),
    ("5", "module load + unload", ""),
    ("6", "default trace, dump only / rendered", "≤ 0.5 ok"),
    ("7", "reload: heap kept per cycle", "≤ 1 B ok"),
    ("", "reload: resident set per cycle", "≤ 64 B ok"),
    ("", "reload: hostsim, peak RSS per cycle", "≤ 0.25 KiB ok"),
    ("", "reload: hostsim.exe under Wine, same", "≤ 0.25 KiB ok"),
]
LABELS = [label for _, label, _ in ROWS]
OLD = "# the previous results\n"


def load(name):
    with open(os.path.join(HERE, name)) as f:
        return json.load(f)


def bench(data, name):
    """The entry of benchmark `name` the summary reads: its median, or its only run."""
    found = [b for b in data["benchmarks"] if b["run_name"].split("/")[0] == name and
             (b.get("aggregate_name") == "median" or b["repetitions"] == 1)]
    assert len(found) == 1, name
    return found[0]


def table_rows(text):
    """The cells of the results table (the one headed `| # | Measured |`)."""
    lines = text.splitlines()
    start = lines.index("| # | Measured | Figures | Ratio | Goal |")
    assert lines[start + 1] == "|---|---|---|---|---|"
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip("|").split("|")]
        assert len(cells) == 5, line
        rows.append(cells)
    return rows


def set_counter(name, key, value):
    def change(data, run):
        bench(data, name)[key] = value
    return change


def set_run(path, value):
    def change(data, run):
        node = run
        for key in path[:-1]:
            node = node[key]
        node[path[-1]] = value
    return change


def drop_benchmark(name):
    def change(data, run):
        data["benchmarks"] = [b for b in data["benchmarks"]
                              if b["run_name"].split("/")[0] != name]
    return change


def drop_counter(name, key):
    def change(data, run):
        del bench(data, name)[key]
    return change


def fail_benchmark(name):
    def change(data, run):
        bench(data, name).update(error_occurred=True, error_message="module did not load")
    return change


def drop_run(key, inner=None):
    def change(data, run):
        if inner is None:
            del run[key]
        else:
            del run[key][inner]
    return change


class Summary(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="summary-test-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.results = os.path.join(self.folder, "out", "RESULTS.md")
        os.mkdir(os.path.dirname(self.results))

    def summarise(self, *changes):
        """run-bench --from a changed copy of the fixture, over an existing RESULTS.md."""
        data, run = load("results.json"), load("run.json")
        for change in changes:
            change(data, run)
        source = os.path.join(self.folder, "in")
        os.makedirs(source, exist_ok=True)
        for name, value in (("results.json", data), ("run.json", run)):
            with open(os.path.join(source, name), "w") as f:
                json.dump(value, f)
        with open(self.results, "w") as f:
            f.write(OLD)
        done = subprocess.run(
            [sys.executable, RUN_BENCH, "--from", source, "--results", self.results],
            capture_output=True, text=True)
        with open(self.results) as f:
            written = f.read()
        return done, written

    def verdicts(self, text):
        return {cells[1]: cells[4] for cells in table_rows(text)}

    def test_fixture_gives_every_row_with_its_figures(self):
        done, text = self.summarise()
        self.assertEqual(done.returncode, 0, done.stderr)
        rows = table_rows(text)
        self.assertEqual([(r[0], r[1], r[4]) for r in rows], ROWS)
        cells = {r[1]: r for r in rows}
        # The ratios come from the figures beside them.
        self.assertEqual(cells["instructions, plugin / second copy"][3], "1.0087")
        self.assertEqual(cells["instructions, plugin / bench hook"][2],
                         "699 / 648 per tick, +51, callgrind")
        self.assertEqual(cells["overlay frame, plugin / inline"][3], "1.040")
        self.assertEqual(cells["overlay frame vs 2.78 ms (360 Hz)"][3], "0.079 %")
        self.assertEqual(cells["default trace, dump only / rendered"][3], "0.32")
        # The growth per cycle, from the figures beside it.
        self.assertEqual(cells["reload: heap kept per cycle"][2],
                         "+0.01 B a cycle (2,544 to 2,544 KiB over 10,000 cycles)")
        self.assertEqual(cells["reload: hostsim, peak RSS per cycle"][2],
                         "+0.080 KiB a cycle (12,800 KiB after 200 cycles, 13,600 after 10,200)")
        self.assertEqual(cells["reload: hostsim.exe under Wine, same"][2],
                         "+0.090 KiB a cycle (39,000 KiB after 200 cycles, 39,900 after 10,200)")
        for line in ("| Date | 2026-12-18 20:00 UTC (the run took 40 s) |",
                     "| Commit | `0123456789ab` |",
                     "| Cores | 16 (nproc --all); the run could use 12 |",
                     "| Load average (1, 5, 15 min) | 1.50 / 2.25 / 3.00 before, "
                     "4.50 / 2.75 / 3.12 after |",
                     "| Compiler | GNU 12.2.0 (`/usr/bin/c++`) |",
                     "| Build | RelWithDebInfo (`-O2 -g -DNDEBUG`), `build/ci` |"):
            self.assertIn(line, text.splitlines())
        # The terminal shows the same rows with the same verdicts.
        for _, label, verdict in ROWS:
            line = next(l for l in done.stdout.splitlines() if f" {label} " in l + " ")
            self.assertTrue(line.rstrip().endswith(verdict.replace("≤", "<=")), line)
        self.assertEqual(os.listdir(os.path.dirname(self.results)), ["RESULTS.md"])

    def test_a_missed_goal_is_shown_missed(self):
        cases = [
            ("frame over inline", [set_counter("BM_Frame_Paired", "ratio", 1.051)],
             ["overlay frame, plugin / inline"]),
            ("frame over second copy", [set_counter("BM_Frame_Paired", "ratio_second_copy", 1.03)],
             ["plugin / second-copy floor"]),
            ("draws differ", [set_counter("BM_Frame_Inline", "indices", 30.0)],
             ["overlay frame, plugin / inline", "plugin / second-copy floor"]),
            ("instructions over second copy",
             [set_run(["instructions", "counts", "frame_plugin"], 19000.0)],
             ["instructions, plugin / second copy"]),
            ("tick above its hook", [set_counter("BM_Tick_Paired", "difference_ns", 5.5)],
             ["vs SDK calls from a bench hook"]),
            ("tick below its hook", [set_counter("BM_Tick_Paired", "difference_ns", -5.5)],
             ["vs SDK calls from a bench hook"]),
            ("tick allocates", [set_counter("BM_Allocations", "tick_plugin", 2.0)],
             ["allocs per tick, plugin/host/own"]),
            ("frame allocates", [set_counter("BM_Allocations", "frame_plugin", 0.5)],
             ["allocs per frame, plugin/host/own"]),
            ("counter blind", [set_counter("BM_Allocations", "load_from_module", 0.0)],
             ["counter sees the module (load)"]),
            ("frame over budget", [set_counter("BM_Frame_Paired", "plugin_ns", 2780.0)],
             ["overlay frame vs 2.78 ms (360 Hz)"]),
            ("dump slow", [set_run(["render", "seconds", "dump_only"], [0.4, 0.35, 0.5])],
             ["default trace, dump only / rendered"]),
            ("dumps differ", [set_run(["render", "same_dump"], False)],
             ["default trace, dump only / rendered"]),
            ("heap kept per load", [set_counter("BM_ReloadMemory", "heap_per_cycle", 1.01)],
             ["reload: heap kept per cycle"]),
            ("resident set grows", [set_counter("BM_ReloadMemory", "resident_per_cycle", 64.5)],
             ["reload: resident set per cycle"]),
            ("whole program grows", [set_run(["reload", "linux", "peak_kib"], [12800, 15301])],
             ["reload: hostsim, peak RSS per cycle"]),
            ("under Wine it grows", [set_run(["reload", "windows", "peak_kib"], [39000, 41501])],
             ["reload: hostsim.exe under Wine, same"]),
        ]
        for name, changes, missed in cases:
            with self.subTest(name):
                done, text = self.summarise(*changes)
                self.assertEqual(done.returncode, 0, done.stderr)
                verdicts = self.verdicts(text)
                self.assertEqual(list(verdicts), LABELS)
                for _, label, verdict in ROWS:
                    if label in missed:
                        self.assertTrue(verdicts[label].endswith("**MISSED**"),
                                        f"{label}: {verdicts[label]}")
                        line = next(l for l in done.stdout.splitlines() if label in l)
                        self.assertTrue(line.endswith("MISSED"), line)
                    else:
                        self.assertEqual(verdicts[label], verdict, label)

    def test_a_failed_or_incomplete_run_leaves_the_old_file(self):
        cases = [
            ("benchmark filtered out", [drop_benchmark("BM_Tick_Paired")], "BM_Tick_Paired"),
            ("benchmark failed", [fail_benchmark("BM_ModuleLoadUnload")], "module did not load"),
            ("counter missing", [drop_counter("BM_Frame_Paired", "ratio_second_copy")],
             "ratio_second_copy"),
            ("instruction counts missing", [drop_run("instructions", "counts")],
             "instruction counts"),
            ("one instruction count missing",
             [lambda data, run: run["instructions"]["counts"].pop("tick_hooked")], "tick_hooked"),
            ("no whole-program timings", [drop_run("render")], "whole-program"),
            ("no load cycle figures", [drop_benchmark("BM_ReloadMemory")], "BM_ReloadMemory"),
            ("no whole-program load cycles", [drop_run("reload", "windows")], "load cycles"),
            ("no machine", [drop_run("machine")], "machine"),
        ]
        for name, changes, why in cases:
            with self.subTest(name):
                done, text = self.summarise(*changes)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(why, done.stderr)
                self.assertEqual(text, OLD)
                self.assertEqual(os.listdir(os.path.dirname(self.results)), ["RESULTS.md"])

    def test_a_failed_rename_leaves_no_temporary_file(self):
        # A folder where the file should be: the rename over it fails, after the temporary file
        # beside it was written.
        os.mkdir(os.path.join(self.folder, "busy"))
        target = os.path.join(self.folder, "busy", "RESULTS.md")
        os.mkdir(target)
        done = subprocess.run([sys.executable, RUN_BENCH, "--from", HERE, "--results", target],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn("nothing written", done.stderr)
        self.assertEqual(os.listdir(os.path.dirname(target)), ["RESULTS.md"])

    def test_counts_not_measured_are_said(self):
        done, text = self.summarise(set_run(["instructions"],
                                            {"skipped": "valgrind is not installed"}))
        self.assertEqual(done.returncode, 0, done.stderr)
        figures = {r[1]: (r[2], r[3], r[4]) for r in table_rows(text)}
        for label in ("instructions, plugin / second copy", "instructions, plugin / bench hook"):
            self.assertEqual(figures[label], ("valgrind is not installed", "", ""))
        self.assertEqual(figures["plugin / second-copy floor"][2], "≤ 1.02 ok")
        self.assertIn("| Instruction counts | valgrind is not installed |", text.splitlines())

    def test_load_cycles_not_measured_under_wine_are_said(self):
        why = "no Windows build (make windows-run makes it)"
        done, text = self.summarise(set_run(["reload", "windows"], {"skipped": why}))
        self.assertEqual(done.returncode, 0, done.stderr)
        figures = {r[1]: (r[2], r[3], r[4]) for r in table_rows(text)}
        self.assertEqual(figures["reload: hostsim.exe under Wine, same"], (why, "", ""))
        self.assertEqual(figures["reload: hostsim, peak RSS per cycle"][2], "≤ 0.25 KiB ok")

    def test_uncommitted_changes_are_said(self):
        done, text = self.summarise(set_run(["machine", "dirty"], True))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("| Commit | `0123456789ab` + uncommitted changes |", text.splitlines())


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    RUN_BENCH = sys.argv.pop(1)
    unittest.main(verbosity=2)
