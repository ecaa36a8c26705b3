// One pass of the effect, from the camera frame to the finished picture.
#include "app/effect.h"
#include "framework/framework.h"

uint32_t* effect_slot(int32_t index, int32_t width, int32_t height) {
    const ImageSlot& slot = slot_table[index];
    if (slot.width != width || slot.height != height) {
        return nullptr;
    }
    return slot.pixels;
}

void effect_pass(TrailState& trail, int32_t elapsed_ms) {
    ingest_frame();
    measure_bright_region();
    const int32_t zoom_fx = zoom_compute(elapsed_ms);
    TrailSegment segment;
    const bool moved =
        trail_track(trail, region_count, region_sum_x, region_sum_y, zoom_fx, segment);

    uint32_t* glow = effect_slot(SLOT_GLOW, GLOW_WIDTH, GLOW_HEIGHT);
    uint32_t* screen = effect_slot(SLOT_SCREEN, EFFECT_WIDTH, EFFECT_HEIGHT);
    if (glow == nullptr || screen == nullptr) {
        return;
    }
    // Stamping comes before the decay, so a fresh spot of 511 is already
    // 499 when it is drawn.
    if (moved) {
        glow_stamp_segment(glow, segment);
    }
    glow_decay(glow);
    glow_compose(glow, screen, zoom_fx);
}
