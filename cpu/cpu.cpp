// Reading the processor's features and the setting that masks them, and
// refilling the modules' tables when a test masks them again.
//
// Every variable here is zero until first written, with no constructor to
// run, so the tables of other modules can be filled from their start-up
// initialisers in whatever order those run.
#include "cpu/cpu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static const char* const CPU_SETTING = "FLAREWAKE_CPU";

struct CpuLevelName {
    const char* name;
    uint32_t level;
};

static const CpuLevelName CPU_LEVEL_NAMES[] = {
    {"plain", CPU_LEVEL_PLAIN},
    {"mmx", CPU_LEVEL_MMX},
    {"sse2", CPU_LEVEL_SSE2},
    {"avx2", CPU_LEVEL_AVX2},
};

static bool cpu_read = false;
static uint32_t cpu_processor = 0;
static uint32_t cpu_allowed = 0;
static CpuKernelChoice cpu_choices[CPU_MAX_CHOICES];
static int32_t cpu_choice_count = 0;

// __builtin_cpu_supports also checks that the system saves the AVX
// registers; __builtin_cpu_init must come first when this runs before
// main, from another module's initialiser.
static uint32_t cpu_read_processor() {
#if CPU_X86 && defined(__GNUC__)
    __builtin_cpu_init();
    uint32_t features = 0;
    features |= __builtin_cpu_supports("mmx") ? CPU_MMX : 0;
    features |= __builtin_cpu_supports("sse") ? CPU_SSE : 0;
    features |= __builtin_cpu_supports("sse2") ? CPU_SSE2 : 0;
    features |= __builtin_cpu_supports("avx2") ? CPU_AVX2 : 0;
    return features;
#else
    return 0;
#endif
}

static bool cpu_level_named(const char* name, uint32_t* level) {
    for (const CpuLevelName& known : CPU_LEVEL_NAMES) {
        if (std::strcmp(name, known.name) == 0) {
            *level = known.level;
            return true;
        }
    }
    return false;
}

// The features the setting allows: all when it is unset or empty.
static uint32_t cpu_setting_mask() {
    const char* value = std::getenv(CPU_SETTING);
    if (value == nullptr || value[0] == '\0') {
        return ~0u;
    }
    uint32_t level = CPU_LEVEL_PLAIN;
    if (!cpu_level_named(value, &level)) {
        std::fprintf(stderr,
                     "flarewake: %s=%s is not plain, mmx, sse2 or avx2; using the plain rows\n",
                     CPU_SETTING, value);
        return CPU_LEVEL_PLAIN;
    }
    return level;
}

static void cpu_read_once() {
    if (cpu_read) {
        return;
    }
    cpu_read = true;
    cpu_processor = cpu_read_processor();
    cpu_allowed = cpu_processor & cpu_setting_mask();
}

uint32_t cpu_processor_features() {
    cpu_read_once();
    return cpu_processor;
}

uint32_t cpu_features() {
    cpu_read_once();
    return cpu_allowed;
}

bool cpu_choose_kernels(CpuKernelChoice choose) {
    if (cpu_choice_count == CPU_MAX_CHOICES) {
        std::fprintf(stderr, "flarewake: more than %d kernel tables\n", CPU_MAX_CHOICES);
        std::abort();
    }
    cpu_choices[cpu_choice_count++] = choose;
    choose(cpu_features());
    return true;
}

void cpu_mask_features(uint32_t mask) {
    cpu_read_once();
    cpu_allowed = cpu_processor & mask;
    for (int32_t i = 0; i < cpu_choice_count; ++i) {
        cpu_choices[i](cpu_allowed);
    }
}
