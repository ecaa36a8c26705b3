# Flarewake: `make run` builds and starts the program, `make test` builds and
# runs every test.  Both first install what is missing (scripts/install-deps.sh).

JOBS ?= $(shell nproc)
BUILD ?= build

# Each test configuration: its CMake options and the ctest label filter.
# default:   the program as shipped, every test including the desktop ones;
# asan:      AddressSanitizer + UndefinedBehaviorSanitizer over the unit tests;
# reference: the asan build's tests again with the plain C++ pixel routines
#            alone (FLAREWAKE_CPU=plain), as on a machine without MMX;
# tsan:      ThreadSanitizer over the tests labelled tsan (capture from threads).
CONFIG_default   := -DFLAREWAKE_BENCH=ON
CONFIG_asan      := -DFLAREWAKE_SANITIZE=ON -DFLAREWAKE_BENCH=OFF -DFLAREWAKE_DESKTOP=OFF
CONFIG_tsan      := -DFLAREWAKE_TSAN=ON -DFLAREWAKE_BENCH=OFF
LABELS_tsan      := -L tsan
# A configuration that runs only some tests builds only their programs.
TARGETS_tsan     := --target test_gstreamer
# A configuration that runs another's build names it, and the environment
# its tests run in.
BUILD_reference  := asan
ENV_reference    := FLAREWAKE_CPU=plain
BUILT_CONFIGS := default asan tsan
TEST_CONFIGS := $(BUILT_CONFIGS) reference

.PHONY: run test deps bench format $(addprefix build-,$(BUILT_CONFIGS)) $(addprefix test-,$(TEST_CONFIGS))

deps:
	@./scripts/install-deps.sh

$(addprefix build-,$(BUILT_CONFIGS)): build-%: deps
	@cmake -S . -B $(BUILD)/$* $(CONFIG_$*) >/dev/null
	@cmake --build $(BUILD)/$* -j$(JOBS) $(TARGETS_$*)

run: build-default
	./$(BUILD)/default/app/flarewake

# The build a configuration's tests run in: its own unless it names another.
build_of = $(or $(BUILD_$(1)),$(1))

.SECONDEXPANSION:
$(addprefix test-,$(TEST_CONFIGS)): test-%: build-$$(call build_of,$$*)
	cd $(BUILD)/$(call build_of,$*) && $(ENV_$*) ctest --output-on-failure -j$(JOBS) --timeout 300 $(LABELS_$*)

test: $(addprefix test-,$(TEST_CONFIGS))

bench: build-default
	@for b in $(BUILD)/default/bench/bench_*; do $$b --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; done

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i
