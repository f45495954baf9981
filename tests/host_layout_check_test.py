#!/usr/bin/env python3
"""The host-layout check (INPUTCOMPASS_HOST_IMGUI_CHECK) on copies of Dear ImGui made here, one
ctest test per case, in the host-imgui preset's suite.

    tests/host_layout_check_test.py --list
    tests/host_layout_check_test.py CASE --source ROOT --host-copy DIR --imgui-186 DIR
                                    --work DIR --cmake CMAKE --cxx CXX

Each case makes a copy of the host-layout 1.75 (--host-copy; --imgui-186 for the 1.86), then:
- configures the project against it with the check on (the module alone): a refused copy stops
  the configure step with one message naming the folder, the version and the colour count as the
  compiler reads them, and what departs from the host's table; an accepted one configures;
- compiles source/InputCompass/HostLayout.cpp against it, the check at compile time, which names
  the version, the colour count and the stock entries out of place in HostLayout<...>.
The case `changed-after-configure` changes an accepted copy after the configure step: the build
stops at HostLayout.cpp. The case `renamed-extra` also compiles hostsim's and the tests' era
sources against a copy whose extra entry has another name: they reach it by its place.

Exit status: 0 the case holds; 1 it does not (what is wrong on stderr); 2 a bad command line or a
missing copy.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

CORE = ("imgui.h", "imgui_internal.h", "imconfig.h", "imgui.cpp", "imgui_draw.cpp",
        "imgui_widgets.cpp", "imstb_rectpack.h", "imstb_textedit.h", "imstb_truetype.h")
EXTRA = "ImGuiCol_RangeSliderBar"
EXTRA_LINE = re.compile(r"\n( *" + EXTRA + r",[^\n]*)")


def edit_header(copy, change):
    path = os.path.join(copy, "imgui.h")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    changed = change(text)
    if changed == text:
        raise SystemExit(f"host_layout_check_test: the change made nothing of {path}")
    with open(path, "w", encoding="utf-8") as f:
        f.write(changed)


def extra_line(text):
    return EXTRA_LINE.search(text).group(1)


def without_extra(text):
    return text.replace("\n" + extra_line(text), "", 1)


def move_extra_after_slider_grab(text):
    line = extra_line(text)
    text = without_extra(text)
    return text.replace("    ImGuiCol_SliderGrab,\n", "    ImGuiCol_SliderGrab,\n" + line + "\n", 1)


def one_more_at_the_end(text):
    return re.sub(r"\n( *)ImGuiCol_COUNT\n", r"\n\1ImGuiCol_OneMore,\n\1ImGuiCol_COUNT\n", text,
                  count=1)


def claims(version_num):
    return lambda text: re.sub(r"\n#define IMGUI_VERSION_NUM [^\n]*",
                               f"\n#define IMGUI_VERSION_NUM           {version_num}", text,
                               count=1)


def comment_in_enum(text):
    # A block comment that names an entry and holds a closing brace: text, not entries.
    return text.replace("    ImGuiCol_Text,\n",
                        "    ImGuiCol_Text,\n    /* ImGuiCol_Old was here } until 1.60 */\n", 1)


def extra_in_a_comment(text):
    line = extra_line(text)
    return text.replace(line, "    /* " + EXTRA + ", */", 1)


def extra_under_if_0(text):
    line = extra_line(text)
    return text.replace(line, "#if 0\n" + line + "\n#endif", 1)


def stock_entry_after_check_mark(text):
    # 49 entries and ImGuiCol_SliderGrab two after the check mark, with a stock entry moved.
    text = without_extra(text)
    text = text.replace("    ImGuiCol_ModalWindowDimBg,", "", 1)
    text = text.replace("    ImGuiCol_CheckMark,\n",
                        "    ImGuiCol_CheckMark,\n    ImGuiCol_ModalWindowDimBg,\n", 1)
    return re.sub(r"\n( *)ImGuiCol_COUNT\n", r"\n\1" + EXTRA + r",\n\1ImGuiCol_COUNT\n", text,
                  count=1)


def slider_grab_by_value(text):
    # Every stock entry has the host's value, and no entry stands right after the check mark.
    text = without_extra(text)
    return text.replace("    ImGuiCol_SliderGrab,",
                        "    ImGuiCol_SliderGrab = ImGuiCol_CheckMark + 2,", 1)


# Each case: the copy it starts from, its change, and what the check must do. A refusal names the
# version and the colour count the compiler reads, and `reason`; `compile` is what the compile-time
# check must do. slider-grab-by-value has the host's numbers everywhere, so only the configure step,
# which reads the entries' names, refuses it.
CASES = {
    "stock-1.75": dict(start="stock", want="refuse", version="1.75", colours=48,
                       reason="it has 48 style colours, not 49", compile="refuse"),
    "imgui-1.86": dict(start="1.86", want="refuse", version="1.86", colours=53,
                       reason="it is not a release before 1.78", compile="refuse"),
    "claims-1.78": dict(change=claims(17800), want="refuse", version="1.75", colours=49,
                        reason="it is not a release before 1.78", compile="refuse"),
    "extra-after-slider-grab": dict(
        change=move_extra_after_slider_grab, want="refuse", version="1.75", colours=49,
        reason="entry 19 of its colour table is ImGuiCol_SliderGrab, where the host's has an "
               "entry of its own", compile="refuse"),
    "one-more-at-the-end": dict(change=one_more_at_the_end, want="refuse", version="1.75",
                                colours=50, reason="entry 49 of its colour table is "
                                "ImGuiCol_OneMore, where the host's has the end of the table",
                                compile="refuse"),
    "renamed-extra": dict(change=None, rename="ImGuiCol_OtherName", want="accept",
                          compile="accept"),
    "comment-in-enum": dict(change=comment_in_enum, want="accept", compile="accept"),
    "version-in-parentheses": dict(change=claims("(17500)"), want="accept", compile="accept"),
    "extra-in-a-comment": dict(change=extra_in_a_comment, want="refuse", version="1.75",
                               colours=48, reason="it has 48 style colours, not 49",
                               compile="refuse"),
    "extra-under-if-0": dict(change=extra_under_if_0, want="refuse", version="1.75", colours=48,
                             reason="it has 48 style colours, not 49", compile="refuse"),
    "stock-entry-after-check-mark": dict(
        change=stock_entry_after_check_mark, want="refuse", version="1.75", colours=49,
        reason="entry 19 of its colour table is ImGuiCol_ModalWindowDimBg, where the host's has "
               "an entry of its own", compile="refuse"),
    "slider-grab-by-value": dict(
        change=slider_grab_by_value, want="refuse", version="1.75", colours=49,
        reason="entry 19 of its colour table is a value no entry has, where the host's has an "
               "entry of its own", compile="accept"),
    "changed-after-configure": dict(want="build-refuses"),
}
ERA_SOURCES = ("hostsim/era/EraBefore178.cpp", "hostsim/host/Host.cpp",
               "tests/era/host_style_test.cpp", "tests/era/SliderProbeBefore178.cpp")

failures = []


def fail(text):
    failures.append(text)
    print(f"host_layout_check_test: FAILED: {text}", file=sys.stderr)


def copy_of(source, copy):
    os.makedirs(copy)
    for name in CORE:
        shutil.copy(os.path.join(source, name), copy)
    if os.path.exists(os.path.join(source, "imgui_tables.cpp")):
        shutil.copy(os.path.join(source, "imgui_tables.cpp"), copy)


def make_copy(args, case, copy):
    if case.get("start") == "1.86":
        copy_of(args.imgui_186, copy)
        return
    copy_of(args.host_copy, copy)
    if case.get("start") == "stock":
        patch = os.path.join(args.source, "third_party", "imgui-1.75-host-layout.patch")
        with open(patch, "rb") as f:
            subprocess.run(["patch", "-d", copy, "-p1", "-R", "--quiet",
                            "--no-backup-if-mismatch"], stdin=f, check=True)
    if case.get("change"):
        edit_header(copy, case["change"])
    if case.get("rename"):
        for name in os.listdir(copy):
            path = os.path.join(copy, name)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            with open(path, "w", encoding="utf-8") as f:
                f.write(re.sub(r"\b" + EXTRA + r"\b", case["rename"], text))


def configure(args, copy, build):
    result = subprocess.run(
        [args.cmake, "-S", args.source, "-B", build, f"-DINPUTCOMPASS_IMGUI_DIR={copy}",
         "-DINPUTCOMPASS_HOST_IMGUI_CHECK=ON", "-DINPUTCOMPASS_BUILD_TESTS=OFF",
         "-DINPUTCOMPASS_BUILD_HOSTSIM=OFF", "-DINPUTCOMPASS_BUILD_BENCH=OFF",
         f"-DCMAKE_CXX_COMPILER={args.cxx}"], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def compile_check(args, copy):
    result = subprocess.run(
        [args.cxx, "-std=c++20", "-fsyntax-only", "-isystem", copy,
         f'-DINPUTCOMPASS_IMGUI_DIR_TEXT="{copy}"',
         os.path.join(args.source, "source", "InputCompass", "HostLayout.cpp")],
        capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def the_message(output):
    """The check's message at configure time, its lines joined."""
    at = output.find("INPUTCOMPASS_HOST_IMGUI_CHECK: the Dear ImGui")
    if at < 0:
        return ""
    return " ".join(output[at:].split("\n\n")[0].split())


