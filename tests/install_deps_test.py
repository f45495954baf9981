#!/usr/bin/env python3
"""scripts/install-deps on a made-up machine: a copy of the script in a tree of the test's own
(its own third_party/ patch and build/deps/), the machine's configuration in a folder of the test's
own (INSTALL_DEPS_ETC), and apt-get, apt-cache, dpkg-query and sudo as programs of the test that
log their calls, install into a list and hand out the tarballs of a made-up archive. PATH holds
those and links to the few real tools the script runs, nothing else: no real package tool can
run, and nothing of the machine is read or changed.

What is checked: each target's package set and sources; nothing run when everything is there; a
tarball whose checksum does not match the index, refused; a copy of another version, or with a
file changed, cut, removed or added since it was installed, made anew; a patch that does not
apply, and build/deps as a file, each said in one line with nothing left behind.

    tests/install_deps_test.py INSTALL_DEPS
"""

import difflib
import hashlib
import io
import json
import os
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import unittest

INSTALL_DEPS = None

# The packages every target installs, and what each target adds to them.
BUILD_SET = {
    "build-essential", "cmake", "pkg-config", "git", "patch",
    "libimgui-dev", "libstb-dev", "libspng-dev", "nlohmann-json3-dev",
    "libgtest-dev", "libgmock-dev", "libbenchmark-dev", "googletest",
    "libegl-dev", "libgl-dev", "libgl1-mesa-dri", "libegl-mesa0",
    "libsdl2-dev", "xvfb", "xauth", "xdotool",
    "libwebp-dev", "zlib1g-dev",
    "clang-format", "python3", "time",
}
WINDOWS_SET = {"g++-mingw-w64-x86-64-posix", "binutils-mingw-w64-x86-64", "libz-mingw-w64-dev",
               "wine64"}
# Target: (packages beyond BUILD_SET, source packages fetched).
TARGETS = {
    "build": (set(), []),
    "preview": (set(), []),
    "play": (set(), []),
    "bench": ({"valgrind"}, []),
    "host-imgui": (set(), ["goxel=0.11.0-1.1", "imgui=1.86+ds-1"]),
    "windows": (WINDOWS_SET, ["goxel=0.11.0-1.1"]),
    "test": ({"valgrind", "nodejs", "npm"} | WINDOWS_SET, ["goxel=0.11.0-1.1", "imgui=1.86+ds-1"]),
}

# The real tools the script runs; linked into the test's PATH.
TOOLS = ("bash", "env", "sed", "awk", "grep", "cat", "cut", "head", "tr", "sort", "comm", "find",
         "xargs", "sha256sum", "tar", "gzip", "patch", "mkdir", "rm", "mv", "id", "dirname",
         "chown")

# The made-up Dear ImGui 1.75 in goxel's tarball, and the 1.86 sources.
STOCK_175 = {
    "imgui.h": '#define IMGUI_VERSION       "1.75"\nenum ImGuiCol_\n{\n    ImGuiCol_Text,\n'
               "    ImGuiCol_CheckMark,\n    ImGuiCol_SliderGrab,\n    ImGuiCol_COUNT\n};\n",
    "imgui.cpp": "".join(f"// line {n} of the made-up imgui.cpp\n" for n in range(200)),
    "imgui_draw.cpp": "// the made-up imgui_draw.cpp\n",
}
SOURCES_186 = {
    "imgui.h": '#define IMGUI_VERSION       "1.86"\n',
    "imgui.cpp": "// the made-up imgui.cpp of 1.86\n",
    "backends/imgui_impl_sdl.cpp": "// a backend\n",
}
GOXEL_ORIG = "goxel_0.11.0.orig.tar.gz"
IMGUI_ORIG = "imgui_1.86+ds.orig.tar.gz"

