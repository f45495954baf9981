#!/usr/bin/env python3
"""scripts/run-bench's measuring half, on a made-up build: its benchmark program hands back the
recorded results of this folder, its hostsim writes the dumps a case asks for, and a valgrind of
the test's own (first on PATH) counts, fails or is missing. What is checked is what run-bench
makes of them: the instruction counts, valgrind's exit status, the dump-only comparison, the
previous RESULTS.md kept when a step fails, and the machine line under a CPU quota, read from a
made-up cgroup (RUN_BENCH_PROC_CGROUP, RUN_BENCH_CGROUP_FS: the real one is never read). No
benchmark runs and nothing is timed.

    tests/bench/measure_test.py RUN_BENCH
"""

import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RUN_BENCH = None
OLD = "# the previous results\n"

# Instructions per call of each function bench-instructions counts.
COUNTS = {"CountedFramesPlugin": 18761, "CountedFramesSecondCopy": 18600,
          "CountedFramesInline": 18357, "CountedTicksPlugin": 699, "CountedTicksHooked": 648}

# The made-up programs, in Python; FAKE_* in the environment steers them.
BENCH = r'''
import shutil, sys
out = next(a.split("=", 1)[1] for a in sys.argv if a.startswith("--benchmark_out="))
shutil.copy(RESULTS, out)
'''
HOSTSIM = r'''
import os, sys
args = sys.argv[1:]
with open(os.environ["FAKE_LOG"], "a") as log:
    log.write("hostsim " + " ".join(args[:2]) + "\n")
if os.environ.get("FAKE_HOSTSIM_FAILS"):
    sys.stderr.write("hostsim: the renderer could not start\n")
    sys.exit(3)
text = '{"frame":1,"windows":[],"commands":[]}\n'
if "--no-pixels" in args:
    text = os.environ.get("FAKE_DUMP_ONLY", text)
if "--dump" in args:
    with open(args[args.index("--dump") + 1], "w") as f:
        f.write(text)
'''
VALGRIND = r'''
import os, sys
with open(os.environ["FAKE_LOG"], "a") as log:
    log.write("valgrind " + " ".join(sys.argv[1:]) + "\n")
if sys.argv[1:] == ["--version"]:
    print("valgrind-3.19.0")
    sys.exit(0)
if os.environ.get("FAKE_VALGRIND_STATUS"):
    sys.stderr.write("valgrind: the run failed\n")
    sys.exit(int(os.environ["FAKE_VALGRIND_STATUS"]))
option = lambda name: next(a.split("=", 1)[1] for a in sys.argv if a.startswith(name + "="))
function = option("--toggle-collect").split("::")[1].rstrip("(*")
runs = int(next(a for a in sys.argv if a.startswith("--counted_runs=")).split("=")[1])
with open(option("--callgrind-out-file"), "w") as f:
    f.write("events: Ir\ntotals: %d\n" % (COUNTS[function] * runs))
'''


def program(path, body, **constants):
    with open(path, "w") as f:
        f.write(f"#!{sys.executable}\n")
        for name, value in constants.items():
            f.write(f"{name} = {value!r}\n")
        f.write(body)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def table_rows(text):
    lines = text.splitlines()
    start = lines.index("| # | Measured | Figures | Ratio | Goal |")
    rows = {}
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip("|").split("|")]
        rows[cells[1]] = cells
    return rows


