#!/usr/bin/env python3
"""scripts/check-rules on small made-up trees: for each rule, a line that breaks it planted in a
source it holds in (a new folder's included) is found and named by its file and line; one in a
comment, a string literal or a source the rule leaves out is not; an allowed line passes; and a
list with a pattern that names no file, or an allowed line that is gone, is refused.

    tests/check_rules_test.py PATH_TO_CHECK_RULES
"""

import importlib.machinery
import importlib.util
import subprocess
import sys
import tempfile
import unittest

from made_up_tree import write_tree

CHECK = None


def load_check():
    loader = importlib.machinery.SourceFileLoader("check_rules", CHECK)
    spec = importlib.util.spec_from_loader("check_rules", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def run(files, skip=(), allowed=True):
    """Runs the check on a tree with one clean file for each pattern of its lists (but those in
    `skip`), `files` over them, and each allowed line at the end of its file (unless not
    `allowed`)."""
    check = load_check()
    tree = {}
    for pattern in check.patterns():
        if pattern in skip:
            continue
        name = pattern.replace("**/", "").replace("*", "x")
        if not name.endswith((".cpp", ".h")):
            name += ".cpp"
        tree[name] = "// Nothing of a path here.\nint x = 1;\n"
    tree.update(files)
    if allowed:
        for _, name, text, _ in check.ALLOWED:
            tree[name] = tree.get(name, "") + "    " + text + "\n"
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, tree)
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