# The made-up package tools, in Python; FAKE_* in the environment steers them.
APT_GET = r'''
import json, os, shutil, sys
args = sys.argv[1:]
private = "-o" in args
words = [a for i, a in enumerate(args) if not a.startswith("-") and (i == 0 or args[i - 1] != "-o")]
with open(os.environ["FAKE_LOG"], "a") as log:
    log.write(" ".join(["apt-get"] + (["private"] if private else []) + words) + "\n")
if not private and words[0] == "install":
    with open(os.environ["FAKE_INSTALLED"], "a") as f:
        f.write("".join(p + "\n" for p in words[1:]))
elif private and words[0] == "update":
    sources = next(a.split("=", 1)[1] for a in args if a.startswith("Dir::Etc::SourceList="))
    with open(sources) as f, open(os.environ["FAKE_LOG"], "a") as log:
        log.write("sources.list: " + f.read())
elif private and words[0] == "source":
    package = words[1].split("=")[0]
    with open(os.path.join(os.environ["FAKE_ARCHIVE"], "index.json")) as f:
        files = json.load(f)[package]["files"]
    for name in files:
        path = os.path.join(os.environ["FAKE_ARCHIVE"], name)
        if os.path.exists(path):
            shutil.copy(path, name)
        else:
            print(f"E: Failed to fetch {name}  404  Not Found")
            sys.exit(100)
'''
APT_CACHE = r'''
import json, os, sys
package = sys.argv[-1]
with open(os.path.join(os.environ["FAKE_ARCHIVE"], "index.json")) as f:
    record = json.load(f)[package]
print(f"Package: {package}\nVersion: {record['version']}\nChecksums-Sha256:")
for name, sha in record["files"].items():
    print(f" {sha} 1000 {name}")
print()
'''
# A shell script: the script asks it once for each package.
DPKG_QUERY = r'''
case $2 in -f='${source:Version}') printf %s "$FAKE_IMGUI_VERSION"; exit 0 ;; esac
# Every package asked for at once (what the installed ones provide): none provides another.
[ $# -gt 2 ] || exit 0
grep -qxF -- "$3" "$FAKE_INSTALLED" || exit 1
printf 'install ok installed'
'''
SUDO = r'''
import os, sys
os.execvp(sys.argv[1], sys.argv[1:])
'''


def program(path, body, interpreter=sys.executable):
    with open(path, "w") as f:
        f.write(f"#!{interpreter}\n{body}")
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def tarball(path, prefix, files):
    with tarfile.open(path, "w:gz") as tar:
        for name, text in files.items():
            data = text.encode()
            info = tarfile.TarInfo(f"{prefix}/{name}")
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def layout_patch(stock, entry):
    """The host-layout patch for the made-up 1.75: `entry` right after the check mark."""
    patched = stock.replace("    ImGuiCol_CheckMark,\n", f"    ImGuiCol_CheckMark,\n    {entry},\n")
    return "The made-up host layout.\n\n" + "".join(difflib.unified_diff(
        stock.splitlines(True), patched.splitlines(True), "a/imgui.h", "b/imgui.h"))


def tree_files(folder):
    """Every file under `folder`, relative, with its bytes."""
    found = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


