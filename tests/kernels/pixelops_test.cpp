// The pixel operations at every level of processor features: every
// operation against its plain row over random rows of many lengths and
// misalignments, overlapping rows, and the exact results of chosen pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "pixelops/pixelops.h"
#include "pixelops/pixelops_rows.h"
#include "tests/kernels/kernel_levels.h"
#include "tests/kernels/pages.h"
#include "tests/kernels/row_buffers.h"

namespace {

typedef std::function<void(uint32_t*, const uint32_t*, uint32_t)> RowOp;

// The table entry of an operation.
template <auto member>
uintptr_t pix_entry() {
    return kernel_address(pix_kernels.*member);
}

struct Operation {
    std::string name;
    RowOp run;
    RowOp plain_row;
    KernelEntry entry;
};

std::vector<Operation> operations() {
    std::vector<Operation> all = {
        {"copy", pix_copy, pix_copy_c, pix_entry<&PixKernels::copy>},
        {"multiply", pix_multiply, pix_multiply_c, pix_entry<&PixKernels::multiply>},
        {"blend", pix_blend, pix_blend_c, pix_entry<&PixKernels::blend>},
        {"overlay", pix_overlay, pix_overlay_c, pix_entry<&PixKernels::overlay>},
    };
    // Factors that keep, halve, wrap and cut the opacity, and one whose
    // upper half must be ignored.
    for (uint32_t factor : {0u, 1u, 128u, 256u, 257u, 258u, 0x8000u, 0xFFFFu, 0x12345u}) {
        all.push_back({"blend_fade_" + std::to_string(factor),
                       [factor](uint32_t* d, const uint32_t* s, uint32_t n) {
                           pix_blend_fade(d, s, n, factor);
                       },
                       [factor](uint32_t* d, const uint32_t* s, uint32_t n) {
                           pix_blend_fade_c(d, s, n, factor);
                       },
                       pix_entry<&PixKernels::blend_fade>});
    }
    for (uint32_t subtrahend : {0u, 0x01010101u, 0x80402010u, 0x00FF00FFu, 0xFF000000u}) {
        char name[32];
        snprintf(name, sizeof name, "blend_sub_%08X", subtrahend);
        all.push_back({name,
                       [subtrahend](uint32_t* d, const uint32_t* s, uint32_t n) {
                           pix_blend_sub(d, s, n, subtrahend);
                       },
                       [subtrahend](uint32_t* d, const uint32_t* s, uint32_t n) {
                           pix_blend_sub_c(d, s, n, subtrahend);
                       },
                       pix_entry<&PixKernels::blend_sub>});
    }
    return all;
}

// Every count past two 128-byte read-ahead blocks of the MMX kernels (32
// pixels each) and two of the AVX2 copy's groups (32 pixels), then a few
// long rows.
std::vector<uint32_t> operation_counts() {
    std::vector<uint32_t> all;
    for (uint32_t count = 0; count <= 70; ++count) {
        all.push_back(count);
    }
    for (uint32_t count : {127u, 128u, 129u, 320u, 321u, 1001u}) {
        all.push_back(count);
    }
    return all;
}

void PrintTo(const Operation& operation, std::ostream* out) {
    *out << operation.name;
}

using PixelOperationTest = KernelCaseTest<Operation>;
// The comparisons with the plain rows, from the first level above plain.
using PixelOperationVsPlain = KernelCaseTest<Operation>;

// The opacities of the sources the comparisons use: random bytes (0 and
// 255 a quarter of the time each), 255 throughout, or runs of 255, of 0 and
// of random bytes in turn, of lengths that begin and end at every place in
// a group, a pair of groups and four groups.
enum class Opacities { RANDOM, OPAQUE, RUNS };

uint8_t run_opacity(size_t pixel, uint8_t random) {
    static const size_t LENGTHS[] = {1, 2, 3, 5, 8, 13, 16, 17, 33, 64};
    size_t start = 0;
    for (size_t run = 0;; ++run) {
        start += LENGTHS[run % std::size(LENGTHS)];
        if (pixel < start) {
            return run % 3 == 0 ? 255 : (run % 3 == 1 ? 0 : random);
        }
    }
}

GuardedRow source_row(size_t bytes, size_t offset, uint32_t seed, Opacities opacities) {
    switch (opacities) {
        case Opacities::OPAQUE:
            return GuardedRow::source_with_opacities(bytes, offset, seed,
                                                     [](size_t, uint8_t) { return uint8_t{255}; });
        case Opacities::RUNS:
            return GuardedRow::source_with_opacities(bytes, offset, seed, run_opacity);
        case Opacities::RANDOM:
            break;
    }
    return GuardedRow::source(bytes, offset, seed);
}

// The operation and its plain row over the same rows, at every layout of
// these lengths.
void expect_matches_plain_row(const Operation& operation, const std::vector<uint32_t>& lengths,
                              Opacities opacities) {
    for_each_row_layout(lengths, [&](uint32_t count, size_t source_offset,
                                     size_t destination_offset, uint32_t seed) {
        const size_t bytes = 4 * static_cast<size_t>(count);
        GuardedRow source = source_row(bytes, source_offset, seed, opacities);
        GuardedRow result(bytes, destination_offset, seed + 1000003);
        GuardedRow expected(bytes, destination_offset, seed + 1000003);
        operation.run(result.pixels(), source.pixels(), count);
        operation.plain_row(expected.pixels(), source.pixels(), count);
        ASSERT_TRUE(same_bytes(result.data(), expected.data(), bytes, 4));
        ASSERT_TRUE(result.guards_intact());
        ASSERT_TRUE(source.unchanged());
    });
}

TEST_P(PixelOperationVsPlain, MatchesPlainRowAtEveryLengthAndAlignment) {
    expect_matches_plain_row(kernel_case(), operation_counts(), Opacities::RANDOM);
}

// Opaque sources, and runs of opaque and transparent pixels among others,
// which random bytes give a whole group or more of only now and then, and
// which the blends and the overlay take by ways of their own: lengths
// around every group size, and long rows.
TEST_P(PixelOperationVsPlain, MatchesPlainRowOverOpaqueAndTransparentRuns) {
    const std::vector<uint32_t> lengths = {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 320, 1001};
    expect_matches_plain_row(kernel_case(), lengths, Opacities::OPAQUE);
    expect_matches_plain_row(kernel_case(), lengths, Opacities::RUNS);
}

// A destination at or below an overlapping source gives what two separate
// rows give; nothing outside the destination row changes.
TEST_P(PixelOperationTest, DestinationAtOrBelowOverlappingSourceActsAsSeparateRows) {
    const Operation& operation = kernel_case();
    for (size_t shift : {0, 1, 3, 4, 5, 8, 13}) {
        for (uint32_t count : {1u, 2u, 3u, 7u, 33u, 70u}) {
            SCOPED_TRACE(::testing::Message()
                         << "source " << shift << " bytes above the destination, count " << count);
            const size_t bytes = 4 * static_cast<size_t>(count);
            GuardedRow shared(bytes + shift, 0, static_cast<uint32_t>(shift * 100 + count));
            std::vector<uint8_t> source(shared.data() + shift, shared.data() + shift + bytes);
            // The whole span as it was, with the destination row replaced by
            // the result from separate rows.
            std::vector<uint8_t> expected(shared.data(), shared.data() + bytes + shift);
            operation.run(reinterpret_cast<uint32_t*>(expected.data()),
                          reinterpret_cast<const uint32_t*>(source.data()), count);
            operation.run(shared.pixels(), reinterpret_cast<const uint32_t*>(shared.data() + shift),
                          count);
            ASSERT_TRUE(same_bytes(shared.data(), expected.data(), bytes + shift, 4));
            ASSERT_TRUE(shared.guards_intact());
        }
    }
}

TEST_P(PixelOperationTest, EmptyRowReadsAndWritesNothing) {
    kernel_case().run(nullptr, nullptr, 0);
}

// Extended-precision arithmetic still works after a call: the MMX state
// was cleared.
TEST_P(PixelOperationTest, LeavesFloatingPointUsable) {
    GuardedRow source(4 * 37, 0, 1);
    GuardedRow destination(4 * 37, 0, 2);
    kernel_case().run(destination.pixels(), source.pixels(), 37);
    EXPECT_EQ(x87_result(), X87_EXPECTED);
}

INSTANTIATE_TEST_SUITE_P(Levels, PixelOperationTest,
                         ::testing::Combine(::testing::ValuesIn(kernel_levels()),
                                            ::testing::ValuesIn(operations())),
                         kernel_case_name<Operation>);
INSTANTIATE_TEST_SUITE_P(Levels, PixelOperationVsPlain,
                         ::testing::Combine(::testing::ValuesIn(kernel_levels_above_plain()),
                                            ::testing::ValuesIn(operations())),
                         kernel_case_name<Operation>);
// Under FLAREWAKE_CPU=plain no level is above plain.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PixelOperationVsPlain);

using PixelOperationExact = KernelLevelTest;
using PixOverlay = KernelLevelTest;
using PixOverlayDeathTest = KernelLevelTest;
using PixBlendVariants = KernelLevelTest;

struct Exact {
    const char* what;
    RowOp run;
    KernelEntry entry;
    uint32_t destination;
    uint32_t source;
    uint32_t expected;
};

RowOp fade(uint32_t factor) {
    return
        [factor](uint32_t* d, const uint32_t* s, uint32_t n) { pix_blend_fade(d, s, n, factor); };
}

RowOp subtract(uint32_t subtrahend) {
    return [subtrahend](uint32_t* d, const uint32_t* s, uint32_t n) {
        pix_blend_sub(d, s, n, subtrahend);
    };
}

// Rows of 45 equal pixels, so that every kernel's groups (32, 8 and 4
// pixels for the AVX2 copy, 8 for the other AVX2 kernels, 16 and 4 for the
// SSE2 copy, 4 for the other SSE2 kernels, pairs for MMX) and the pixels
// left over, the odd last one included, give the expected result.
TEST_P(PixelOperationExact, ChosenPixelsGiveTheirResults) {
    const uint32_t WHITE = 0xFFFFFFFF;
    const Exact cases[] = {
        {"copy", pix_copy, pix_entry<&PixKernels::copy>, 0x00000000, 0x12345678, 0x12345678},
        {"255 x 255 gives 254, top byte too", pix_multiply, pix_entry<&PixKernels::multiply>, WHITE,
         WHITE, 0xFEFEFEFE},
        {"anything x 0", pix_multiply, pix_entry<&PixKernels::multiply>, 0x12345678, 0x00000000,
         0x00000000},
        {"0 x anything", pix_multiply, pix_entry<&PixKernels::multiply>, 0x00000000, 0x12345678,
         0x00000000},
        {"128 x 255", pix_multiply, pix_entry<&PixKernels::multiply>, WHITE, 0x80808080,
         0x7F7F7F7F},
        {"opacity 0", pix_blend, pix_entry<&PixKernels::blend>, 0xAB123456, 0x00FFFFFF, 0xAB123456},
        {"white over black", pix_blend, pix_entry<&PixKernels::blend>, 0x00000000, WHITE,
         0xFDFDFDFD},
        {"black over white", pix_blend, pix_entry<&PixKernels::blend>, 0x00FFFFFF, 0xFF000000,
         0xFD000000},
        {"0 over 1 clamps", pix_blend, pix_entry<&PixKernels::blend>, 0x00010101, 0xFF000000,
         0xFD000000},
        {"shifts round down", pix_blend, pix_entry<&PixKernels::blend>, 0x00010101, 0x80000000,
         0x40000000},
        {"source equal to destination", pix_blend, pix_entry<&PixKernels::blend>, 0x80123456,
         0x80123456, 0x80123456},
        {"factor 256", fade(256), pix_entry<&PixKernels::blend_fade>, 0x00000000, WHITE,
         0xFDFDFDFD},
        {"factor 0", fade(0), pix_entry<&PixKernels::blend_fade>, 0x00123456, WHITE, 0x00123456},
        {"factor 128", fade(128), pix_entry<&PixKernels::blend_fade>, 0x00000000, WHITE,
         0x7E7E7E7E},
        {"factor 258 wraps", fade(258), pix_entry<&PixKernels::blend_fade>, 0x00123456, WHITE,
         0x00123456},
        {"factor upper half ignored", fade(0x10100), pix_entry<&PixKernels::blend_fade>, 0x00000000,
         WHITE, 0xFDFDFDFD},
        {"subtrahend 0", subtract(0), pix_entry<&PixKernels::blend_sub>, 0x00000000, WHITE,
         0xFDFDFDFD},
        {"subtrahend top byte 255", subtract(0xFF000000), pix_entry<&PixKernels::blend_sub>,
         0x00123456, WHITE, 0x00123456},
        {"subtrahend 1 each", subtract(0x01010101), pix_entry<&PixKernels::blend_sub>, 0x00000000,
         WHITE, 0xFCFCFCFC},
        {"channel below its subtrahend", subtract(0x00200000), pix_entry<&PixKernels::blend_sub>,
         0x00FFFFFF, 0xFF10FFFF, 0xFD00FFFF},
    };
    for (const Exact& exact : cases) {
        if (kernel_tested_below(GetParam(), exact.entry)) {
            continue;
        }
        SCOPED_TRACE(exact.what);
        std::vector<uint32_t> destination(45, exact.destination);
        const std::vector<uint32_t> source(45, exact.source);
        exact.run(destination.data(), source.data(), 45);
        for (uint32_t pixel : destination) {
            ASSERT_EQ(pixel, exact.expected) << std::hex << "0x" << pixel;
        }
    }
}

// Pairs of opaque pixels are copied, not blended; the same pixel beside a
// less opaque one, or left over at the end, is blended.  The row repeats
// its eight pixels so that they fall in the groups of every kernel.
TEST_P(PixOverlay, OpaquePairsAreCopiedAndTheRestBlended) {
    if (kernel_tested_below(GetParam(), pix_entry<&PixKernels::overlay>)) {
        GTEST_SKIP() << KERNEL_TESTED_BELOW;
    }
    const uint32_t WHITE = 0xFFFFFFFF;
    const std::vector<uint32_t> eight_source = {WHITE,      WHITE, 0xFEFFFFFF, WHITE,
                                                0x00FFFFFF, WHITE, WHITE,      WHITE};
    const std::vector<uint32_t> eight_expected = {WHITE,      WHITE,      0xFCFCFCFC, 0xFDFDFDFD,
                                                  0x00000000, 0xFDFDFDFD, WHITE,      WHITE};
    std::vector<uint32_t> source;
    std::vector<uint32_t> expected;
    for (int32_t copy = 0; copy < 3; ++copy) {
        source.insert(source.end(), eight_source.begin(), eight_source.end());
        expected.insert(expected.end(), eight_expected.begin(), eight_expected.end());
    }
    // 23 pixels: the last, opaque beside nothing, is blended.
    source.pop_back();
    expected.pop_back();
    expected.back() = 0xFDFDFDFD;
    std::vector<uint32_t> destination(source.size(), 0);
    pix_overlay(destination.data(), source.data(), static_cast<uint32_t>(source.size()));
    EXPECT_EQ(destination, expected);
}

// Fully transparent pairs are not written at all: a read-only destination
// survives them.
TEST_P(PixOverlayDeathTest, TransparentPairsLeaveTheDestinationUnwritten) {
    if (kernel_tested_below(GetParam(), pix_entry<&PixKernels::overlay>)) {
        GTEST_SKIP() << KERNEL_TESTED_BELOW;
    }
    const size_t page = pages_size();
    void* memory = pages_map(page);
    ASSERT_NE(memory, nullptr);
    uint32_t* destination = static_cast<uint32_t*>(memory);
    for (uint32_t i = 0; i < 64; ++i) {
        destination[i] = 0x01020304 * i;
    }
    ASSERT_TRUE(pages_make_read_only(memory, page));
    std::vector<uint32_t> source(64);
    for (uint32_t i = 0; i < 64; ++i) {
        source[i] = 0x00FFFFFF - i * 0x030507;
    }
    EXPECT_EXIT(
        {
            pix_overlay(destination, source.data(), 64);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    pages_unmap(memory, page);
}

// A transparent pair among pairs that are written is not written either:
// its destination lies on a read-only page, the others' on the page before.
TEST_P(PixOverlayDeathTest, TransparentPairBesideWrittenPairsIsLeftUnwritten) {
    if (kernel_tested_below(GetParam(), pix_entry<&PixKernels::overlay>)) {
        GTEST_SKIP() << KERNEL_TESTED_BELOW;
    }
    const size_t page = pages_size();
    void* memory = pages_map(2 * page);
    ASSERT_NE(memory, nullptr);
    // Six pixels before the read-only page, ten on it.
    uint32_t* destination = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(memory) + page) - 6;
    for (uint32_t i = 0; i < 16; ++i) {
        destination[i] = 0;
    }
    ASSERT_TRUE(pages_make_read_only(static_cast<uint8_t*>(memory) + page, page));
    const uint32_t WHITE = 0xFFFFFFFF;
    const uint32_t CLEAR = 0x00FFFFFF;
    std::vector<uint32_t> source = {WHITE, WHITE, 0xFEFFFFFF, WHITE, CLEAR, 0x80FFFFFF};
    source.resize(16, CLEAR);
    const std::vector<uint32_t> written = {WHITE,      WHITE,      0xFCFCFCFC,
                                           0xFDFDFDFD, 0x00000000, 0x407F7F7F};
    EXPECT_EXIT(
        {
            pix_overlay(destination, source.data(), 16);
            std::exit(std::vector<uint32_t>(destination, destination + 6) == written ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    pages_unmap(memory, 2 * page);
}

// Factor 256 and 257 leave every opacity as it is and subtrahend 0 leaves
// every source pixel as it is: those are plain blends, on any row.
TEST_P(PixBlendVariants, NeutralOperandsGiveThePlainBlend) {
    if (kernel_tested_below(GetParam(), pix_entry<&PixKernels::blend>) &&
        kernel_tested_below(GetParam(), pix_entry<&PixKernels::blend_fade>) &&
        kernel_tested_below(GetParam(), pix_entry<&PixKernels::blend_sub>)) {
        GTEST_SKIP() << KERNEL_TESTED_BELOW;
    }
    const RowOp variants[] = {fade(256), fade(257), subtract(0)};
    for (const RowOp& variant : variants) {
        for (uint32_t count = 0; count <= 70; ++count) {
            SCOPED_TRACE(::testing::Message() << "count " << count);
            GuardedRow source = GuardedRow::source(4 * count, 0, count);
            GuardedRow varied(4 * count, 0, count + 500);
            GuardedRow blended(4 * count, 0, count + 500);
            variant(varied.pixels(), source.pixels(), count);
            pix_blend(blended.pixels(), source.pixels(), count);
            ASSERT_TRUE(same_bytes(varied.data(), blended.data(), 4 * count, 4));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, PixelOperationExact, ::testing::ValuesIn(kernel_levels()),
                         kernel_level_name);
INSTANTIATE_TEST_SUITE_P(Levels, PixOverlay, ::testing::ValuesIn(kernel_levels()),
                         kernel_level_name);
INSTANTIATE_TEST_SUITE_P(Levels, PixOverlayDeathTest, ::testing::ValuesIn(kernel_levels()),
                         kernel_level_name);
INSTANTIATE_TEST_SUITE_P(Levels, PixBlendVariants, ::testing::ValuesIn(kernel_levels()),
                         kernel_level_name);

}  // namespace
