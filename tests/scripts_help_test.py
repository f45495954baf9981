#!/usr/bin/env python3
"""Every script under scripts/ answers --help and -h with its usage and does nothing else: exit
status 0, nothing on stderr, the usage on stdout (argparse's, or the script's own leading
comment or docstring), and none of the programs a script would go on to run is started.

    tests/scripts_help_test.py PATH_TO_SCRIPTS_FOLDER
"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = None

# What the scripts run to do their work: package tools, builds, Wine, the checks' tools, and the
# file commands. Each is replaced by a stand-in that writes its name to a log and fails.
STAND_INS = (
    "apt-get", "apt-cache", "apt-config", "dpkg", "dpkg-query", "dpkg-source", "sudo", "cmake",
    "ctest", "make", "git", "clang-format", "wine", "wine64", "wineserver", "wineboot",
    "x86_64-w64-mingw32-g++-posix", "x86_64-w64-mingw32-objdump", "x86_64-w64-mingw32-windres",
    "x86_64-w64-mingw32-objcopy", "pkg-config", "valgrind", "xvfb-run", "rm", "mkdir", "cp",
    "mv", "ln", "tar", "mktemp", "taskset", "node", "npm",
)


class ScriptsAnswerHelp(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="scripts-help-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.bin = os.path.join(self.dir, "bin")
        self.log = os.path.join(self.dir, "started.log")
        os.mkdir(self.bin)
        for name in STAND_INS:
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\necho %s \"$@\" >>'%s'\nexit 1\n" % (name, self.log))
            os.chmod(path, stat.S_IRWXU)

    def scripts(self):
        names = sorted(n for n in os.listdir(SCRIPTS)
                       if os.access(os.path.join(SCRIPTS, n), os.X_OK)
                       and os.path.isfile(os.path.join(SCRIPTS, n)))
        self.assertGreater(len(names), 5, "no scripts found in %s" % SCRIPTS)
        return names

    def test_every_script_prints_its_usage_and_does_nothing_else(self):
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ.get("PATH", ""))
        for name in self.scripts():
            path = os.path.join(SCRIPTS, name)
            with open(path, encoding="utf-8") as f:
                source = f.read()
            for flag in ("--help", "-h"):
                with self.subTest(script=name, flag=flag):
                    if os.path.exists(self.log):
                        os.unlink(self.log)
                    run = subprocess.run([path, flag], env=env, capture_output=True, text=True,
                                         stdin=subprocess.DEVNULL, timeout=60)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertEqual(run.stderr, "")
                    lines = [line for line in run.stdout.splitlines() if line.strip()]
                    self.assertGreaterEqual(len(lines), 2, run.stdout)
                    first = lines[0].strip()
                    self.assertTrue(first.startswith("usage: ") or first in source,
                                    "%r is no usage of %s" % (first, name))
                    started = open(self.log).read() if os.path.exists(self.log) else ""
                    self.assertEqual(started, "", "%s %s started programs" % (name, flag))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    SCRIPTS = os.path.abspath(sys.argv.pop(1))
    unittest.main()