def check_case(args, name, case, work):
    copy = os.path.join(work, "copy")
    build = os.path.join(work, "build")
    if case["want"] == "build-refuses":
        copy_of(args.host_copy, copy)
        status, output = configure(args, copy, build)
        if status != 0:
            fail(f"the host-layout copy is refused at configure time: {output[-600:]}")
            return
        edit_header(copy, claims(17800))
        result = subprocess.run([args.cmake, "--build", build, "--target",
                                 "source/InputCompass/HostLayout.cpp.o"],
                                capture_output=True, text=True)
        log = result.stdout + result.stderr
        if result.returncode == 0:
            fail("the module's build compiles against a copy changed to claim 1.78 after the "
                 "configure step")
        elif "HostLayout<17800, 49, 0>" not in log:
            fail("the module's build against a copy changed to claim 1.78 fails, but not at the "
                 f"host-layout check: {log[-600:]}")
        return
    make_copy(args, case, copy)
    status, output = configure(args, copy, build)
    compile_status, compile_output = compile_check(args, copy)
    if case["want"] == "accept":
        if status != 0:
            fail(f"{name} is refused at configure time: {the_message(output) or output[-600:]}")
        elif "is in the host's layout (49 style colours)" not in output:
            fail(f"{name} configures, but the check does not say it holds: {output[-600:]}")
    else:
        message = the_message(output)
        if status == 0:
            fail(f"{name} (Dear ImGui {case['version']}, {case['colours']} colours) is accepted "
                 "at configure time")
        elif not message:
            fail(f"{name} is refused at configure time, but not by the check: {output[-600:]}")
        else:
            for part in (copy, f"version {case['version']},", f"{case['colours']} style colours)",
                         case["reason"]):
                if part not in message:
                    fail(f"the refusal of {name} does not say '{part}': {message}")
            if message.count("INPUTCOMPASS_HOST_IMGUI_CHECK:") != 1:
                fail(f"the refusal of {name} is not one message: {message}")
    if case["compile"] == "accept":
        if compile_status != 0:
            fail(f"{name} is refused at compile time: {compile_output[-600:]}")
    elif compile_status == 0:
        fail(f"{name} compiles against source/InputCompass/HostLayout.cpp")
    elif (copy not in compile_output or f"(version {case['version']})" not in compile_output
          or not re.search(rf"HostLayout<[0-9]+, {case['colours']}, [0-9]+>", compile_output)):
        fail(f"the compile-time refusal of {name} does not name the folder, version "
             f"{case['version']} and {case['colours']} colours: {compile_output[-600:]}")
    if case.get("rename"):
        # The era's own sources reach the extra entry by its place alone.
        for source in ERA_SOURCES:
            result = subprocess.run(
                [args.cxx, "-std=c++20", "-fsyntax-only", "-isystem", copy,
                 "-I" + os.path.join(args.source, "hostsim"),
                 "-I" + os.path.join(args.source, "tests"),
                 "-I" + os.path.join(args.source, "source"),
                 "-I" + os.path.join(args.source, "hostsdk"), "-I/usr/include/nlohmann",
                 os.path.join(args.source, source)], capture_output=True, text=True)
            if result.returncode != 0:
                fail(f"{source} does not compile against a host-layout copy whose extra entry "
                     f"has another name: {result.stderr[-600:]}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("case", nargs="?")
    parser.add_argument("--list", action="store_true")
    for flag in ("--source", "--host-copy", "--imgui-186", "--work", "--cmake", "--cxx"):
        parser.add_argument(flag)
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    if args.case not in CASES or None in (args.source, args.host_copy, args.imgui_186,
                                          args.work, args.cmake, args.cxx):
        parser.print_usage(sys.stderr)
        return 2
    for copy in (args.host_copy, args.imgui_186):
        if not os.path.isfile(os.path.join(copy, "imgui.cpp")):
            print(f"host_layout_check_test: {copy} is missing (run scripts/install-deps "
                  "host-imgui)", file=sys.stderr)
            return 2
    work = os.path.join(args.work, args.case)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(args.work, exist_ok=True)
    check_case(args, args.case, CASES[args.case], work)
    if failures:
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print(f"host_layout_check_test: {args.case} holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