class Measure(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="measure-test-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.build = os.path.join(self.folder, "build")
        for sub in ("bench", "hostsim"):
            os.makedirs(os.path.join(self.build, sub))
        program(os.path.join(self.build, "bench", "inputcompass_bench"), BENCH,
                RESULTS=os.path.join(HERE, "results.json"))
        program(os.path.join(self.build, "hostsim", "hostsim"), HOSTSIM)
        # PATH: a folder with only python3 in it (the scripts' interpreter), and another with
        # the test's valgrind when a case has one.
        self.python = os.path.join(self.folder, "python")
        os.mkdir(self.python)
        os.symlink(sys.executable, os.path.join(self.python, "python3"))
        self.tools = os.path.join(self.folder, "tools")
        os.mkdir(self.tools)
        program(os.path.join(self.tools, "valgrind"), VALGRIND, COUNTS=COUNTS)
        self.log = os.path.join(self.folder, "log")
        self.results = os.path.join(self.folder, "RESULTS.md")
        # The process's cgroup, made up: a v1 line first, then the v2 group, without a quota.
        self.proc_cgroup = os.path.join(self.folder, "proc-self-cgroup")
        with open(self.proc_cgroup, "w") as f:
            f.write("1:cpu:/\n0::/bench.slice/run\n")
        self.cgroup_fs = os.path.join(self.folder, "cgroup")
        os.makedirs(os.path.join(self.cgroup_fs, "bench.slice", "run"))
        self.set_cpu_max("max 100000\n")

    def set_cpu_max(self, text):
        """The group's cpu.max, or none when `text` is None."""
        path = os.path.join(self.cgroup_fs, "bench.slice", "run", "cpu.max")
        if text is None:
            os.unlink(path)
        else:
            with open(path, "w") as f:
                f.write(text)
        # The root group's: never the process's own, so never read.
        with open(os.path.join(self.cgroup_fs, "cpu.max"), "w") as f:
            f.write("100000 100000\n")

    def measure(self, valgrind=True, options=(), started=None, **environment):
        with open(self.results, "w") as f:
            f.write(OLD)
        open(self.log, "w").close()
        env = dict(os.environ, FAKE_LOG=self.log,
                   PATH=(self.tools + os.pathsep if valgrind else "") + self.python,
                   RUN_BENCH_PROC_CGROUP=self.proc_cgroup, RUN_BENCH_CGROUP_FS=self.cgroup_fs)
        env.update(environment)
        # --no-wine: the Windows build beside the tree, if there is one, is not made up.
        done = subprocess.run([sys.executable, RUN_BENCH, "--results", self.results, "--no-wine",
                               *options, self.build], capture_output=True, text=True, env=env,
                              preexec_fn=started)
        with open(self.results) as f:
            written = f.read()
        with open(self.log) as f:
            calls = f.read().splitlines()
        return done, written, calls

    def run_json(self):
        with open(os.path.join(self.build, "bench", "run.json")) as f:
            return json.load(f)

    def test_a_whole_run_counts_and_compares_the_dumps(self):
        done, text, calls = self.measure()
        self.assertEqual(done.returncode, 0, done.stderr)
        run = self.run_json()
        # Seven runs of each kind, alternating, each timed; then the two traces of load cycles,
        # the two of load cycles without pictures and with, and the two of snapshots.
        hostsim = [c for c in calls if c.startswith("hostsim ")]
        self.assertEqual(hostsim, ["hostsim render --out", "hostsim render --no-pixels"] * 7 +
                         ["hostsim render --no-pixels"] * 6 + ["hostsim render --trace"] * 2)
        self.assertEqual(run["reload"]["linux"]["cycles"], [200, 10200])
        self.assertEqual(len(run["reload"]["linux"]["peak_kib"]), 2)
        self.assertEqual(run["scrollback"]["cycles"], [2000, 20000])
        self.assertEqual(len(run["scrollback"]["peak_kib"]), 2)
        self.assertEqual(len(run["scrollback"]["quiet_peak_kib"]), 2)
        self.assertEqual(run["sheet"]["snapshots"], [50, 500])
        self.assertEqual(len(run["sheet"]["peak_kib"]), 2)
        self.assertEqual(table_rows(text)["reload: hostsim.exe under Wine, same"][2],
                         "not measured (--no-wine)")
        self.assertEqual([len(run["render"]["seconds"][k]) for k in ("rendered", "dump_only")],
                         [7, 7])
        self.assertIs(run["render"]["same_dump"], True)
        self.assertEqual(run["instructions"]["valgrind"], "valgrind-3.19.0")
        self.assertEqual(run["instructions"]["counts"],
                         {"frame_plugin": 18761.0, "frame_second_copy": 18600.0,
                          "frame_inline": 18357.0, "tick_plugin": 699.0, "tick_hooked": 648.0})
        rows = table_rows(text)
        self.assertEqual(rows["instructions, plugin / second copy"][2:],
                         ["18,761 / 18,600 per frame, callgrind", "1.0087", "≤ 1.02 ok"])
        self.assertNotIn("DUMPS DIFFER", rows["default trace, dump only / rendered"][2])
        self.assertIn("medians of 7", rows["default trace, dump only / rendered"][2])

    def test_a_dump_only_run_that_draws_otherwise_is_missed(self):
        done, text, _ = self.measure(FAKE_DUMP_ONLY='{"frame":1,"windows":[],"commands":["x"]}\n')
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIs(self.run_json()["render"]["same_dump"], False)
        row = table_rows(text)["default trace, dump only / rendered"]
        self.assertIn("; DUMPS DIFFER", row[2])
        self.assertTrue(row[4].endswith("**MISSED**"), row)

    def test_valgrinds_absence_is_said_and_its_failure_fails_the_run(self):
        done, text, calls = self.measure(valgrind=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.run_json()["instructions"], {"skipped": "valgrind is not installed"})
        self.assertEqual(table_rows(text)["instructions, plugin / second copy"][2],
                         "valgrind is not installed")
        for status in ("1", "3"):
            with self.subTest(f"valgrind exits {status}"):
                done, text, calls = self.measure(FAKE_VALGRIND_STATUS=status)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn("scripts/bench-instructions failed", done.stderr)
                self.assertIn("callgrind run failed", done.stderr)
                self.assertIn("nothing written", done.stderr)
                self.assertEqual(text, OLD)

    def test_counts_left_out_are_not_counted(self):
        done, text, calls = self.measure(options=("--no-instructions",))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual([c for c in calls if c.startswith("valgrind")], [])
        self.assertEqual(table_rows(text)["instructions, plugin / bench hook"][2],
                         "not measured (--no-instructions)")

    def test_the_machine_line_names_the_quota_and_the_cores_the_run_could_use(self):
        # The run is held to one core of those this test may use, so that the cores the run could
        # use differ from the machine's (unless it has one).
        one = min(os.sched_getaffinity(0))
        cores = os.cpu_count()
        machine = f"| Cores | {cores} (nproc --all); the run could use 1"
        cases = [
            ("a quota of one and a half cores", "150000 100000\n", 1.5,
             f"{machine}, within a CPU quota of 1.5 cores |"),
            ("a quota of half a core", "50000 200000\n", 0.25,
             f"{machine}, within a CPU quota of 0.25 cores |"),
            ("no quota", "max 100000\n", None, f"{machine} |"),
            ("no cpu.max", None, None, f"{machine} |"),
        ]
        for name, cpu_max, quota, line in cases:
            with self.subTest(name):
                self.set_cpu_max(cpu_max)
                done, text, _ = self.measure(options=("--no-instructions",),
                                             started=lambda: os.sched_setaffinity(0, {one}))
                self.assertEqual(done.returncode, 0, done.stderr)
                m = self.run_json()["machine"]
                self.assertEqual((m["cores"], m["usable_cores"], m["cpu_quota"]),
                                 (cores, 1, quota))
                self.assertIn(line, text.splitlines())
                self.assertTrue(done.stdout.startswith("InputCompass benchmarks   nproc 1   "),
                                done.stdout.splitlines()[0])

    def test_a_hostsim_that_fails_fails_the_run(self):
        done, text, _ = self.measure(FAKE_HOSTSIM_FAILS="1")
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn("hostsim render --out failed (3): hostsim: the renderer could not start",
                      done.stderr)
        self.assertEqual(text, OLD)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    RUN_BENCH = sys.argv.pop(1)
    unittest.main(verbosity=2)
