// The ingestion rows at every level of processor features against the
// plain row.
#include "effect/ingest_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/kernels/kernel_levels.h"

namespace {

// One row's buffers with room on both sides, so that a kernel reading or
// writing past its pixels shows, and an offset that puts them at any
// alignment.
struct RowBuffers {
    static constexpr int32_t ROOM = 32;
    explicit RowBuffers(int32_t count)
        : frame(count + 2 * ROOM),
          fast(3, std::vector<uint8_t>(count + 2 * ROOM)),
          slow(3, std::vector<uint8_t>(count + 2 * ROOM)),
          picture(count + 2 * ROOM) {}

    void fill(std::mt19937& random) {
        for (uint32_t& p : frame) {
            p = random();  // the top byte too: it must be ignored
        }
        for (auto& plane : fast) {
            for (uint8_t& v : plane) {
                v = static_cast<uint8_t>(random());
            }
        }
        for (auto& plane : slow) {
            for (uint8_t& v : plane) {
                v = static_cast<uint8_t>(random());
            }
        }
        for (uint32_t& p : picture) {
            p = random();
        }
    }
    IngestRow row(int32_t offset) {
        return {fast[0].data() + offset, fast[1].data() + offset, fast[2].data() + offset,
                slow[0].data() + offset, slow[1].data() + offset, slow[2].data() + offset,
                picture.data() + offset};
    }
    bool operator==(const RowBuffers&) const = default;

    std::vector<uint32_t> frame;
    std::vector<std::vector<uint8_t>> fast;
    std::vector<std::vector<uint8_t>> slow;
    std::vector<uint32_t> picture;
};

using IngestRowsTest = KernelLevelTest;
// The comparison with the plain row, from the first level above plain.
using IngestRowsVsPlain = KernelLevelTest;

uintptr_t ingest_entry() {
    return kernel_address(ingest_row_kernel);
}

// Every length from 0 past two groups of the widest kernel, at every
// offset of the frame and of the averages within a group.
TEST_P(IngestRowsVsPlain, KernelsMatchThePlainRow) {
    if (kernel_tested_below(GetParam(), ingest_entry)) {
        GTEST_SKIP() << KERNEL_TESTED_BELOW;
    }
    std::mt19937 random(17);
    for (int32_t count = 0; count <= 72; ++count) {
        for (int32_t frame_offset = 0; frame_offset < 8; frame_offset += 3) {
            for (int32_t offset = 0; offset < 8; ++offset) {
                SCOPED_TRACE(testing::Message()
                             << count << " pixels, offsets " << frame_offset << ", " << offset);
                RowBuffers want(count);
                want.fill(random);
                RowBuffers got = want;
                const uint32_t want_or =
                    ingest_row_c(want.frame.data() + RowBuffers::ROOM + frame_offset,
                                 want.row(RowBuffers::ROOM + offset), count);
                const uint32_t got_or =
                    ingest_row(got.frame.data() + RowBuffers::ROOM + frame_offset,
                               got.row(RowBuffers::ROOM + offset), count);
                ASSERT_TRUE(got == want);
                ASSERT_EQ(got_or, want_or);
                uint32_t written = 0;
                for (int32_t x = 0; x < count; ++x) {
                    written |= want.picture[RowBuffers::ROOM + offset + x];
                }
                ASSERT_EQ(want_or, written);
            }
        }
    }
}

// A steady white pixel from black: fast 63, 111, ..., 252 and slow 12, 23,
// ..., 235, in every kernel and at every place in a row.
TEST_P(IngestRowsTest, KernelsFollowSteadyWhite) {
    if (kernel_tested_below(GetParam(), ingest_entry)) {
        GTEST_SKIP() << KERNEL_TESTED_BELOW;
    }
    const int32_t fast_up[] = {63,  111, 147, 174, 194, 209, 220, 228, 234,
                               239, 243, 246, 248, 249, 250, 251, 252};
    constexpr int32_t COUNT = 75;
    RowBuffers buffers(COUNT);
    std::fill(buffers.frame.begin(), buffers.frame.end(), 0xFFFFFFFF);
    for (int32_t pass = 0; pass < 200; ++pass) {
        ingest_row(buffers.frame.data(), buffers.row(0), COUNT);
        for (int32_t x = 0; x < COUNT; ++x) {
            const int32_t want = pass < 17 ? fast_up[pass] : 252;
            ASSERT_EQ(buffers.fast[1][x], want) << "pass " << pass << ", pixel " << x;
            ASSERT_EQ(buffers.picture[x], static_cast<uint32_t>(want * 0x010101));
        }
    }
    for (int32_t x = 0; x < COUNT; ++x) {
        EXPECT_EQ(buffers.slow[0][x], 235);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, IngestRowsTest, ::testing::ValuesIn(kernel_levels()),
                         kernel_level_name);
INSTANTIATE_TEST_SUITE_P(Levels, IngestRowsVsPlain,
                         ::testing::ValuesIn(kernel_levels_above_plain()), kernel_level_name);
// Under FLAREWAKE_CPU=plain no level is above plain.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(IngestRowsVsPlain);

}  // namespace
