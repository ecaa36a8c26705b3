// The pool of capture buffers: which frame a check-out hands, and that
// capture neither writes into a held buffer nor waits for one.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/capture/frame_pool.h"

namespace {

constexpr int32_t WIDTH = 8;
constexpr int32_t HEIGHT = 3;
constexpr size_t FRAME_BYTES = WIDTH * HEIGHT * 4;

// Fills the next free buffer with the byte `value` and publishes it.
bool publish(FramePool& pool, uint8_t value) {
    uint8_t* out = pool.begin_write();
    if (out == nullptr) {
        return false;
    }
    std::memset(out, value, FRAME_BYTES);
    pool.end_write(value);
    return true;
}

bool filled_with(const BYTE* pixels, uint8_t value) {
    for (size_t i = 0; i < FRAME_BYTES; i++) {
        if (pixels[i] != value) {
            return false;
        }
    }
    return true;
}

struct Held {
    MemoryBufferHandle handle;
    BYTE* pixels;
    uint8_t value;
};

TEST(FramePool, HeldFramesStayUnchangedWhileCaptureGoesOn) {
    FramePool pool;
    ASSERT_EQ(pool.enable(WIDTH, HEIGHT, 3, 3), S_OK);
    Held held[3];
    uint8_t next = 1;
    // Three clients each take a different frame and keep it.
    for (Held& h : held) {
        ASSERT_TRUE(publish(pool, next));
        REFERENCE_TIME t = -1;
        ASSERT_EQ(pool.checkout(&h.handle, &h.pixels, &t), S_OK);
        EXPECT_EQ(t, next);
        h.value = next++;
    }
    // Capture goes on into the free buffers, and each check-out hands the
    // newest frame.
    for (int i = 0; i < 50; i++) {
        ASSERT_TRUE(publish(pool, next)) << "capture stalled at frame " << int(next);
        MemoryBufferHandle handle;
        BYTE* pixels = nullptr;
        ASSERT_EQ(pool.checkout(&handle, &pixels, nullptr), S_OK);
        EXPECT_TRUE(filled_with(pixels, next));
        EXPECT_EQ(pool.checkin(handle), S_OK);
        next++;
    }
    for (const Held& h : held) {
        EXPECT_TRUE(filled_with(h.pixels, h.value)) << int(h.value);
        EXPECT_EQ(pool.checkin(h.handle), S_OK);
        EXPECT_EQ(pool.checkin(h.handle), E_FAIL) << "a handle goes back once";
    }
}

TEST(FramePool, ASharedFrameIsRewrittenOnlyOnceEveryHolderGaveItBack) {
    FramePool pool;
    ASSERT_EQ(pool.enable(WIDTH, HEIGHT, 1, 1), S_OK);  // 3 buffers
    ASSERT_TRUE(publish(pool, 1));
    Held a;
    Held b;
    ASSERT_EQ(pool.checkout(&a.handle, &a.pixels, nullptr), S_OK);
    ASSERT_EQ(pool.checkout(&b.handle, &b.pixels, nullptr), S_OK);
    EXPECT_EQ(a.pixels, b.pixels);
    // More clients than the pool was sized for: once every buffer is held,
    // a new frame is dropped rather than written over a held one.
    ASSERT_TRUE(publish(pool, 2));
    Held c;
    ASSERT_EQ(pool.checkout(&c.handle, &c.pixels, nullptr), S_OK);
    ASSERT_TRUE(publish(pool, 3));
    EXPECT_FALSE(publish(pool, 4));
    EXPECT_EQ(pool.checkin(a.handle), S_OK);
    EXPECT_FALSE(publish(pool, 4)) << "b still holds frame 1";
    EXPECT_TRUE(filled_with(b.pixels, 1));
    EXPECT_EQ(pool.checkin(b.handle), S_OK);
    EXPECT_TRUE(publish(pool, 4));
    EXPECT_TRUE(filled_with(c.pixels, 2));
    EXPECT_EQ(pool.checkin(c.handle), S_OK);
    // A handle for a frame that its buffer no longer holds is refused.
    EXPECT_EQ(pool.checkin(a.handle), E_FAIL);
    MemoryBufferHandle forged = {99, 1};
    EXPECT_EQ(pool.checkin(forged), E_FAIL);
}

// Frames kept where the capture made them: a check-out hands the kept
// frame's own pixels, and what a buffer kept comes back to the capture
// only when that buffer takes a newer frame, never while a client holds
// it; a frame with no buffer free, or after a fault, comes back at once.
TEST(FramePool, KeptFramesComeBackOnlyOnceNoClientCanReachThem) {
    FramePool pool;
    ASSERT_EQ(pool.enable(WIDTH, HEIGHT, 1, 1, PoolMemory::kept), S_OK);  // 3 buffers
    ASSERT_EQ(pool.buffer_count(), 3u);
    uint8_t frames[6][FRAME_BYTES] = {};
    void* keep[6];
    for (int i = 0; i < 6; i++) {
        keep[i] = &frames[i];
    }
    EXPECT_EQ(pool.publish_kept(frames[0], keep[0], 10), nullptr);
    Held a;
    REFERENCE_TIME t = 0;
    ASSERT_EQ(pool.checkout(&a.handle, &a.pixels, &t), S_OK);
    EXPECT_EQ(a.pixels, frames[0]);
    EXPECT_EQ(t, 10);
    EXPECT_EQ(pool.publish_kept(frames[1], keep[1], 11), nullptr);
    EXPECT_EQ(pool.publish_kept(frames[2], keep[2], 12), nullptr);
    // Frame 0 is held and frame 2 the newest: frame 1's buffer takes the next.
    EXPECT_EQ(pool.publish_kept(frames[3], keep[3], 13), keep[1]);
    Held b;
    ASSERT_EQ(pool.checkout(&b.handle, &b.pixels, nullptr), S_OK);
    EXPECT_EQ(b.pixels, frames[3]);
    EXPECT_EQ(pool.publish_kept(frames[4], keep[4], 14), keep[2]);
    // Every buffer is held or the newest: the frame is not taken.
    EXPECT_EQ(pool.publish_kept(frames[5], keep[5], 15), keep[5]);
    EXPECT_EQ(pool.checkin(a.handle), S_OK);
    EXPECT_EQ(pool.publish_kept(frames[5], keep[5], 15), keep[0]);
    pool.fail();
    EXPECT_EQ(pool.publish_kept(frames[0], keep[0], 16), keep[0]) << "after a fault";
    // At the end the pool gives back each frame it still keeps, once.
    EXPECT_EQ(pool.checkin(b.handle), S_OK);
    std::vector<void*> rest;
    while (void* k = pool.take_kept()) {
        rest.push_back(k);
    }
    std::sort(rest.begin(), rest.end());
    std::vector<void*> expected = {keep[3], keep[4], keep[5]};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rest, expected);
}

