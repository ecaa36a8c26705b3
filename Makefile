# Flarewake: `make run` builds and starts the program, `make test` builds and
# runs every test.  Both first install what is missing (scripts/install-deps.sh):
# `make run` only what the program needs, `make test` the test tools too.
# VERBOSE=1 shows every command of the build.

JOBS ?= $(shell nproc)
BUILD ?= build
# `make install` puts the program under PREFIX; DESTDIR, as always, stages it.
PREFIX ?= /usr/local

# The recipes use bash's pipefail and PIPESTATUS.
SHELL := /bin/bash

# A new build folder is made for Ninja where it is installed: it compiles a
# target's sources while the libraries it links are still being built,
# which CMake's Makefiles do not, and so keeps the cores busy.  A folder
# keeps the generator it was made with.
NINJA := $(shell command -v ninja 2>/dev/null)
generator_of = $(if $(wildcard $(BUILD)/$(1)/CMakeCache.txt),,$(if $(NINJA),-G Ninja))
# The build says what it does in a few lines unless VERBOSE asks for all:
# Ninja the compilers' own output alone, make no directory changes.
RULES := -DCMAKE_RULE_MESSAGES=$(if $(VERBOSE),ON,OFF)
configure = cmake -S . -B $(BUILD)/$(1) $(call generator_of,$(1)) \
  $(if $(NINJA)$(wildcard $(BUILD)/$(1)/build.ninja),,$(RULES))
