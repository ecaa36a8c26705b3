// Frame ingestion: the camera's picture folded into the running averages
// and the fast ones written out as the picture SLOT_FAST.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "app/effect.h"
#include "app/ingest_rows.h"
#include "camera/camera.h"
#include "framework/framework.h"

int32_t fast_r[EFFECT_PIXELS];
int32_t fast_g[EFFECT_PIXELS];
int32_t fast_b[EFFECT_PIXELS];
uint8_t slow_r[EFFECT_PIXELS];
uint8_t slow_g[EFFECT_PIXELS];
uint8_t slow_b[EFFECT_PIXELS];
uint32_t ingest_row_or[EFFECT_HEIGHT];
bool ingest_wrote_picture;

void ingest_clear() {
    for (int32_t* plane : {fast_r, fast_g, fast_b}) {
        std::memset(plane, 0, sizeof(int32_t) * EFFECT_PIXELS);
    }
    for (uint8_t* plane : {slow_r, slow_g, slow_b}) {
        std::memset(plane, 0, sizeof(uint8_t) * EFFECT_PIXELS);
    }
}

void ingest_frame() {
    ingest_wrote_picture = false;
    // No capture object, a frame too small to hold the 320 x 240 that is
    // read, or no picture to write: the pass goes on with the averages as
    // they are, as when no frame can be had.
    if (camera_source == nullptr || camera_width < CAMERA_MIN_WIDTH ||
        camera_height < CAMERA_MIN_HEIGHT) {
        return;
    }
    uint32_t* const picture = slot_pixels(SLOT_FAST, EFFECT_WIDTH, EFFECT_HEIGHT);
    if (picture == nullptr) {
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
        const int32_t base = y * EFFECT_WIDTH;
        const IngestRow row{fast_r + base, fast_g + base, fast_b + base, slow_r + base,
                            slow_g + base, slow_b + base, picture + base};
        ingest_row_or[y] = ingest_row(frame + frame_row * camera_width, row, EFFECT_WIDTH);
    }
    ingest_wrote_picture = true;
    camera_source->CheckinMemoryBuffer(camera_frame_handle, false);
}
