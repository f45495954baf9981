# Thin wrapper over CMake presets. `make test` and `make preview` work on a fresh Debian machine:
# both install what is missing first, each what it needs alone (scripts/install-deps TARGET):
# preview, play and test-fast no source package, so they work offline once installed. Every
# target installs through `deps`, which may run apt-get as root (or through sudo): DEPS=none on
# the command line (`make build DEPS=none`, `make test DEPS=none`) skips that step for every target
# and the makes it starts, on a machine whose packages are in place.
PRESET ?= ci
BUILD := build/$(PRESET)
JOBS ?= $(shell nproc)
# The output is what a person reads: no "Entering directory" lines from this make, the nested one
# of `sanitizers` or the makes that CMake's build runs (they take MAKEFLAGS from here); CMake's
# configure step without its status lines (warnings and errors stay); ctest through
# scripts/run-suite, one short line per test and the whole output of a test that failed.
MAKEFLAGS += --no-print-directory
CONFIGURE_FLAGS := --log-level=NOTICE

.PHONY: all deps configure build build-preview test test-fast no-hostsim host-imgui-run sanitizers windows-check windows-run mutants preview play bench format format-check pictures clean

all: build

# What `deps` installs: the target's own set, passed down to the prerequisites of the target asked
# for (GNU make's target-specific variables); none when the command line says DEPS=none (a
# variable given there overrides the targets' own, and reaches the nested makes through MAKEFLAGS).
DEPS ?= build
test: DEPS = test
bench: DEPS = bench
preview build-preview: DEPS = preview
play: DEPS = play
windows-check windows-run: DEPS = windows
host-imgui-run: DEPS = host-imgui

deps:
	$(if $(filter none,$(DEPS)),@echo "deps: skipped (DEPS=none)",scripts/install-deps $(DEPS))

configure: deps
	cmake --preset $(PRESET) $(CONFIGURE_FLAGS)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

# Only what the preview needs: the module and hostsim (no test or benchmark target).
build-preview: configure
	cmake --build --preset $(PRESET) -j $(JOBS) --target hostsim

# The cheap checks first, each in seconds: the format, the docs, the rules the sources keep (paths
# as text, failures as Result, messages through Say, system calls in the platform layer), the
# GitHub workflows under actionlint and that lint on planted mistakes, the Windows compile check.
# Then the builds: this one and its whole suite, the build without the host, the host's era (the
# host-imgui preset against this build), the Windows test build's ctest tests under Wine, then the
# sanitizer builds.
test: deps
	scripts/check-format
	scripts/check-docs
	scripts/check-rules
	scripts/check-workflows
	tests/check_workflows_test.py scripts/check-workflows
	scripts/windows-check
	cmake --preset $(PRESET) $(CONFIGURE_FLAGS)
	cmake --build --preset $(PRESET) -j $(JOBS)
	scripts/run-suite --preset $(PRESET) -j $(JOBS)
	$(MAKE) no-hostsim
	JOBS=$(JOBS) scripts/host-imgui-run $(BUILD)
	JOBS=$(JOBS) scripts/windows-run build/host-imgui
	$(MAKE) sanitizers

# The plain suite only.
test-fast: build
	scripts/run-suite --preset $(PRESET) -j $(JOBS)

# The documented build without the stand-in host (INPUTCOMPASS_BUILD_HOSTSIM=OFF, preset
# no-hostsim): the module, the stand-in SDK it links and the tools, configured and built on their
# own.
no-hostsim: deps
	cmake --preset no-hostsim $(CONFIGURE_FLAGS)
	cmake --build --preset no-hostsim -j $(JOBS)

sanitizers: deps
	cmake --preset asan $(CONFIGURE_FLAGS)
	cmake --build --preset asan -j $(JOBS)
	scripts/run-suite --preset asan -j $(JOBS)
	cmake --preset tsan $(CONFIGURE_FLAGS)
	cmake --build --preset tsan -j $(JOBS)
	scripts/run-suite --preset tsan -j $(JOBS)

# The plugin's sources and version resource through MinGW-w64 for a Windows target; nothing is
# linked.
windows-check: deps
	scripts/windows-check

# The host-imgui preset (the module and hostsim on the host-layout Dear ImGui 1.75, no pixels): its
# suite, its overlay against this build's, and the host-layout check's refusals.
host-imgui-run: build
	JOBS=$(JOBS) scripts/host-imgui-run $(BUILD)

# The Windows test build (preset windows-mingw, its module built against the stand-in SDK folder
# that scripts/windows-run lays out first) under Wine, its checks as ctest tests: the Windows
# tests, the same frames as the Linux build of its Dear ImGui era's (host-imgui, built here for
# the reference dumps), 200 load and unload cycles, hostsim.exe's refusals.
windows-run: deps
	cmake --preset host-imgui $(CONFIGURE_FLAGS)
	cmake --build --preset host-imgui -j $(JOBS) --target hostsim
	JOBS=$(JOBS) scripts/windows-run build/host-imgui

# The mutation check, not part of `test`: every fault of tests/mutants.tsv planted in turn in a
# copy of the tree under build/mutants/, rebuilt and put through the ci suite. Options go in
# MUTANTS, e.g. `make mutants MUTANTS='--match Trace.cpp -j 2'` (see scripts/mutants --help).
mutants: deps
	scripts/mutants $(MUTANTS)

preview: build-preview
	$(BUILD)/hostsim/hostsim render --video out/preview/preview.webp

play: build
	$(BUILD)/hostsim/hostsim play

# The benchmarks: a summary on the terminal and in bench/RESULTS.md, written only after a complete
# run; `make bench RESULTS=FILE` writes it to FILE instead (see scripts/run-bench --help).
bench: build
	scripts/run-bench $(BUILD)

pictures: build
	$(BUILD)/tools/make-pictures data/InputCompass

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check:
	scripts/check-format

clean:
	rm -rf build out