class PathText(unittest.TestCase):
    def test_clean_sources_pass(self):
        status, stderr = run({"hostsim/host/Clean.cpp": CLEAN})
        self.assertEqual(status, 0, stderr)

    def test_each_planted_call_is_named_by_file_and_line(self):
        cases = [
            ("a member call", "hostsim/trace/Trace.cpp", "\n\nname = path.string();\n", 3),
            ("through a pointer", "hostsim/pluginsdk/Wrappers.cpp", "x = p->string();\n", 1),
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
                self.assertIn(f"{name}:{line}: path-text: ", stderr)
                self.assertEqual(stderr.count("PathToUtf8"), 1, stderr)

    def test_a_file_built_for_linux_alone_may_call_it(self):
        status, stderr = run({
            "hostsim/platform/PlatformPosix.cpp": "return path.string();\n",
            "hostsim/backends/egl_png/Snapshot.cpp": "x = path.string();\n",
            "hostsim/backends/sdl2/Play.cpp": "x = path.string();\n",
            "tests/platform_test.cpp": "x = path.string();\n",
        })
        self.assertEqual(status, 0, stderr)

def planted(test, cases, rule):
    """Each case, (what, file, text, line), planted alone: found once, at its file and line."""
    for what, name, text, line in cases:
        with test.subTest(what):
            status, stderr = run({name: text})
            test.assertEqual(status, 1, stderr)
            test.assertIn(f"{name}:{line}: {rule}: ", stderr)
            test.assertEqual(stderr.count(f": {rule}: "), 1, stderr)


# Lines that break no rule: each rule's words in comments and literals, and their near misses.
CLEAN_OF_EVERY_RULE = """\
// Result<Done> Read(std::string& error) was the old way; so was fprintf(stderr, "x").
/* ::open(path, O_RDONLY) and write(2, "x", 1) belong to the platform
   as does #include <unistd.h> */
Result<Done> Check(const std::string& error, const std::string* why, std::string& name);
const char* text = "std::string& error, std::cerr << x, stderr, ::pwrite(f, b, n, 0)";
const char* raw = R"x(fputs(text, stderr); lseek(fd, 0, SEEK_SET);)x";
auto opened = dump.Open(path); bool ok = file.read(buffer); flag->read(*flag, text, options);
std::string errors; std::string& Name(); std::string* out = &message;
Say("cannot write: " + reason); auto s = platform::Write(file, bytes);
"""


class EveryRule(unittest.TestCase):
    def test_words_in_comments_literals_and_near_misses_pass(self):
        files = {name: CLEAN_OF_EVERY_RULE for name in (
            "hostsim/host/Clean.cpp", "hostsim/app/Clean.h", "source/InputCompass/Clean.cpp")}
        status, stderr = run(files)
        self.assertEqual(status, 0, stderr)

    def test_a_pattern_that_names_no_file_is_refused(self):
        for pattern in ("hostsdk/**/*", "hostsim/backends/sdl2/*", "hostsim/text/Message.cpp"):
            with self.subTest(pattern):
                status, stderr = run({}, skip=(pattern,))
                self.assertEqual(status, 2, stderr)
                self.assertIn(f"{pattern} names no source file", stderr)

    def test_an_allowed_line_that_is_gone_is_refused(self):
        status, stderr = run({}, allowed=False)
        self.assertEqual(status, 2, stderr)
        for _, name, _, _ in load_check().ALLOWED:
            self.assertIn(f"{name}: the allowed line of rule", stderr)


class ErrorOut(unittest.TestCase):
    def test_each_planted_out_parameter_is_named_by_file_and_line(self):
        planted(self, [
            ("a reference named error", "hostsim/app/Flags.cpp",
             "\nbool ParseArgs(const Args& argv, Options& options, std::string& error);\n", 2),
            ("a pointer named why", "hostsim/outputs/OutputFile.h",
             "bool Commit(std::string* why);\n", 1),
            ("a message, spaced", "hostsim/pluginsdk/SimGame.cpp",
             "void F(std::string &message) {}\n", 1),
            ("a reason", "hostsim/backends/none/NoPixels.cpp",
             "bool Start(int w,\n           std::string*reason);\n", 2),
            ("a longer name", "hostsim/main.cpp", "bool G(std::string& errorText);\n", 1),
            ("in a lambda", "hostsim/backends/sdl2/Play.cpp",
             "auto f = [](std::string& why) { why = \"x\"; };\n", 1),
            ("in a new folder", "hostsim/tools/New.cpp", "bool H(std::string* error);\n", 1),
        ], "error-out")

    def test_an_input_or_code_outside_hostsim_may_take_it(self):
        status, stderr = run({
            "hostsim/text/Message.h": "void Say(const std::string& message);\n",
            "hostsim/trace/Trace.cpp": "void Quote(const std::string* why, std::string& out);\n",
            "source/InputCompass/Plugin.cpp": "void Log(std::string& message);\n",
            "tests/x_test.cpp": "bool Make(std::string* error);\n",
        })
        self.assertEqual(status, 0, stderr)


class Stderr(unittest.TestCase):
    def test_each_planted_write_is_named_by_file_and_line(self):
        planted(self, [
            ("fprintf", "hostsim/pluginsdk/Wrappers.cpp", 'std::fprintf(stderr, "%s\\n", m);\n', 1),
            ("fputs", "hostsim/host/Host.cpp", "x = 1;\nfputs(text.c_str(), stderr);\n", 2),
            ("fputc", "hostsim/app/Render.cpp", "std::fputc('\\n', stderr);\n", 1),
            ("fwrite", "hostsim/app/Progress.cpp", "std::fwrite(p, 1, n, stderr);\n", 1),
            ("std::cerr", "hostsim/backends/sdl2/Play.cpp", "std::cerr << \"x\";\n", 1),
            ("std::clog", "hostsim/backends/gl/Gl.cpp", "std::clog << x;\n", 1),
            ("handed on", "hostsim/app/Play.cpp", "FILE* out = stderr;\n", 1),
            ("write to 2", "hostsim/platform/PlatformPosix.cpp", "::write(2, p, n);\n", 1),
            ("STDERR_FILENO", "hostsim/trace/Trace.cpp", "write(STDERR_FILENO, p, n);\n", 1),
            ("perror", "hostsim/outputs/OutputFile.cpp", "perror(\"open\");\n", 1),
            ("in the SDK's headers", "hostsdk/bakkesmod/wrappers/CVarWrapper.h",
             "inline void Log(const char* t) { std::fputs(t, stderr); }\n", 1),
            ("in the module", "source/InputCompass/Plugin.cpp", "fprintf(stderr, \"x\");\n", 1),
            ("another line of an allowed file", "hostsim/main.cpp",
             'std::fprintf(stderr, "%s", text);\n', 1),
        ], "stderr")

    def test_the_message_writer_and_the_allowed_lines_may(self):
        status, stderr = run({
            "hostsim/text/Message.cpp": "std::fwrite(line.data(), 1, line.size(), stderr);\n",
            "tests/x_test.cpp": "std::fprintf(stderr, \"x\");\n",
        })
        self.assertEqual(status, 0, stderr)


class Layers(unittest.TestCase):
    def test_each_planted_upward_include_is_named_by_file_and_line(self):
        planted(self, [
            ("the platform layer into the host", "hostsim/platform/Platform.h",
             '#include "host/Host.h"\n', 1),
            ("the platform layer into the SDK stand-in", "hostsim/platform/PlatformPosix.cpp",
             'a\n#include "pluginsdk/SimGame.h"\n', 2),
            ("the SDK stand-in into the host", "hostsim/pluginsdk/Wrappers.cpp",
             '#include "text/Utf8.h"\n', 1),
            ("the SDK stand-in through ../", "hostsim/pluginsdk/SimGame.h",
             '#include "../outputs/DumpFile.h"\n', 1),
            ("a backend into the SDK stand-in", "hostsim/backends/sdl2/PlayVideo.h",
             '#  include "pluginsdk/TextureSlot.h"\n', 1),
            ("a backend through ../", "hostsim/backends/egl_png/Snapshot.cpp",
             '#include "../../pluginsdk/TextureSlot.h"\n', 1),
            ("a backend into app/", "hostsim/backends/none/NoWindow.cpp",
             '#include "app/PlayLog.h"\n', 1),
        ], "layers")

    def test_includes_that_run_downward_may(self):
        status, stderr = run({
            "hostsim/platform/Platform.h": '#include "Result.h"\n#include <windows.h>\n',
            "hostsim/pluginsdk/SimGame.cpp": '#include "platform/Result.h"\n'
                                             '#include "bakkesmod/wrappers/GameWrapper.h"\n',
            "hostsim/backends/sdl2/PlayVideo.h": '#include "host/RendererTextures.h"\n'
                                                 '#include "../WindowInput.h"\n',
            "hostsim/app/Render.cpp": '#include "pluginsdk/GameParts.h"\n',
            "hostsim/host/Host.h": '#include "pluginsdk/GameParts.h"\n',
        })
        self.assertEqual(status, 0, stderr)


class SystemCalls(unittest.TestCase):
    def test_each_planted_call_is_named_by_file_and_line(self):
        planted(self, [
            ("open", "hostsim/trace/TraceRecorder.cpp",
             "const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);\n", 1),
            ("pwrite", "hostsim/trace/TraceRecorder.cpp",
             "a\nb\nif (::pwrite(fd, p, n, at) < 0) {\n", 3),
            ("ftruncate", "hostsim/app/Play.cpp", "ftruncate(fd, size);\n", 1),
            ("write", "hostsim/outputs/OutputFile.cpp", "n = ::write(fd, p, n);\n", 1),
            ("lseek, spaced", "hostsim/outputs/DumpFile.cpp", "lseek (fd, 0, SEEK_END);\n", 1),
            ("close", "hostsim/host/Host.cpp", "::close(fd);\n", 1),
            ("a system header", "hostsim/trace/Trace.cpp", "#include <unistd.h>\n", 1),
            ("a sys/ header", "hostsim/app/Render.cpp", "#include <sys/stat.h>\n", 1),
            ("windows.h", "hostsim/text/Utf8.cpp", "#include <windows.h>\n", 1),
        ], "system-calls")

    def test_the_platform_layer_and_the_backends_may(self):
        status, stderr = run({
            "hostsim/platform/PlatformPosix.cpp": "#include <unistd.h>\n::pwrite(fd, p, n, 0);\n",
            "hostsim/backends/sdl2/Play.cpp": "::close(fd);\n",
            "hostsim/pluginsdk/Wrappers.cpp": "#include <fcntl.h>\n",
        })
        self.assertEqual(status, 0, stderr)


if __name__ == "__main__":
    CHECK = sys.argv.pop(1)
    unittest.main()
