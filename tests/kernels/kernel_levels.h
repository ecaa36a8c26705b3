// The levels of processor features that the kernel tests walk, as FFmpeg's
// checkasm walks its CPU flags: every level of FLAREWAKE_CPU up to what the
// processor has and the setting allows, so that FLAREWAKE_CPU=plain runs
// the plain rows alone and FLAREWAKE_CPU=sse2 stops below AVX2.  A test of
// a level masks the features to it, which refills every kernel table, and
// gives back the features it started from when it ends.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "cpu/cpu.h"

struct KernelLevel {
    const char* name;
    uint32_t features;
};

inline void PrintTo(const KernelLevel& level, std::ostream* out) {
    *out << level.name;
}

// What the run started with: the processor's features under FLAREWAKE_CPU.
inline uint32_t kernel_start_features() {
    static const uint32_t start = cpu_features();
    return start;
}

// The levels this run walks, plain first.
inline std::vector<KernelLevel> kernel_levels() {
    const KernelLevel all[] = {
        {"plain", CPU_LEVEL_PLAIN},
        {"mmx", CPU_LEVEL_MMX},
        {"sse2", CPU_LEVEL_SSE2},
        {"avx2", CPU_LEVEL_AVX2},
    };
    std::vector<KernelLevel> walked;
    for (const KernelLevel& level : all) {
        if ((kernel_start_features() & level.features) == level.features) {
            walked.push_back(level);
        }
    }
    return walked;
}

// The levels above plain: those whose results are compared with the plain
// level's.  None under FLAREWAKE_CPU=plain.
inline std::vector<KernelLevel> kernel_levels_above_plain() {
    std::vector<KernelLevel> walked = kernel_levels();
    walked.erase(walked.begin());
    return walked;
}

inline void kernel_level_enter(const KernelLevel& level) {
    cpu_mask_features(level.features);
}

inline void kernel_level_leave() {
    cpu_mask_features(kernel_start_features());
}

// A test run once per level.
class KernelLevelTest : public ::testing::TestWithParam<KernelLevel> {
protected:
    void SetUp() override { kernel_level_enter(GetParam()); }
    void TearDown() override { kernel_level_leave(); }
};

// A test run once per level and case: Case has a name.
template <typename Case>
class KernelCaseTest : public ::testing::TestWithParam<std::tuple<KernelLevel, Case>> {
protected:
    void SetUp() override { kernel_level_enter(std::get<0>(this->GetParam())); }
    void TearDown() override { kernel_level_leave(); }
    const Case& kernel_case() const { return std::get<1>(this->GetParam()); }
};

inline std::string kernel_level_name(const ::testing::TestParamInfo<KernelLevel>& info) {
    return info.param.name;
}

template <typename Case>
std::string kernel_case_name(const ::testing::TestParamInfo<std::tuple<KernelLevel, Case>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}
