// The choice of kernels: the features a run starts with follow
// FLAREWAKE_CPU, a mask refills every table, and each level puts its own
// kernels in the tables.  The comparison tests cannot see this, since every
// kernel gives the plain row's bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "display/convert_rows.h"
#include "effect/ingest_rows.h"
#include "effect/stage_loops.h"
#include "pixelops/pixelops_rows.h"
#include "tests/kernels/kernel_levels.h"

namespace {

// The features FLAREWAKE_CPU allows, as this run's environment sets it:
// all when unset or empty, none for a value that names no level.
uint32_t setting_allows() {
    const char* value = std::getenv("FLAREWAKE_CPU");
    if (value == nullptr || value[0] == '\0') {
        return ~0u;
    }
    const KernelLevel named[] = {
        {"plain", CPU_LEVEL_PLAIN},
        {"mmx", CPU_LEVEL_MMX},
        {"sse2", CPU_LEVEL_SSE2},
        {"avx2", CPU_LEVEL_AVX2},
    };
    for (const KernelLevel& level : named) {
        if (std::strcmp(value, level.name) == 0) {
            return level.features;
        }
    }
    return CPU_LEVEL_PLAIN;
}

TEST(CpuFeatures, TheRunStartsWithTheProcessorsFeaturesUnderTheSetting) {
    EXPECT_EQ(kernel_start_features(), cpu_processor_features() & setting_allows());
#if CPU_X86_64
    // Every x86-64 processor has these.
    EXPECT_EQ(cpu_processor_features() & CPU_LEVEL_SSE2, CPU_LEVEL_SSE2);
#elif !CPU_X86
    EXPECT_EQ(cpu_processor_features(), 0u);
#endif
}

uint32_t chosen_for = 0;
int32_t choices = 0;

void record_choice(uint32_t features) {
    chosen_for = features;
    ++choices;
}

// A table handed over is filled at once and after every mask, for the
// processor's features under the mask only.
TEST(CpuFeatures, MaskingRefillsEveryTableWithTheProcessorsFeaturesOnly) {
    choices = 0;
    ASSERT_TRUE(cpu_choose_kernels(record_choice));
    EXPECT_EQ(choices, 1);
    EXPECT_EQ(chosen_for, kernel_start_features());
    cpu_mask_features(CPU_MMX | CPU_AVX2);
    EXPECT_EQ(choices, 2);
    EXPECT_EQ(chosen_for, cpu_processor_features() & (CPU_MMX | CPU_AVX2));
    EXPECT_EQ(cpu_features(), chosen_for);
    cpu_mask_features(~0u);
    EXPECT_EQ(chosen_for, cpu_processor_features());
    kernel_level_leave();
    EXPECT_EQ(cpu_features(), kernel_start_features());
}

// The run names the levels it walks and what it checks at them; with the
// plain level alone (FLAREWAKE_CPU=plain, the reference configuration) it
// says that the plain rows are checked against the exact known values,
// with no kernel above them to compare.
TEST(KernelLevels, RunSaysWhatItChecks) {
    const std::vector<KernelLevel> walked = kernel_levels();
    ASSERT_FALSE(walked.empty());
    ASSERT_EQ(walked.front().features, CPU_LEVEL_PLAIN);
    std::string names;
    for (const KernelLevel& level : walked) {
        names += names.empty() ? level.name : std::string(", ") + level.name;
    }
    RecordProperty("levels", names);
    if (walked.size() == 1) {
        std::printf(
            "kernel tests: the plain rows alone, against the exact known values; "
            "no kernel above them to compare\n");
    } else {
        std::printf(
            "kernel tests: levels %s; each kernel at the lowest level that holds it, "
            "against the plain rows and the exact known values\n",
            names.c_str());
    }
}

#if CPU_X86_64

// One kernel of each table, as each level must choose it.
struct LevelKernels {
    uint32_t features;
    ConvertFn convert;
    ConvertFn convert32;
    StreamCopyFn copy;
    PixRowFn pixel_operation;
    IngestRowFn ingest;
    const RegionLoops* region;
    const GlowLoops* glow;
    const ComposeLoops* compose;
};

const LevelKernels LEVEL_KERNELS[] = {
    {CPU_LEVEL_PLAIN, convert_rgb565_c, convert_xrgb32_stream, stream_copy_c, pix_blend_c,
     ingest_row_c, &region_loops_c, &glow_loops_c, &compose_loops_c},
    {CPU_LEVEL_MMX, convert_rgb565_mmx, convert_xrgb32_stream, stream_copy_mmx, pix_blend_mmx,
     ingest_row_c, &region_loops_c, &glow_loops_c, &compose_loops_c},
    {CPU_LEVEL_SSE2, convert_rgb565_sse2, convert_xrgb32_sse2, stream_copy_mmx, pix_blend_sse2,
     ingest_row_sse2, &region_loops_sse2, &glow_loops_sse2, &compose_loops_sse2},
    {CPU_LEVEL_AVX2, convert_rgb565_sse2, convert_xrgb32_avx2, stream_copy_mmx, pix_blend_avx2,
     ingest_row_avx2, &region_loops_avx2, &glow_loops_avx2, &compose_loops_avx2},
};

using KernelChoice = KernelLevelTest;

// Every table holds the kernels LEVEL_KERNELS lists for this level.
void expect_kernels_of(uint32_t level) {
    for (const LevelKernels& want : LEVEL_KERNELS) {
        if (want.features != level) {
            continue;
        }
        EXPECT_EQ(convert_kernels.rgb565, want.convert);
        EXPECT_EQ(convert_kernels.xrgb32, want.convert32);
        EXPECT_EQ(convert_kernels.stream_copy, want.copy);
        EXPECT_EQ(pix_kernels.blend, want.pixel_operation);
        EXPECT_EQ(ingest_row_kernel, want.ingest);
        EXPECT_EQ(region_loops, want.region);
        EXPECT_EQ(glow_loops, want.glow);
        EXPECT_EQ(compose_loops, want.compose);
        return;
    }
    FAIL() << "no kernels listed for this level";
}

TEST_P(KernelChoice, EachLevelPutsItsKernelsInTheTables) {
    expect_kernels_of(GetParam().features);
}

// A mask that is no level gives every table the highest level whose
// features it holds all of.
TEST(KernelChoiceOfMask, EveryTableTakesTheHighestLevelTheMaskHolds) {
    if (!cpu_has_level(kernel_start_features(), CPU_LEVEL_AVX2)) {
        GTEST_SKIP() << "the masks below need a processor with AVX2, allowed";
    }
    const struct {
        uint32_t mask;
        uint32_t level;
    } cases[] = {
        {CPU_MMX | CPU_SSE2 | CPU_AVX2, CPU_LEVEL_PLAIN},
        {CPU_LEVEL_MMX | CPU_AVX2, CPU_LEVEL_MMX},
        {CPU_LEVEL_SSE2, CPU_LEVEL_SSE2},
        {CPU_LEVEL_AVX2, CPU_LEVEL_AVX2},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(::testing::Message() << "mask 0x" << std::hex << each.mask);
        cpu_mask_features(each.mask);
        expect_kernels_of(each.level);
    }
    kernel_level_leave();
}

uintptr_t rgb565_entry() {
    return kernel_address(convert_kernels.rgb565);
}
uintptr_t blend_entry() {
    return kernel_address(pix_kernels.blend);
}

// A level skips a kernel exactly where the level below holds the same one:
// the AVX2 level keeps the SSE2 rgb565 converter but has a blend of its
// own, and plain has nothing below it.
TEST(KernelLevels, TestedBelowWhereTheLevelBelowHoldsTheSameKernel) {
    if (!cpu_has_level(kernel_start_features(), CPU_LEVEL_AVX2)) {
        GTEST_SKIP() << "the cases below need a processor with AVX2, allowed";
    }
    const struct {
        KernelLevel level;
        KernelEntry entry;
        bool tested_below;
    } cases[] = {
        {{"plain", CPU_LEVEL_PLAIN}, rgb565_entry, false},
        {{"plain", CPU_LEVEL_PLAIN}, blend_entry, false},
        {{"sse2", CPU_LEVEL_SSE2}, rgb565_entry, false},
        {{"avx2", CPU_LEVEL_AVX2}, rgb565_entry, true},
        {{"avx2", CPU_LEVEL_AVX2}, blend_entry, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.level.name);
        kernel_level_enter(each.level);
        EXPECT_EQ(kernel_tested_below(each.level, each.entry), each.tested_below);
    }
    kernel_level_leave();
}

INSTANTIATE_TEST_SUITE_P(Levels, KernelChoice, ::testing::ValuesIn(kernel_levels()),
                         kernel_level_name);

#endif

}  // namespace
