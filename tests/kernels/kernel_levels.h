// The levels of processor features that the kernel tests walk, as FFmpeg's
// checkasm walks its CPU flags: every level of FLAREWAKE_CPU up to what the
// processor has and the setting allows, so that FLAREWAKE_CPU=plain runs
// the plain rows alone and FLAREWAKE_CPU=sse2 stops below AVX2.  A test of
// a level masks the features to it, which refills every kernel table, and
// gives back the features it started from when it ends.
//
// As in checkasm, a kernel is tested at the lowest level whose table holds
// it: a level whose entry is the one the level below holds (the AVX2 level
// keeps some SSE2 kernels, say) skips it, and the comparisons with the
// plain rows start above plain, so nothing compares a plain row with
// itself.  The plain level runs the tests of exact known values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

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

// What a kernel table holds for one kernel now, as a number to compare.
typedef uintptr_t (*KernelEntry)();

template <typename Pointer>
uintptr_t kernel_address(Pointer pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

// Whether the table entry that entry reads holds, at this level (entered),
// what it holds at the level walked below: then that level tested it.
// False for plain, which has no level below.
inline bool kernel_tested_below(const KernelLevel& level, KernelEntry entry) {
    bool found = false;
    uint32_t below = 0;
    for (const KernelLevel& walked : kernel_levels()) {
        if (walked.features == level.features) {
            break;
        }
        found = true;
        below = walked.features;
    }
    if (!found) {
        return false;
    }
    const uintptr_t here = entry();
    cpu_mask_features(below);
    const uintptr_t there = entry();
    cpu_mask_features(level.features);
    return here == there;
}

// Why a test of a kernel that the level below tested is skipped.
constexpr const char* KERNEL_TESTED_BELOW = "the level below holds this kernel and tested it";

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

// A test run once per level and case: Case has a name and the KernelEntry
// entry of its kernel, which the test skips where the level below holds it.
template <typename Case>
class KernelCaseTest : public ::testing::TestWithParam<std::tuple<KernelLevel, Case>> {
protected:
    void SetUp() override {
        const KernelLevel& level = std::get<0>(this->GetParam());
        kernel_level_enter(level);
        if (kernel_tested_below(level, kernel_case().entry)) {
            GTEST_SKIP() << KERNEL_TESTED_BELOW;
        }
    }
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
