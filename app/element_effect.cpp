// The effect as the GStreamer element runs it: the program's own stages,
// reading each frame through the element's capture object.  The element
// declares what it needs of the effect (gst/element_effect.h); the effect's
// host defines it here, beside the window's (app.cpp), so that the element
// reaches the effect through no header of the app.
#include "gst/element_effect.h"

#include <cstring>

#include "app/effect.h"
#include "camera/camera.h"
#include "framework/framework.h"
#include "platform/element/element_capture.h"

static_assert(ELEMENT_CAPTURE_WIDTH == EFFECT_WIDTH && ELEMENT_CAPTURE_HEIGHT == EFFECT_HEIGHT,
              "each buffer is one whole camera frame of the effect's size");

constexpr int32_t SCREEN_ROW_BYTES = EFFECT_WIDTH * 4;

// The capture object the effect reads its frames through.
static DSVL_VideoSource element_source;

static void element_effect_free_slots() {
    for (int32_t index = 0; index < SLOT_COUNT; ++index) {
        slot_free(index);
    }
    glow_forget_lit();
}

int32_t element_effect_start() {
    const int32_t missing = effect_start();
    if (missing != EFFECT_STARTED) {
        element_effect_free_slots();
        return missing;
    }
    // The frame size is set here rather than by camera_open: the element
    // hands in each frame itself, so it needs no format query and no
    // holder thread.
    element_capture_forget();
    camera_source = &element_source;
    camera_width = ELEMENT_CAPTURE_WIDTH;
    camera_height = ELEMENT_CAPTURE_HEIGHT;
    return ELEMENT_EFFECT_STARTED;
}

int32_t element_effect_slot_width(int32_t index) {
    return slot_table[index].width;
}

int32_t element_effect_slot_height(int32_t index) {
    return slot_table[index].height;
}

void element_effect_stop() {
    camera_source = nullptr;
    camera_width = 0;
    camera_height = 0;
    element_capture_forget();
    element_effect_free_slots();
}

void element_effect_clear() {
    effect_clear();
}

void element_effect_pass(const uint8_t* in, int32_t in_stride, int32_t elapsed_ms, uint8_t* out,
                         int32_t out_stride) {
    element_capture_take(in, in_stride);
    // An output frame laid out as the screen is (rows of 320 pixels with no
    // gap, top row first) is drawn into directly: for the time of the pass
    // it is SLOT_SCREEN's block.  The composition clears every pixel before
    // it draws, so nothing of the buffer's old content shows.
    ImageSlot& screen = slot_table[SLOT_SCREEN];
    if (out_stride == SCREEN_ROW_BYTES &&
        reinterpret_cast<uintptr_t>(out) % alignof(uint32_t) == 0) {
        uint32_t* const own = screen.pixels;
        screen.pixels = reinterpret_cast<uint32_t*>(out);
        effect_pass(elapsed_ms);
        screen.pixels = own;
        return;
    }
    effect_pass(elapsed_ms);
    const auto* rows = reinterpret_cast<const uint8_t*>(screen.pixels);
    for (int32_t y = 0; y < EFFECT_HEIGHT; ++y) {
        std::memcpy(out + y * out_stride, rows + y * SCREEN_ROW_BYTES, SCREEN_ROW_BYTES);
    }
}
