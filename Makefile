# Flarewake: `make run` builds and starts the program, `make test` builds and
# runs every test.  Both first install what is missing (scripts/install-deps.sh):
# `make run` only what the program needs, `make test` the test tools too.
# VERBOSE=1 shows every command of the build.

JOBS ?= $(shell nproc)
BUILD ?= build
# `make install` puts the program under PREFIX; DESTDIR, as always, stages it.
PREFIX ?= /usr/local

# The build says what it does in a few lines unless VERBOSE asks for all.
RULES := -DCMAKE_RULE_MESSAGES=$(if $(VERBOSE),ON,OFF)
BUILD_FLAGS := $(if $(VERBOSE),,-- --no-print-directory)

# Each test configuration: its CMake options and the ctest label filter.
# default:   the program as shipped, every test including the desktop ones;
# asan:      AddressSanitizer + UndefinedBehaviorSanitizer over the unit tests
#            and a few runs of the whole program;
# reference: the asan build's tests again with the plain C++ pixel routines
#            alone (FLAREWAKE_CPU=plain), as on a machine without MMX;
# tsan:      ThreadSanitizer over the tests labelled tsan (capture from threads,
#            and the same runs of the whole program);
# windows:   flarewake.exe cross-built with MinGW-w64 for x86-64 and i686, the
#            unit tests cross-built and run under Wine, the program under
#            Wine on a virtual X screen (tests/windows/wine_tests.sh; without
#            the cross compilers or Wine it says so in one line).
CONFIG_default   := -DFLAREWAKE_TESTS=ON -DFLAREWAKE_BENCH=ON
# The Wine run of the Windows program is the windows step's.
LABELS_default   := -LE wine
CONFIG_asan      := -DFLAREWAKE_SANITIZE=ON -DFLAREWAKE_BENCH=OFF
# The desktop tests run in the default configuration; the sanitizers see the
# desktop through the whole program's runs.
LABELS_asan      := -LE 'desktop|fuzz'
LABELS_reference := $(LABELS_asan)
CONFIG_tsan      := -DFLAREWAKE_TSAN=ON -DFLAREWAKE_BENCH=OFF
LABELS_tsan      := -L tsan
# A configuration that runs only some tests builds only their programs.
TARGETS_tsan     := --target test_gstreamer test_element flarewake
# A configuration that runs another's build names it, and the environment
# its tests run in.
BUILD_reference  := asan
ENV_reference    := FLAREWAKE_CPU=plain
BUILT_CONFIGS := default asan tsan
TEST_CONFIGS := $(BUILT_CONFIGS) reference

# The program alone: a fresh build folder leaves the tests and benchmarks
# out; one that `make test` made keeps them.
PROGRAM_OPTIONS := $(if $(wildcard $(BUILD)/default/CMakeCache.txt),,-DFLAREWAKE_TESTS=OFF -DFLAREWAKE_BENCH=OFF)

.PHONY: run test test-windows deps-run deps-test program install uninstall bench bench-program format $(addprefix build-,$(BUILT_CONFIGS)) $(addprefix test-,$(TEST_CONFIGS))

deps-run:
	@./scripts/install-deps.sh run

deps-test:
	@./scripts/install-deps.sh test

program: deps-run
	@echo "flarewake: building the program in $(BUILD)/default"
	@cmake -S . -B $(BUILD)/default $(PROGRAM_OPTIONS) $(RULES) >/dev/null
	@cmake --build $(BUILD)/default -j$(JOBS) --target flarewake $(BUILD_FLAGS)

run: program
	./$(BUILD)/default/app/flarewake

install: program
	@cmake --install $(BUILD)/default --prefix $(PREFIX)

# What the last install wrote, as its manifest lists it.
uninstall:
	@test -f $(BUILD)/default/install_manifest.txt || { echo "flarewake: nothing installed from $(BUILD)/default"; exit 1; }
	@sed 's|^|$(DESTDIR)|' $(BUILD)/default/install_manifest.txt | xargs rm -f
	@echo "flarewake: removed the files listed in $(BUILD)/default/install_manifest.txt"

$(addprefix build-,$(BUILT_CONFIGS)): build-%: deps-test
	@echo "flarewake: building the $* configuration in $(BUILD)/$*"
	@cmake -S . -B $(BUILD)/$* $(CONFIG_$*) $(RULES) >/dev/null
	@cmake --build $(BUILD)/$* -j$(JOBS) $(TARGETS_$*) $(BUILD_FLAGS)

# The build a configuration's tests run in: its own unless it names another.
build_of = $(or $(BUILD_$(1)),$(1))

# Each step of `make test` writes the line it ends with to RESULTS/<step>:
# "passed", "failed: " and what failed, or (the Windows step on a machine
# without its tools) "skipped: " and why.  $(call result,STEP,STATUS,
# FAILED[,SKIPPED]) writes it from the step's exit status, the file that
# lists its failures one a line (ctest's are NUMBER:NAME) and the file that
# says why it skipped, then exits with the status.
RESULTS := $(abspath $(BUILD))/test-results
failed_names = awk '{ sub(/^[0-9]+:/, ""); printf "%s%s", (NR > 1 ? ", " : ""), $$0 }'
result = mkdir -p $(RESULTS) && \
  if [ $(2) -ne 0 ]; then names=$$($(failed_names) $(3) 2>/dev/null); \
    echo "failed: $${names:-exit status $(2)}"; \
  $(if $(4),elif [ -s $(4) ]; then echo "skipped: $$(cat $(4))";) \
  else echo passed; fi >$(RESULTS)/$(1); exit $(2)
CTEST_FAILED := Testing/Temporary/LastTestsFailed.log
WINDOWS_STATE := $(BUILD)/windows-tests

.SECONDEXPANSION:
$(addprefix test-,$(TEST_CONFIGS)): test-%: build-$$(call build_of,$$*)
	@echo "flarewake: running the $* configuration's tests"
	@cd $(BUILD)/$(call build_of,$*) && rm -f $(CTEST_FAILED) && \
	  $(ENV_$*) ctest --output-on-failure -j$(JOBS) --timeout 300 $(LABELS_$*); \
	  status=$$?; $(call result,$*,$$status,$(CTEST_FAILED))

# Its program test is built in the default configuration.
test-windows: build-default
	@./tests/windows/wine_tests.sh $(BUILD) $(JOBS); \
	  status=$$?; $(call result,windows,$$status,$(WINDOWS_STATE)/failed,$(WINDOWS_STATE)/skipped)

# Every step runs whatever the others' outcome; a step whose build failed
# wrote no line, and its line says so.  The summary ends the output, and
# `make test` fails when any step did.
TEST_STEPS := $(TEST_CONFIGS) windows
test: deps-test
	@rm -rf $(RESULTS)
	@for step in $(TEST_STEPS); do \
	  $(MAKE) --no-print-directory test-$$step || [ -s $(RESULTS)/$$step ] || \
	    { mkdir -p $(RESULTS); echo "failed: its build" >$(RESULTS)/$$step; }; \
	done
	@for step in $(TEST_STEPS); do echo "flarewake: $$step: $$(cat $(RESULTS)/$$step)"; done
	@! grep -q '^failed' $(RESULTS)/*

bench: build-default
	@for b in $(BUILD)/default/bench/bench_*; do $$b --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; done

# The whole program beside a GStreamer pipeline of a peer effect, under an
# X server of its own: BENCH_SECONDS a camera size (20 by default).
BENCH_SECONDS ?= 20
bench-program: build-default
	@./bench/bench_program.sh $(BUILD)/default $(BENCH_SECONDS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i
