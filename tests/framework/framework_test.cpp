#include "framework/framework.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/fake/fake.h"

namespace {

class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        for (int32_t index = 0; index < SLOT_COUNT; ++index) {
            slot_free(index);
            slot_table[index] = ImageSlot{};
        }
        timer_base = 0;
    }
    void TearDown() override {
        for (int32_t index = 0; index < SLOT_COUNT; ++index) {
            slot_free(index);
        }
    }
};

TEST_F(FrameworkTest, SlotNeverCreatedIsEmptyWithSizeZero) {
    EXPECT_EQ(slot_is_empty(7), 1);
    EXPECT_EQ(slot_table[7].width, 0);
    EXPECT_EQ(slot_table[7].height, 0);
    slot_free(7);  // freeing an empty slot does nothing
    EXPECT_EQ(slot_is_empty(7), 1);
}

TEST_F(FrameworkTest, CreateAllocatesAWritableBlockAndFreeKeepsTheSize) {
    slot_create(3, 320, 240);
    ASSERT_EQ(slot_is_empty(3), 0);
    slot_table[3].pixels[320 * 240 - 1] = 0x00FFFFFF;  // the whole block is there
    slot_free(3);
    EXPECT_EQ(slot_is_empty(3), 1);
    EXPECT_EQ(slot_table[3].width, 320);
    EXPECT_EQ(slot_table[3].height, 240);
}

// Recreating a used slot releases the old block (LeakSanitizer in the
// sanitizer build reports it otherwise) and records the new size.
TEST_F(FrameworkTest, CreateOnAUsedSlotReplacesTheBlock) {
    slot_create(5, 16, 16);
    slot_create(5, 16, 16);
    slot_create(5, 64, 8);
    ASSERT_EQ(slot_is_empty(5), 0);
    EXPECT_EQ(slot_table[5].width, 64);
    EXPECT_EQ(slot_table[5].height, 8);
    slot_table[5].pixels[64 * 8 - 1] = 1;
}

// A slot's pixels are given only to a caller that names its size, both
// sides of it; any other size, or an empty slot, gives null.
TEST_F(FrameworkTest, PixelsAreGivenOnlyForTheSlotsOwnSize) {
    slot_create(6, 64, 8);
    ASSERT_EQ(slot_is_empty(6), 0);
    EXPECT_EQ(slot_pixels(6, 64, 8), slot_table[6].pixels);
    const struct {
        int32_t width, height;
    } other_sizes[] = {{64, 9}, {64, 7}, {63, 8}, {65, 8}, {8, 64}, {32, 16}, {0, 0}};
    for (const auto& size : other_sizes) {
        EXPECT_EQ(slot_pixels(6, size.width, size.height), nullptr)
            << size.width << " x " << size.height;
    }
    slot_free(6);
    EXPECT_EQ(slot_pixels(6, 64, 8), nullptr);
}

// Sizes whose byte count does not fit in 32 bits.  Each would wrap in 32-bit
// arithmetic to a small block that the image then overruns; they must fail
// as an allocation fails, with the requested size recorded.
TEST_F(FrameworkTest, SizesBeyondThirtyTwoBitsLeaveTheSlotEmpty) {
    struct Case {
        int32_t width;
        int32_t height;
    };
    const Case cases[] = {
        {32768, 32768},  // exactly 2^32 bytes: wraps to 0
        {65536, 16385},  // wraps to 2^18 bytes
        {INT32_MAX, 2},  // the product alone passes 2^32
        {-1, 240},       // a negative size is no size
    };
    for (const Case& c : cases) {
        slot_create(9, 16, 16);
        slot_create(9, c.width, c.height);
        EXPECT_EQ(slot_is_empty(9), 1) << c.width << " x " << c.height;
        EXPECT_EQ(slot_table[9].width, c.width);
        EXPECT_EQ(slot_table[9].height, c.height);
    }
}

TEST_F(FrameworkTest, ResetForgetsBlocksWithoutReleasingThem) {
    slot_create(0, 8, 8);
    slot_create(255, 8, 8);
    uint32_t* kept[2] = {slot_table[0].pixels, slot_table[255].pixels};
    slots_reset();
    EXPECT_EQ(slot_is_empty(0), 1);
    EXPECT_EQ(slot_is_empty(255), 1);
    EXPECT_EQ(slot_table[255].width, 8);
    // Still ours to release: the reset did not free them.
    kept[0][63] = kept[1][63] = 0;
    EXPECT_EQ(VirtualFree(kept[0], 0, MEM_RELEASE), TRUE);
    EXPECT_EQ(VirtualFree(kept[1], 0, MEM_RELEASE), TRUE);
}

TEST_F(FrameworkTest, ElapsedBeforeAnyStartMeasuresFromZero) {
    fake::set_time(123456);
    EXPECT_EQ(timer_elapsed_ms(), 123456);
}

TEST_F(FrameworkTest, StartReleasesTheResolutionRequestBeforeReadingTheClock) {
    fake::set_time(5000);
    timer_start();
    EXPECT_EQ(timer_base, 5000u);
    EXPECT_EQ(fake::calls(), (std::vector<std::string>{"timeBeginPeriod(1)", "timeEndPeriod(1)"}));
    fake::advance_time(250);
    EXPECT_EQ(timer_elapsed_ms(), 250);
}

TEST_F(FrameworkTest, ElapsedIsTrueAcrossTheWrapOfTheCounter) {
    fake::set_time(0xFFFFFFF0u);
    timer_start();
    fake::advance_time(0x30);  // the counter is now 0x20
    EXPECT_EQ(timer_elapsed_ms(), 0x30);
}

TEST_F(FrameworkTest, OpenResetsTheTableCreatesTheScreenAndStartsTheClock) {
    uint32_t* stale = static_cast<uint32_t*>(std::malloc(4));
    slot_table[12].pixels = stale;  // a pointer the reset must forget
    fake::set_time(777);
    framework_open("Flarewake", 320, 240, 1);
    EXPECT_EQ(slot_is_empty(12), 1);
    ASSERT_EQ(slot_is_empty(SLOT_SCREEN), 0);
    EXPECT_EQ(slot_table[SLOT_SCREEN].width, 320);
    EXPECT_EQ(slot_table[SLOT_SCREEN].height, 240);
    EXPECT_EQ(timer_base, 777u);
    std::free(stale);
}

using FrameworkDeathTest = FrameworkTest;

TEST_F(FrameworkDeathTest, CloseEndsTheProcessWithTheGivenStatus) {
    slot_create(0, 4, 4);
    slot_create(20, 4, 4);
    EXPECT_EXIT(framework_close(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(framework_close(1), ::testing::ExitedWithCode(1), "");
}

}  // namespace