class InstallDeps(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="install-deps-test-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.tree = os.path.join(self.folder, "tree")
        os.makedirs(os.path.join(self.tree, "scripts"))
        os.makedirs(os.path.join(self.tree, "third_party"))
        self.script = os.path.join(self.tree, "scripts", "install-deps")
        shutil.copy(INSTALL_DEPS, self.script)
        self.patch = os.path.join(self.tree, "third_party", "imgui-1.75-host-layout.patch")
        self.set_patch(layout_patch(STOCK_175["imgui.h"], "ImGuiCol_HostExtra"))
        self.deps = os.path.join(self.tree, "build", "deps")
        self.host_copy = os.path.join(self.deps, "imgui-1.75-host")
        self.copy_186 = os.path.join(self.deps, "imgui-1.86")
        # The machine: its release, its apt source and keyring.
        self.etc = os.path.join(self.folder, "etc")
        os.makedirs(os.path.join(self.etc, "apt", "sources.list.d"))
        self.keyring = os.path.join(self.folder, "archive-keyring.gpg")
        open(self.keyring, "w").close()
        with open(os.path.join(self.etc, "os-release"), "w") as f:
            f.write("ID=debian\nVERSION_CODENAME=bookworm\n")
        with open(os.path.join(self.etc, "apt", "sources.list.d", "debian.sources"), "w") as f:
            f.write("# the made-up machine's archive\nTypes: deb\n"
                    "URIs: http://mirror.invalid/debian\nSuites: bookworm bookworm-updates\n"
                    f"Components: main\nSigned-By: {self.keyring}\n")
        # The archive: the two original tarballs and the index of their checksums.
        self.archive = os.path.join(self.folder, "archive")
        os.mkdir(self.archive)
        tarball(os.path.join(self.archive, GOXEL_ORIG), "goxel-0.11.0/ext_src/imgui", STOCK_175)
        tarball(os.path.join(self.archive, IMGUI_ORIG), "imgui-1.86", SOURCES_186)
        self.index = {
            "goxel": {"version": "0.11.0-1.1", "files": {
                GOXEL_ORIG: sha256(os.path.join(self.archive, GOXEL_ORIG)),
                "goxel_0.11.0-1.1.dsc": "0" * 64}},
            "imgui": {"version": "1.86+ds-1", "files": {
                IMGUI_ORIG: sha256(os.path.join(self.archive, IMGUI_ORIG))}},
        }
        self.write_index()
        # PATH: the made-up package tools, then the real tools the script needs, nothing else.
        self.bin = os.path.join(self.folder, "bin")
        os.mkdir(self.bin)
        for name, body in (("apt-get", APT_GET), ("apt-cache", APT_CACHE), ("sudo", SUDO)):
            program(os.path.join(self.bin, name), body)
        program(os.path.join(self.bin, "dpkg-query"), DPKG_QUERY, "/bin/sh")
        self.tools = os.path.join(self.folder, "tools")
        os.mkdir(self.tools)
        for name in TOOLS:
            found = shutil.which(name)
            self.assertIsNotNone(found, name)
            os.symlink(found, os.path.join(self.tools, name))
        self.log = os.path.join(self.folder, "log")
        self.installed = os.path.join(self.folder, "installed")
        open(self.installed, "w").close()

    def set_patch(self, text):
        with open(self.patch, "w") as f:
            f.write(text)

    def write_index(self):
        with open(os.path.join(self.archive, "index.json"), "w") as f:
            json.dump(self.index, f)

    def install_all(self, packages):
        with open(self.installed, "a") as f:
            f.write("".join(p + "\n" for p in packages))

    def run_deps(self, *args, imgui_version="1.86+ds-1"):
        """The script's run; its status, stdout and stderr, and the package tools' calls."""
        open(self.log, "w").close()
        env = {"PATH": self.bin + os.pathsep + self.tools, "INSTALL_DEPS_ETC": self.etc,
               "FAKE_LOG": self.log, "FAKE_INSTALLED": self.installed,
               "FAKE_ARCHIVE": self.archive, "FAKE_IMGUI_VERSION": imgui_version,
               "LC_ALL": "C"}
        done = subprocess.run([self.script, *args], capture_output=True, text=True, env=env,
                              timeout=60)
        with open(self.log) as f:
            calls = f.read().splitlines()
        return done, calls

    def fetched(self, calls):
        return [c.split()[-1] for c in calls if c.startswith("apt-get private source")]

    def assert_nothing_partial(self):
        """build/deps holds no apt folder and no half-made copy."""
        left = sorted(os.listdir(self.deps)) if os.path.isdir(self.deps) else []
        self.assertEqual([n for n in left if n == "apt" or n.endswith(".partial")], [], left)

    def test_each_target_installs_its_package_set_and_sources(self):
        for target, (extra, sources) in TARGETS.items():
            with self.subTest(target):
                open(self.installed, "w").close()
                shutil.rmtree(self.deps, ignore_errors=True)
                done, calls = self.run_deps(target)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(calls[0], "apt-get update")
                install = calls[1].split()
                self.assertEqual(install[:2], ["apt-get", "install"])
                self.assertEqual(set(install[2:]), BUILD_SET | extra)
                self.assertEqual(len(install[2:]), len(BUILD_SET | extra))
                self.assertEqual(self.fetched(calls), sources)
                if sources:
                    # The private apt configuration names the machine's archive and keyring.
                    self.assertIn("sources.list: deb-src [signed-by=%s] http://mirror.invalid/"
                                  "debian bookworm main" % self.keyring, calls)
                self.assertEqual(os.path.isdir(self.host_copy), "goxel=0.11.0-1.1" in sources)
                self.assertEqual(os.path.isdir(self.copy_186), "imgui=1.86+ds-1" in sources)
                self.assert_nothing_partial()
                # Run again, everything is there: no package tool installs or fetches anything.
                done, calls = self.run_deps(target)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual([c for c in calls if c.startswith("apt-get")], [])
                self.assertIn(f"install-deps: all {len(BUILD_SET | extra)} packages for "
                              f"'{target}' present", done.stdout)
                if sources:
                    self.assertIn("install-deps: the host-layout Dear ImGui 1.75 present "
                                  "(build/deps/imgui-1.75-host)", done.stdout)

    def test_only_the_missing_packages_are_installed(self):
        self.install_all(BUILD_SET - {"patch", "xvfb"})
        done, calls = self.run_deps("bench")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(calls, ["apt-get update",
                                 "apt-get install patch xvfb valgrind"])
        self.assertIn("install-deps: installing patch xvfb valgrind", done.stdout)

    def test_the_host_copy_is_the_stock_one_patched_and_recorded(self):
        self.install_all(BUILD_SET | WINDOWS_SET)
        done, calls = self.run_deps("windows")
        self.assertEqual(done.returncode, 0, done.stderr)
        files = tree_files(self.host_copy)
        self.assertIn(b"    ImGuiCol_CheckMark,\n    ImGuiCol_HostExtra,\n", files["imgui.h"])
        self.assertEqual(files["imgui.cpp"], STOCK_175["imgui.cpp"].encode())
        self.assertEqual(files[".source-version"].decode(),
                         f"goxel 0.11.0-1.1 {sha256(self.patch)}\n")
        # The checksum list names every file installed, with its checksum.
        listed = {line[66:]: line[:64] for line in files[".sha256sums"].decode().splitlines()}
        self.assertEqual(listed, {f"./{name}": hashlib.sha256(files[name]).hexdigest()
                                  for name in STOCK_175})

    def test_a_tarball_the_index_does_not_match_is_refused(self):
        self.install_all(BUILD_SET | WINDOWS_SET)
        wrong = "f" * 64
        self.index["goxel"]["files"][GOXEL_ORIG] = wrong
        self.write_index()
        done, calls = self.run_deps("windows")
        self.assertEqual(done.returncode, 1, done.stdout)
        got = sha256(os.path.join(self.archive, GOXEL_ORIG))
        self.assertEqual(done.stderr.splitlines(), [
            "install-deps: cannot fetch the host-layout Dear ImGui 1.75 (goxel 0.11.0-1.1's "
            f"{GOXEL_ORIG}): {GOXEL_ORIG} has SHA-256 {got}, the signed index says {wrong}"])
        self.assertFalse(os.path.exists(self.host_copy))
        self.assert_nothing_partial()

    def test_a_libimgui_dev_of_another_release_is_refused_where_1_86_is_needed(self):
        self.install_all(BUILD_SET | WINDOWS_SET)
        done, calls = self.run_deps("host-imgui", imgui_version="1.89.1+ds-1")
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertEqual(done.stderr.splitlines(), [
            "install-deps: libimgui-dev is Dear ImGui 1.89.1 (source 1.89.1+ds-1), not 1.86"])
        self.assertEqual(self.fetched(calls), [])
        # The Windows build takes no 1.86 sources: it does not ask.
        done, _ = self.run_deps("windows", imgui_version="1.89.1+ds-1")
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_a_copy_changed_since_it_was_installed_is_made_anew(self):
        self.install_all(BUILD_SET)
        done, _ = self.run_deps("host-imgui")
        self.assertEqual(done.returncode, 0, done.stderr)
        installed = {self.host_copy: tree_files(self.host_copy),
                     self.copy_186: tree_files(self.copy_186)}

        def overwrite(name, text):
            def change(copy):
                with open(os.path.join(copy, name), "w") as f:
                    f.write(text)
            return change

        def cut_in_half(name):
            def change(copy):
                path = os.path.join(copy, name)
                os.truncate(path, os.path.getsize(path) // 2)
            return change

        def remove(name):
            return lambda copy: os.unlink(os.path.join(copy, name))

        # What is done to a copy, which copy, the reason the script gives.
        cases = [
            ("imgui.h overwritten", overwrite("imgui.h", '#define IMGUI_VERSION "1.75"\n'),
             self.host_copy, "imgui.h is not as installed"),
            ("imgui.cpp cut in half", cut_in_half("imgui.cpp"), self.host_copy,
             "imgui.cpp is not as installed"),
            ("1.86's imgui.cpp cut in half", cut_in_half("imgui.cpp"), self.copy_186,
             "imgui.cpp is not as installed"),
            ("a backend removed", remove("backends/imgui_impl_sdl.cpp"), self.copy_186,
             "backends/imgui_impl_sdl.cpp is missing"),
            ("a file added", overwrite("imconfig.h", "#define IMGUI_DISABLE\n"), self.host_copy,
             "imconfig.h was not installed"),
            ("the checksum list removed", remove(".sha256sums"), self.host_copy,
             "it has no record of what was installed"),
            ("another version's stamp", overwrite(".source-version", "imgui 1.85-1\n"),
             self.copy_186, "it is another version (imgui 1.85-1)"),
        ]
        for name, change, copy, why in cases:
            with self.subTest(name):
                change(copy)
                done, calls = self.run_deps("host-imgui")
                self.assertEqual(done.returncode, 0, done.stderr)
                relative = os.path.relpath(copy, self.tree)
                self.assertIn(f"install-deps: {relative} is made anew: {why}\n", done.stdout)
                self.assertEqual(len(self.fetched(calls)), 1, calls)
                self.assertEqual(tree_files(copy), installed[copy])
                self.assert_nothing_partial()
        # Untouched, both copies are present and nothing is fetched.
        done, calls = self.run_deps("host-imgui")
        self.assertEqual((done.returncode, calls), (0, []), done.stderr)
        self.assertIn("install-deps: Dear ImGui 1.86 sources present (build/deps/imgui-1.86)",
                      done.stdout)

    def test_a_copy_made_with_another_patch_is_replaced(self):
        self.install_all(BUILD_SET | WINDOWS_SET)
        done, _ = self.run_deps("windows")
        self.assertEqual(done.returncode, 0, done.stderr)
        old_stamp = f"goxel 0.11.0-1.1 {sha256(self.patch)}"
        self.set_patch(layout_patch(STOCK_175["imgui.h"], "ImGuiCol_HostOwn"))
        done, calls = self.run_deps("windows")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("install-deps: build/deps/imgui-1.75-host is made anew: it is another "
                      f"version ({old_stamp})\n", done.stdout)
        self.assertEqual(self.fetched(calls), ["goxel=0.11.0-1.1"])
        files = tree_files(self.host_copy)
        self.assertIn(b"ImGuiCol_HostOwn,", files["imgui.h"])
        self.assertNotIn(b"ImGuiCol_HostExtra", files["imgui.h"])
        self.assertEqual(files[".source-version"].decode(),
                         f"goxel 0.11.0-1.1 {sha256(self.patch)}\n")

    def test_a_patch_that_does_not_apply_is_one_line_and_leaves_nothing(self):
        self.install_all(BUILD_SET | WINDOWS_SET)
        other = STOCK_175["imgui.h"].replace("ImGuiCol_Text", "ImGuiCol_Other")
        cases = [
            ("a hunk that fails", layout_patch(other.replace("SliderGrab", "Slider"), "X"),
             "imgui.h: Hunk #1 FAILED"),
            ("a file the copy has not", layout_patch(STOCK_175["imgui.h"], "X").replace(
                "a/imgui.h", "a/imgui_tables.h").replace("b/imgui.h", "b/imgui_tables.h"),
             "can't find file to patch"),
            ("no patch at all", "nothing to patch here\n", "garbage"),
        ]
        for name, text, why in cases:
            with self.subTest(name):
                self.set_patch(text)
                done, _ = self.run_deps("windows")
                self.assertEqual(done.returncode, 1, done.stdout)
                lines = done.stderr.splitlines()
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertTrue(lines[0].startswith(
                    "install-deps: third_party/imgui-1.75-host-layout.patch does not apply to "
                    "the stock 1.75 of the host-layout Dear ImGui 1.75"), lines[0])
                self.assertIn(why, lines[0])
                self.assertEqual(os.listdir(self.deps), [])

    def test_a_file_where_the_deps_folder_goes_is_one_line(self):
        self.install_all(BUILD_SET)
        os.makedirs(os.path.dirname(self.deps))
        with open(self.deps, "w") as f:
            f.write("not a folder\n")
        done, calls = self.run_deps("host-imgui")
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertEqual(done.stderr.splitlines(), [
            "install-deps: cannot fetch Dear ImGui's sources (the host-layout 1.75 from goxel "
            "0.11.0-1.1, 1.86 from imgui 1.86+ds-1) for 'host-imgui': build/deps is a file, not "
            "a folder"])
        self.assertEqual(self.fetched(calls), [])
        with open(self.deps) as f:
            self.assertEqual(f.read(), "not a folder\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    INSTALL_DEPS = sys.argv.pop(1)
    unittest.main(verbosity=2)
