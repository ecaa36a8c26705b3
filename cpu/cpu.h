// The processor's features that the pixel kernels use, read once, and the
// setting that masks them.  Every module with kernels keeps a table of
// function pointers and a function that fills it for a set of features; it
// hands that function to cpu_choose_kernels once, from the initialiser of a
// namespace-scope constant, so the table is filled at start-up, before
// main, in every executable that links the module.  Until then each table
// holds the module's plain rows, which are always correct.
//
// FLAREWAKE_CPU=plain|mmx|sse2|avx2 names the highest level the kernels may
// use (unset or empty: all the processor has); a level beyond the
// processor's gives the processor's.  Any other value is reported on stderr
// and taken as plain: a misspelt setting then runs the reference rows,
// which are slower but never wrong, instead of silently running the very
// kernels the setting was meant to keep out.
#pragma once

#include <cstdint>

// Processor families, for the kernels a build contains: MMX kernels on x86,
// SSE2 and AVX2 ones on x86-64 only.
#if defined(__x86_64__) || defined(_M_X64)
#define CPU_X86 1
#define CPU_X86_64 1
#elif defined(__i386__) || defined(_M_IX86)
#define CPU_X86 1
#define CPU_X86_64 0
#else
#define CPU_X86 0
#define CPU_X86_64 0
#endif

// One bit per feature.
constexpr uint32_t CPU_MMX = 1u << 0;
constexpr uint32_t CPU_SSE = 1u << 1;
constexpr uint32_t CPU_SSE2 = 1u << 2;
constexpr uint32_t CPU_AVX2 = 1u << 3;

// The levels that FLAREWAKE_CPU names, each with every feature below it.
// The MMX kernels also use SSE's streaming store and fence (movntq,
// sfence), so the MMX level includes SSE.
constexpr uint32_t CPU_LEVEL_PLAIN = 0;
constexpr uint32_t CPU_LEVEL_MMX = CPU_MMX | CPU_SSE;
constexpr uint32_t CPU_LEVEL_SSE2 = CPU_LEVEL_MMX | CPU_SSE2;
constexpr uint32_t CPU_LEVEL_AVX2 = CPU_LEVEL_SSE2 | CPU_AVX2;

// Whether the features hold every feature of the level: the one test by
// which every table chooses its kernels, so that a mask that is no level
// (cpu_mask_features) gives every table the same level.
constexpr bool cpu_has_level(uint32_t features, uint32_t level) {
    return (features & level) == level;
}

// Fills a module's dispatch table for these features.
typedef void (*CpuKernelChoice)(uint32_t features);

// The processor's features, none on a processor of another family.
uint32_t cpu_processor_features();
// The features the kernels may use: the processor's, masked by
// FLAREWAKE_CPU or by the last cpu_mask_features.
uint32_t cpu_features();
// Calls choose with cpu_features() now, and again after every
// cpu_mask_features.  Gives true, for the constant whose initialiser calls
// it.  At most CPU_MAX_CHOICES tables; more is a fault of the build, and
// aborts.
constexpr int32_t CPU_MAX_CHOICES = 16;
bool cpu_choose_kernels(CpuKernelChoice choose);
// Lets the kernels use only the processor's features that are in mask (any
// set of bits, a level or not) and fills every table again.  For tests and
// benchmarks, while no other thread runs a kernel.
void cpu_mask_features(uint32_t mask);