build_flags = $(if $(VERBOSE),-v,-- $$(grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$$' \
  $(BUILD)/$(1)/CMakeCache.txt && echo --quiet || echo --no-print-directory))

# Each test configuration: its CMake options and the ctest label filter.
# default:   the program as shipped, every test including the desktop ones;
# asan:      AddressSanitizer + UndefinedBehaviorSanitizer over the unit tests
#            and a few runs of the whole program;
# reference: the default build's tests whose outcome depends on the kernel
#            level (labelled kernels), but for the desktop ones, again with
#            the plain C++ pixel routines alone (FLAREWAKE_CPU=plain), as on
#            a machine without MMX (the sanitizers see the plain routines
#            already: every kernel test calls them for the rows it compares);
# tsan:      ThreadSanitizer over the tests labelled tsan (capture from threads,
#            and the same runs of the whole program);
# windows:   flarewake.exe cross-built with MinGW-w64 for x86-64 and i686, the
#            unit tests cross-built and run under Wine, the program under
#            Wine on a virtual X screen (tests/windows/wine_tests.sh; without
#            the cross compilers or Wine it says so in one line).
CONFIG_default   := -DFLAREWAKE_TESTS=ON -DFLAREWAKE_BENCH=ON
# The builds for the tests alone compile each target's sources as one
# (CMake's unity build), which takes a tenth to a quarter off them; the
# default build compiles each source on its own, as the program ships, so
# that each is seen to include all it uses.
UNITY            := -DCMAKE_UNITY_BUILD=ON
# The Wine run of the Windows program is the windows step's.
LABELS_default   := -LE wine
CONFIG_asan      := -DFLAREWAKE_SANITIZE=ON -DFLAREWAKE_BENCH=OFF $(UNITY)
# The desktop tests run in the default configuration; the sanitizers see the
# desktop through the whole program's runs.
LABELS_asan      := -LE 'desktop|fuzz'
LABELS_reference := -L kernels -LE 'desktop|fuzz|wine'
CONFIG_tsan      := -DFLAREWAKE_TSAN=ON -DFLAREWAKE_BENCH=OFF $(UNITY)
LABELS_tsan      := -L tsan
# A configuration that runs only some tests builds only their programs:
# asan's are the unit tests', the program (its runs) and the plugin, none of
# the desktop tests'.
TARGETS_asan     := --target test_app_effect test_camera contract_fake test_fake_record \
                    test_display test_display_main_loop test_effect test_framework test_element \
                    test_kernels test_main_loop test_options test_posix flarewake gstflarewake \
                    test_frei0r frei0r_flarewake \
                    shape_check_ours
TARGETS_tsan     := --target test_gstreamer test_element flarewake
# A configuration that runs another's build names it, and the environment
# its tests run in.
BUILD_reference  := default
ENV_reference    := FLAREWAKE_CPU=plain
BUILT_CONFIGS := default asan tsan
TEST_CONFIGS := $(BUILT_CONFIGS) reference

# The program alone: a fresh build folder leaves the tests and benchmarks
# out; one that `make test` made keeps them.
PROGRAM_OPTIONS := $(if $(wildcard $(BUILD)/default/CMakeCache.txt),,-DFLAREWAKE_TESTS=OFF -DFLAREWAKE_BENCH=OFF)

.PHONY: run test test-windows deps-run deps-test deps-package program install uninstall package bench bench-program format $(addprefix build-,$(BUILT_CONFIGS)) $(addprefix test-,$(TEST_CONFIGS))

deps-run:
	@./scripts/install-deps.sh run

deps-test:
	@./scripts/install-deps.sh test

deps-package:
	@./scripts/install-deps.sh package

program: deps-run
	@echo "flarewake: building the program in $(BUILD)/default"
	@$(call configure,default) $(PROGRAM_OPTIONS) >/dev/null
	@cmake --build $(BUILD)/default -j$(JOBS) --target flarewake $(call build_flags,default)

run: program
	./$(BUILD)/default/app/flarewake

install: program
	@./scripts/install.sh install $(BUILD)/default $(PREFIX)

# What the last install wrote, as its manifest lists it, and the folders it
# made.
uninstall:
	@./scripts/install.sh uninstall $(BUILD)/default

# The Debian package, in BUILD: the program and the plugin, built as for
# `make run`, and what installs with them.
package: program deps-package
	@cd $(BUILD)/default && cpack -B $(abspath $(BUILD)) >/dev/null && \
	  echo "flarewake: built $$(ls $(abspath $(BUILD))/flarewake_*.deb)"

# In `make test` the builds run side by side (see test below), each with a
# share of JOBS by the work it has and by how soon its tests must start,
# the default's and asan's the most; together they ask for about twice as
# many as JOBS, since the smaller ones end early and the sanitized ones
# yield (NICE below).  Alone, a build has them all.
share = $(shell echo $$(( ($(JOBS) * $(1) + 9) / 10 )))
SHARE_default := 6
SHARE_asan    := 6
SHARE_tsan    := 2
SHARE_windows := 3
jobs_of = $(if $(ALL_STEPS),$(call share,$(SHARE_$(1))),$(JOBS))
# The default build comes first where there are too few cores for all:
# its tests wait on the desktop as much as they compute, and the asan
# step's, which compute, fill the cores beside them.  The tsan build has
# time to spare, its tests waiting for the other Linux steps'.
NICE_asan := 5
NICE_tsan := 5
nice_of = $(if $(and $(ALL_STEPS),$(NICE_$(1))),nice -n $(NICE_$(1)))

# In `make test` a build that fails leaves RESULTS/build-<config>.failed
# and lets make go on, so that the steps ordered after its steps still run;
# its steps then say that their build failed.
$(addprefix build-,$(BUILT_CONFIGS)): build-%: deps-test
	@started=$$(date +%s); \
	  if $(call configure,$*) $(CONFIG_$*) >/dev/null && \
	    $(call nice_of,$*) cmake --build $(BUILD)/$* -j$(call jobs_of,$*) $(TARGETS_$*) $(call build_flags,$*); then \
	    echo "flarewake: built the $* configuration in $(BUILD)/$* ($$(($$(date +%s) - started)) s)"; \
	  else $(if $(ALL_STEPS),mkdir -p $(RESULTS) && touch $(RESULTS)/build-$*.failed,exit 1); fi

# The build a configuration's tests run in: its own unless it names another.
build_of = $(or $(BUILD_$(1)),$(1))

# Each step of `make test` writes the line it ends with to RESULTS/<step>:
# "passed", "failed: " and what failed, or (the Windows step on a machine
# without its tools) "skipped: " and why.  $(call result,STEP,STATUS,
# FAILED[,SKIPPED]) writes it from the step's exit status, the file that
# lists its failures one a line and the file that says why it skipped,
# then exits with the status (in `make test`, with 0: the step has said
# how it went, and the steps after it run whatever that was).
RESULTS := $(abspath $(BUILD))/test-results
failed_names = awk '{ printf "%s%s", (NR > 1 ? ", " : ""), $$0 }'
result = mkdir -p $(RESULTS) && \
  if [ $(2) -ne 0 ]; then names=$$($(failed_names) $(3) 2>/dev/null); \
    echo "failed: $${names:-exit status $(2)}"; \
  $(if $(4),elif [ -s $(4) ]; then echo "skipped: $$(cat $(4))";) \
  else echo passed; fi >$(RESULTS)/$(1); exit $(if $(ALL_STEPS),0,$(2))
# The names of the tests a ctest run lists as failed, from its own output
# ("\t 12 - NAME (Failed)"): the Windows step's ctest run in the default
# build folder while that step's may, and each writes ctest's logs there.
# A failed shard of a program's cases (PROGRAM/shard_I_of_N) is named by
# the cases that failed in it, from GoogleTest's lines in its output, or
# by the case it was running when it ended.
ctest_failed = awk 'function shard_ends() { if (running != "") add(running " (ended the shard)"); running = "" } \
  function add(name) { if (!((test, name) in seen)) { seen[test, name] = 1; \
    cases[test] = cases[test] (cases[test] == "" ? "" : "\n") name } } \
  / Test +\#[0-9]+: / { shard_ends(); test = $$0; sub(/^.* Test +\#[0-9]+: /, "", test); \
    sub(/ .*$$/, "", test); sharded = test ~ /\/shard_[0-9]+_of_[0-9]+$$/; next } \
  sharded && /^\[ RUN      \] / { running = substr($$0, 14); next } \
  sharded && /^\[  FAILED  \] [^ ]+\./ { name = substr($$0, 14); sub(/[ ,].*$$/, "", name); \
    add(name); running = ""; next } \
  sharded && /^\[       OK \] |^\[  SKIPPED \] / { running = ""; next } \
  /^The following tests FAILED:/ { shard_ends(); sharded = 0; on = 1; next } \
  on && /^\t/ { sub(/^\t *[0-9]+ - /, ""); sub(/ \([A-Za-z ]+\)$$/, ""); \
    print ($$0 in cases ? cases[$$0] : $$0); next } { on = 0 }'
# Where the first failures of a ctest run (or of the programs run under
# Wine, whose lines end in CR LF) are, a line each, so that the end
# of `make test` (often all a log viewer keeps of it) says what failed and
# how: the check's file and line, then the lines GoogleTest wrote after it
# up to the blank line or status line that ends them.
ctest_where = awk -v most=3 'function flush() { if (line != "") print substr(line, 1, 600); line = "" } \
  { sub(/\r$$/, "") } \
  /: Failure$$/ { flush(); if (shown++ < most) { n = split($$0, part, "/"); line = part[n]; \
    sub(/: Failure$$/, ":", line); more = 14 } next } \
  more > 0 && (/^$$/ || /^\[ /) { more = 0; flush(); next } \
  more > 0 { gsub(/^ +| +$$/, ""); line = line " " $$0; if (--more == 0) flush(); next } \
  END { flush() }'
WINDOWS_STATE := $(BUILD)/windows-tests
# Ends a step whose build failed in `make test`, with its line saying so:
# the first command of the step's one shell line.
unless_build_failed = if [ -e $(RESULTS)/build-$(1).failed ]; then \
  echo "failed: its build" >$(RESULTS)/$(2); exit 0; fi

.SECONDEXPANSION:
$(addprefix test-,$(TEST_CONFIGS)): test-%: build-$$(call build_of,$$*)
	@$(call unless_build_failed,$(call build_of,$*),$*); \
	  echo "flarewake: running the $* configuration's tests"; \
	  mkdir -p $(RESULTS) && started=$$(date +%s) && cd $(BUILD)/$(call build_of,$*) && \
	  $(ENV_$*) ctest --output-on-failure -j$(JOBS) --timeout 300 $(LABELS_$*) 2>&1 | \
	  tee $(RESULTS)/$*.ctest; status=$${PIPESTATUS[0]}; \
	  echo "flarewake: the $* configuration's tests took $$(($$(date +%s) - started)) s"; \
	  $(ctest_failed) $(RESULTS)/$*.ctest >$(RESULTS)/$*.failed; \
	  $(ctest_where) $(RESULTS)/$*.ctest >$(RESULTS)/$*.where; \
	  $(call result,$*,$$status,$(RESULTS)/$*.failed)

# Its program test is built in the default configuration.
test-windows: build-default
	@$(call unless_build_failed,default,windows); \
	  ./tests/windows/wine_tests.sh $(BUILD) $(JOBS) $(call jobs_of,windows); \
	  status=$$?; mkdir -p $(RESULTS); \
	  $(ctest_where) $(WINDOWS_STATE)/failures.log >$(RESULTS)/windows.where 2>/dev/null; \
	  $(call result,windows,$$status,$(WINDOWS_STATE)/failed,$(WINDOWS_STATE)/skipped)

# Every step runs whatever the others' outcome, side by side: the builds at
# once, each configuration's tests as soon as its build is done, and the
# Windows step once the default build is (its program test is built there).
# Make shows each step's output whole when it ends.  A step whose build
# failed wrote no line, and its line says so.  The summary ends the output,
# and `make test` fails when any step did.
TEST_STEPS := $(TEST_CONFIGS) windows
test: deps-test
	@rm -rf $(RESULTS)
	@$(MAKE) --no-print-directory -k -j$(words $(TEST_STEPS)) --output-sync=target ALL_STEPS=1 \
	  $(addprefix test-,$(TEST_STEPS)) || true
	@for step in $(TEST_STEPS); do [ -s $(RESULTS)/$$step ] || \
	  { mkdir -p $(RESULTS); echo "failed: its build" >$(RESULTS)/$$step; }; done
	@for step in $(TEST_STEPS); do [ ! -s $(RESULTS)/$$step.where ] || \
	  sed "s/^/flarewake: $$step: at /" $(RESULTS)/$$step.where; done
	@for step in $(TEST_STEPS); do echo "flarewake: $$step: $$(cat $(RESULTS)/$$step)"; done
	@! grep -q '^failed' $(addprefix $(RESULTS)/,$(TEST_STEPS))

# The reference step's tests run in the default build folder, and share its
# GStreamer registries and ctest's logs there: in `make test` they run
# after the default step's.  The tsan step's capture tests count the frames
# their threads see in a few seconds, which ThreadSanitizer slows and the
# other builds would starve: they run once the other Linux steps are done.
ifdef ALL_STEPS
test-reference: | test-default
test-tsan: | test-default test-reference test-asan
endif

bench: build-default
	@for b in $(BUILD)/default/bench/bench_*; do $$b --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; done

# The whole program beside a GStreamer pipeline of a peer effect, under an
# X server of its own: BENCH_SECONDS a camera size (20 by default).
BENCH_SECONDS ?= 20
bench-program: build-default
	@./bench/bench_program.sh $(BUILD)/default $(BENCH_SECONDS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i
