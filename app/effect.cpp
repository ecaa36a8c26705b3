// The effect as a whole: its start, its clearing, and one pass from the
// camera frame to the finished picture.
#include <cstring>

#include "app/effect.h"
#include "framework/framework.h"

TrailState trail_state;

// The slots the stages read and write, at the sizes they work on.
struct EffectSlot {
    int32_t index;
    int32_t width;
    int32_t height;
};

static constexpr EffectSlot EFFECT_REQUIRED_SLOTS[] = {
    {SLOT_SCREEN, EFFECT_WIDTH, EFFECT_HEIGHT},
    {SLOT_FAST, EFFECT_WIDTH, EFFECT_HEIGHT},
    {SLOT_GLOW, GLOW_WIDTH, GLOW_HEIGHT},
};

int32_t effect_start() {
    // The framework creates the screen when it opens a display; a host
    // without one (a pipeline element, a test) gets it here.
    if (slot_pixels(SLOT_SCREEN, EFFECT_WIDTH, EFFECT_HEIGHT) == nullptr) {
        slot_create(SLOT_SCREEN, EFFECT_WIDTH, EFFECT_HEIGHT);
    }
    for (int32_t index = SLOT_FAST; index <= SLOT_LAST_SPARE; ++index) {
        slot_create(index, EFFECT_WIDTH, EFFECT_HEIGHT);
    }
    slot_create(SLOT_GLOW, GLOW_WIDTH, GLOW_HEIGHT);
    for (const EffectSlot& slot : EFFECT_REQUIRED_SLOTS) {
        if (slot_pixels(slot.index, slot.width, slot.height) == nullptr) {
            return slot.index;
        }
    }
    effect_clear();
    return EFFECT_STARTED;
}

void effect_clear() {
    glow_clear(slot_table[SLOT_GLOW].pixels);
    ingest_clear();
    std::memset(slot_table[SLOT_FAST].pixels, 0, sizeof(uint32_t) * EFFECT_PIXELS);
    trail_state = TrailState{};
}

void effect_pass(int32_t elapsed_ms) {
    ingest_frame();
    // The rows ingestion has just written need not be read again to find
    // the dark ones.
    if (ingest_wrote_picture) {
        measure_bright_region_rows(ingest_row_or);
    } else {
        measure_bright_region();
    }
    const int32_t zoom_fx = zoom_compute(elapsed_ms);
    TrailSegment segment;
    const bool moved =
        trail_track(trail_state, region_count, region_sum_x, region_sum_y, zoom_fx, segment);

    uint32_t* glow = slot_pixels(SLOT_GLOW, GLOW_WIDTH, GLOW_HEIGHT);
    uint32_t* screen = slot_pixels(SLOT_SCREEN, EFFECT_WIDTH, EFFECT_HEIGHT);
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
