// The converters and the block copy at every level of processor features:
// each entry point against its plain row over random rows of many lengths
// and misalignments, and the exact bytes of chosen pixels in every screen
// format.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/convert.h"
#include "display/convert_rows.h"
#include "tests/kernels/kernel_levels.h"
#include "tests/kernels/row_buffers.h"

namespace {

// The table entry of a converter or of the block copy.
template <auto member>
uintptr_t convert_entry() {
    return kernel_address(convert_kernels.*member);
}

struct Converter {
    const char* name;
    ConvertFn run;
    ConvertFn plain_row;
    int32_t bytes_per_pixel;
    KernelEntry entry;
};

// The entry points, which run the kernel of the level under test.
const Converter CONVERTERS[] = {
    {"xrgb32", convert_xrgb32, convert_xrgb32_c, 4, convert_entry<&ConvertKernels::xrgb32>},
    {"xbgr32", convert_xbgr32, convert_xbgr32_c, 4, convert_entry<&ConvertKernels::xbgr32>},
    {"rgb24", convert_rgb24, convert_rgb24_c, 3, convert_entry<&ConvertKernels::rgb24>},
    {"bgr24", convert_bgr24, convert_bgr24_c, 3, convert_entry<&ConvertKernels::bgr24>},
    {"rgb565", convert_rgb565, convert_rgb565_c, 2, convert_entry<&ConvertKernels::rgb565>},
    {"bgr565", convert_bgr565, convert_bgr565_c, 2, convert_entry<&ConvertKernels::bgr565>},
    {"rgb555", convert_rgb555, convert_rgb555_c, 2, convert_entry<&ConvertKernels::rgb555>},
    {"bgr555", convert_bgr555, convert_bgr555_c, 2, convert_entry<&ConvertKernels::bgr555>},
};

// Every count past two of the largest group (32 pixels, the four registers
// of the AVX2 kernels; 16 for the 64-byte block of the MMX copy), a few
// long rows, and the counts around the one from which the 32-bit copy
// kernels hand a whole picture to memcpy.
std::vector<int32_t> conversion_counts() {
    std::vector<int32_t> all;
    for (int32_t count = 0; count <= 70; ++count) {
        all.push_back(count);
    }
    for (int32_t count : {127, 128, 129, 320, 321, 1001, CONVERT_LONG_COPY - 1, CONVERT_LONG_COPY,
                          CONVERT_LONG_COPY + 7}) {
        all.push_back(count);
    }
    return all;
}

void PrintTo(const Converter& converter, std::ostream* out) {
    *out << converter.name;
}

using ConverterTest = KernelCaseTest<Converter>;
// The comparisons with the plain rows, from the first level above plain.
using ConverterVsPlain = KernelCaseTest<Converter>;

// The converter against its plain row, byte for byte.  The two destinations
// start from different bytes, so a converter that reads its destination
// shows up too.
TEST_P(ConverterVsPlain, MatchesPlainRowAtEveryLengthAndAlignment) {
    const Converter& converter = kernel_case();
    for_each_row_layout(conversion_counts(), [&](int32_t count, size_t source_offset,
                                                 size_t destination_offset, uint32_t seed) {
        const size_t bytes = static_cast<size_t>(count * converter.bytes_per_pixel);
        GuardedRow source = GuardedRow::source(4 * static_cast<size_t>(count), source_offset, seed);
        GuardedRow converted(bytes, destination_offset, seed + 1000003);
        GuardedRow expected(bytes, destination_offset, seed + 2000003);
        converter.run(converted.data(), source.pixels(), count);
        converter.plain_row(expected.data(), source.pixels(), count);
        ASSERT_TRUE(
            same_bytes(converted.data(), expected.data(), bytes, converter.bytes_per_pixel));
        ASSERT_TRUE(converted.guards_intact());
        ASSERT_TRUE(source.unchanged());
    });
}

// An empty row touches neither side.
TEST_P(ConverterTest, EmptyRowReadsAndWritesNothing) {
    kernel_case().run(nullptr, nullptr, 0);
}

// Extended-precision arithmetic still works after a call: the MMX state
// was cleared.
TEST_P(ConverterTest, LeavesFloatingPointUsable) {
    GuardedRow source(4 * 37, 0, 1);
    GuardedRow converted(37 * 4, 0, 2);
    kernel_case().run(converted.data(), source.pixels(), 37);
    EXPECT_EQ(x87_result(), X87_EXPECTED);
}

INSTANTIATE_TEST_SUITE_P(Levels, ConverterTest,
                         ::testing::Combine(::testing::ValuesIn(kernel_levels()),
                                            ::testing::ValuesIn(CONVERTERS)),
                         kernel_case_name<Converter>);
INSTANTIATE_TEST_SUITE_P(Levels, ConverterVsPlain,
                         ::testing::Combine(::testing::ValuesIn(kernel_levels_above_plain()),
                                            ::testing::ValuesIn(CONVERTERS)),
                         kernel_case_name<Converter>);
// Under FLAREWAKE_CPU=plain no level is above plain.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ConverterVsPlain);

// A picture converted into a screen whose rows follow one another (one
// call) and into one with a gap after each row (a call per row): the rows
// hold the plain row's bytes, and the gaps and the bytes around the screen
// are left as they were.
TEST_P(ConverterVsPlain, PictureIntoScreensWithAndWithoutGapsBetweenRows) {
    const Converter& converter = kernel_case();
    const int32_t width = 37;
    const int32_t height = 5;
    const int32_t row_bytes = width * converter.bytes_per_pixel;
    for (int32_t gap : {0, 3, 64}) {
        SCOPED_TRACE(::testing::Message() << "gap " << gap);
        const int32_t pitch = row_bytes + gap;
        const size_t bytes = static_cast<size_t>(pitch * height);
        GuardedRow source = GuardedRow::source(4 * width * height, 0, 7);
        GuardedRow converted(bytes, 0, 8);
        GuardedRow expected(bytes, 0, 8);
        convert_picture(converter.run, converted.data(), pitch, source.pixels(), width, height,
                        converter.bytes_per_pixel);
        for (int32_t row = 0; row < height; ++row) {
            converter.plain_row(expected.data() + row * pitch, source.pixels() + row * width,
                                width);
        }
        ASSERT_TRUE(same_bytes(converted.data(), expected.data(), bytes, 1));
        ASSERT_TRUE(converted.guards_intact());
    }
}

std::vector<uint8_t> word16(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

struct ExactPixel {
    ConvertFn convert;
    uint32_t pixel;
    std::vector<uint8_t> bytes;
};

using ConvertExact = KernelLevelTest;

// The table entry behind an entry point.
KernelEntry entry_of(ConvertFn entry_point) {
    for (const Converter& converter : CONVERTERS) {
        if (converter.run == entry_point) {
            return converter.entry;
        }
    }
    ADD_FAILURE() << "an entry point not among the converters";
    return CONVERTERS[0].entry;
}

// A row of one pixel repeated gives these bytes at every position, in the
// groups of every width and in the remainder alike.
TEST_P(ConvertExact, ChosenPixelsGiveTheirBytesInEveryFormat) {
    const std::vector<ExactPixel> cases = {
        {convert_xrgb32, 0x00123456, {0x56, 0x34, 0x12, 0x00}},
        {convert_xbgr32, 0x00123456, {0x12, 0x34, 0x56, 0x00}},
        {convert_rgb24, 0x00123456, {0x56, 0x34, 0x12}},
        {convert_bgr24, 0x00123456, {0x12, 0x34, 0x56}},
        {convert_rgb565, 0x00123456, word16(0x11AA)},
        {convert_bgr565, 0x00123456, word16(0x51A2)},
        {convert_rgb555, 0x00123456, word16(0x08CA)},
        {convert_bgr555, 0x00123456, word16(0x28C2)},
        // White, mid grey and pure red in the 16-bit formats.
        {convert_rgb565, 0x00FFFFFF, word16(0xFFFF)},
        {convert_bgr565, 0x00FFFFFF, word16(0xFFFF)},
        {convert_rgb555, 0x00FFFFFF, word16(0x7FFF)},
        {convert_bgr555, 0x00FFFFFF, word16(0x7FFF)},
        {convert_rgb565, 0x00808080, word16(0x8410)},
        {convert_bgr565, 0x00808080, word16(0x8410)},
        {convert_rgb555, 0x00808080, word16(0x4210)},
        {convert_bgr555, 0x00808080, word16(0x4210)},
        {convert_rgb565, 0x00FF0000, word16(0xF800)},
        {convert_bgr565, 0x00FF0000, word16(0x001F)},
        {convert_rgb555, 0x00FF0000, word16(0x7C00)},
        {convert_bgr555, 0x00FF0000, word16(0x001F)},
        // The top byte is carried by the plain 32-bit copy and dropped by
        // every other format.
        {convert_xrgb32, 0xFF000000, {0x00, 0x00, 0x00, 0xFF}},
        {convert_xbgr32, 0xFF000000, {0x00, 0x00, 0x00, 0x00}},
        {convert_rgb24, 0xFF000000, {0x00, 0x00, 0x00}},
        {convert_bgr24, 0xFF000000, {0x00, 0x00, 0x00}},
        {convert_rgb565, 0xFF000000, word16(0)},
        {convert_bgr565, 0xFF000000, word16(0)},
        {convert_rgb555, 0xFF000000, word16(0)},
        {convert_bgr555, 0xFF000000, word16(0)},
    };
    int32_t tested = 0;
    for (const ExactPixel& exact : cases) {
        if (kernel_tested_below(GetParam(), entry_of(exact.convert))) {
            continue;
        }
        ++tested;
        for (int32_t count : {1, 3, 5, 7, 9, 15, 17, 31, 33, 65, CONVERT_LONG_COPY + 1}) {
            SCOPED_TRACE(::testing::Message()
                         << "pixel 0x" << std::hex << exact.pixel << std::dec << ", "
                         << exact.bytes.size() << " bytes, count " << count);
            const std::vector<uint32_t> row(static_cast<size_t>(count), exact.pixel);
            std::vector<uint8_t> converted(exact.bytes.size() * static_cast<size_t>(count), 0xEE);
            exact.convert(converted.data(), row.data(), count);
            for (int32_t i = 0; i < count; ++i) {
                const std::vector<uint8_t> pixel(converted.begin() + i * exact.bytes.size(),
                                                 converted.begin() + (i + 1) * exact.bytes.size());
                ASSERT_EQ(pixel, exact.bytes) << "pixel " << i;
            }
        }
    }
    if (tested == 0) {
        GTEST_SKIP() << KERNEL_TESTED_BELOW;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ConvertExact, ::testing::ValuesIn(kernel_levels()),
                         kernel_level_name);

struct Selection {
    uint32_t bits_per_pixel;
    uint32_t red_mask;
    uint32_t green_mask;
    uint32_t blue_mask;
    ConvertFn expected;
};

TEST(ConvertSelect, PicksTheConverterOfExactlyMatchingFormats) {
    const Selection selections[] = {
        {32, 0x00FF0000, 0x0000FF00, 0x000000FF, convert_xrgb32},
        {32, 0x000000FF, 0x0000FF00, 0x00FF0000, convert_xbgr32},
        {24, 0x00FF0000, 0x0000FF00, 0x000000FF, convert_rgb24},
        {24, 0x000000FF, 0x0000FF00, 0x00FF0000, convert_bgr24},
        {16, 0xF800, 0x07E0, 0x001F, convert_rgb565},
        {16, 0x001F, 0x07E0, 0xF800, convert_bgr565},
        {16, 0x7C00, 0x03E0, 0x001F, convert_rgb555},
        {16, 0x001F, 0x03E0, 0x7C00, convert_bgr555},
        // Masks of the right shape under the wrong bit count, and other
        // formats of a supported bit count.
        {15, 0x7C00, 0x03E0, 0x001F, nullptr},
        {16, 0x0F00, 0x00F0, 0x000F, nullptr},
        {24, 0xF800, 0x07E0, 0x001F, nullptr},
        {32, 0xF800, 0x07E0, 0x001F, nullptr},
        {32, 0xFF000000, 0x00FF0000, 0x0000FF00, nullptr},
        {8, 0, 0, 0, nullptr},
    };
    for (const Selection& selection : selections) {
        EXPECT_EQ(convert_select(selection.bits_per_pixel, selection.red_mask, selection.green_mask,
                                 selection.blue_mask),
                  selection.expected)
            << selection.bits_per_pixel << " bits, red mask 0x" << std::hex << selection.red_mask;
    }
}

using StreamCopy = KernelLevelTest;

// Every byte count through two 64-byte blocks and past, then long rows: the
// destination holds the source's bytes and nothing around it changed.
TEST_P(StreamCopy, CopiesEveryByteAtEveryLengthAndAlignment) {
    if (kernel_tested_below(GetParam(), convert_entry<&ConvertKernels::stream_copy>)) {
        GTEST_SKIP() << KERNEL_TESTED_BELOW;
    }
    std::vector<uint32_t> byte_counts;
    for (uint32_t bytes = 0; bytes <= 140; ++bytes) {
        byte_counts.push_back(bytes);
    }
    for (uint32_t bytes : {255u, 256u, 1280u, 4097u}) {
        byte_counts.push_back(bytes);
    }
    for_each_row_layout(byte_counts, [](uint32_t bytes, size_t source_offset,
                                        size_t destination_offset, uint32_t seed) {
        GuardedRow source = GuardedRow::source(bytes, source_offset, seed);
        GuardedRow copied(bytes, destination_offset, seed + 1000003);
        stream_copy(copied.data(), source.data(), bytes);
        ASSERT_TRUE(same_bytes(copied.data(), source.data(), bytes, 1));
        ASSERT_TRUE(copied.guards_intact());
        ASSERT_TRUE(source.unchanged());
    });
}

TEST_P(StreamCopy, EmptyCopyReadsAndWritesNothingAndLeavesFloatingPointUsable) {
    if (kernel_tested_below(GetParam(), convert_entry<&ConvertKernels::stream_copy>)) {
        GTEST_SKIP() << KERNEL_TESTED_BELOW;
    }
    stream_copy(nullptr, nullptr, 0);
    GuardedRow source(200, 0, 1);
    GuardedRow copied(200, 0, 2);
    stream_copy(copied.data(), source.data(), 200);
    EXPECT_EQ(x87_result(), X87_EXPECTED);
}

INSTANTIATE_TEST_SUITE_P(Levels, StreamCopy, ::testing::ValuesIn(kernel_levels()),
                         kernel_level_name);

}  // namespace