TEST(FramePool, CheckoutsFailWithoutAFrameAndAfterAFault) {
    FramePool pool;
    MemoryBufferHandle handle;
    BYTE* pixels = nullptr;
    EXPECT_EQ(pool.checkout(&handle, &pixels, nullptr), E_FAIL) << "not enabled";
    EXPECT_EQ(pool.begin_write(), nullptr);
    ASSERT_EQ(pool.enable(WIDTH, HEIGHT, 3, 3), S_OK);
    EXPECT_EQ(pool.enable(WIDTH, HEIGHT, 3, 3), E_INVALIDARG) << "sized once";
    EXPECT_EQ(pool.checkout(&handle, &pixels, nullptr), E_FAIL) << "no frame yet";
    ASSERT_TRUE(publish(pool, 1));
    ASSERT_EQ(pool.checkout(&handle, &pixels, nullptr), S_OK);
    pool.fail();
    MemoryBufferHandle other;
    EXPECT_EQ(pool.checkout(&other, &pixels, nullptr), E_FAIL);
    EXPECT_FALSE(publish(pool, 2));
    EXPECT_EQ(pool.checkin(handle), S_OK) << "a held buffer still goes back";
    EXPECT_EQ(pool.wait(20), WAIT_TIMEOUT) << "no frame comes after a fault";
}

TEST(FramePool, EachThreadWaitsForAFrameNewerThanItsLast) {
    FramePool pool;
    ASSERT_EQ(pool.enable(WIDTH, HEIGHT, 3, 3), S_OK);
    EXPECT_EQ(pool.wait(0), WAIT_TIMEOUT);
    ASSERT_TRUE(publish(pool, 1));
    EXPECT_EQ(pool.wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(pool.wait(0), WAIT_TIMEOUT) << "frame 1 was seen";
    ASSERT_TRUE(publish(pool, 2));
    MemoryBufferHandle handle;
    BYTE* pixels = nullptr;
    ASSERT_EQ(pool.checkout(&handle, &pixels, nullptr), S_OK);
    EXPECT_EQ(pool.wait(0), WAIT_TIMEOUT) << "a check-out counts as seeing frame 2";
    EXPECT_EQ(pool.checkin(handle), S_OK);

    // Another thread has seen nothing yet; then it blocks until frame 3.
    std::atomic<int> ready{0};
    std::atomic<int> woke{0};
    std::thread other([&] {
        EXPECT_EQ(pool.wait(0), WAIT_OBJECT_0);
        ready = 1;
        EXPECT_EQ(pool.wait(-1), WAIT_OBJECT_0);
        woke = 1;
    });
    while (ready.load() == 0) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(woke.load(), 0);
    ASSERT_TRUE(publish(pool, 3));
    other.join();
    EXPECT_EQ(woke.load(), 1);
}

#if !defined(__SANITIZE_THREAD__)
// Enables a pool of 64 buffers of 7680 x 4320 under a 2 GB address space;
// ends with 0 when that is told as out of memory and leaves the pool
// disabled.
[[noreturn]] void enable_beyond_the_memory() {
    const rlim_t cap = 2ull << 30;
    rlimit limit{cap, cap};
    setrlimit(RLIMIT_AS, &limit);
    FramePool pool;
    const HRESULT enabled = pool.enable(7680, 4320, 3, POOL_MAX_BUFFERS);
    std::exit(enabled == E_OUTOFMEMORY && !pool.enabled() ? 0 : 1);
}
#endif

// Memory that cannot be had is a pool that cannot be enabled, not a crash.
TEST(FramePool, MemoryThatCannotBeHadLeavesThePoolDisabled) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the race checker's allocator ends the process instead of failing";
#else
    EXPECT_EXIT(enable_beyond_the_memory(), ::testing::ExitedWithCode(0), "");
    FramePool pool;
    EXPECT_EQ(pool.enable(320, 240, 3, POOL_MAX_BUFFERS + 1), E_INVALIDARG);
#endif
}

}  // namespace
