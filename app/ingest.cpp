// Frame ingestion: the camera's picture folded into the running averages
// and the fast ones written out as the picture SLOT_FAST.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/effect.h"
#include "app/effect_target.h"
#include "camera/camera.h"
#include "framework/framework.h"

int32_t fast_r[EFFECT_PIXELS];
int32_t fast_g[EFFECT_PIXELS];
int32_t fast_b[EFFECT_PIXELS];
int32_t slow_r[EFFECT_PIXELS];
int32_t slow_g[EFFECT_PIXELS];
int32_t slow_b[EFFECT_PIXELS];

void ingest_clear() {
    int32_t* const planes[] = {fast_r, fast_g, fast_b, slow_r, slow_g, slow_b};
    for (int32_t* plane : planes) {
        std::memset(plane, 0, sizeof(int32_t) * EFFECT_PIXELS);
    }
}

// A new frame counts one quarter in the fast average and one twenty-first
// in the slow one.  Both truncate, with no rounding term: a steady value
// approached from below settles 3 short of it in the fast average.
static int32_t ingest_fast(int32_t old, int32_t value) {
    return (3 * old + value) >> 2;
}
static int32_t ingest_slow(int32_t old, int32_t value) {
    return static_cast<int32_t>((static_cast<uint32_t>(20 * old + value) * 3121u) >> 16);
}

// One row of the upright picture from one row of the frame.
static void ingest_row(const uint32_t* __restrict frame, int32_t row,
                       uint32_t* __restrict picture) {
    const int32_t base = row * EFFECT_WIDTH;
    int32_t* __restrict fr = fast_r + base;
    int32_t* __restrict fg = fast_g + base;
    int32_t* __restrict fb = fast_b + base;
    int32_t* __restrict sr = slow_r + base;
    int32_t* __restrict sg = slow_g + base;
    int32_t* __restrict sb = slow_b + base;
    uint32_t* __restrict out = picture + base;
    for (int32_t x = 0; x < EFFECT_WIDTH; ++x) {
        const uint32_t p = frame[x];
        const auto red = static_cast<int32_t>((p >> 16) & 0xFF);
        const auto green = static_cast<int32_t>((p >> 8) & 0xFF);
        const auto blue = static_cast<int32_t>(p & 0xFF);
        const int32_t r = ingest_fast(fr[x], red);
        const int32_t g = ingest_fast(fg[x], green);
        const int32_t b = ingest_fast(fb[x], blue);
        fr[x] = r;
        fg[x] = g;
        fb[x] = b;
        sr[x] = ingest_slow(sr[x], red);
        sg[x] = ingest_slow(sg[x], green);
        sb[x] = ingest_slow(sb[x], blue);
        out[x] = static_cast<uint32_t>(r << 16 | g << 8 | b);
    }
}

EFFECT_VECTOR_LOOPS
void ingest_frame() {
    // No capture object, a frame too small to hold the 320 x 240 that is
    // read, or no picture to write: the pass goes on with the averages as
    // they are, as when no frame can be had.
    if (camera_source == nullptr || camera_width < CAMERA_MIN_WIDTH ||
        camera_height < CAMERA_MIN_HEIGHT) {
        return;
    }
    const ImageSlot& slot = slot_table[SLOT_FAST];
    if (slot.pixels == nullptr || slot.width != EFFECT_WIDTH || slot.height != EFFECT_HEIGHT) {
        return;
    }
    if (camera_source->CheckoutMemoryBuffer(&camera_frame_handle, &camera_frame_pixels, nullptr,
                                            nullptr, nullptr, nullptr) < 0) {
        return;
    }
    const auto* frame = reinterpret_cast<const uint32_t*>(camera_frame_pixels);
    // Rows are stored bottom-up: row 0 of the picture, its top, is the last
    // row in memory.
    for (int32_t y = 0; y < EFFECT_HEIGHT; ++y) {
        const ptrdiff_t frame_row = static_cast<ptrdiff_t>(camera_height) - y - 1;
        ingest_row(frame + frame_row * camera_width, y, slot.pixels);
    }
    camera_source->CheckinMemoryBuffer(camera_frame_handle, false);
}
