// The program's instance of the effect, on the image slots and the camera.
#include "app/app_effect.h"

#include "camera/camera.h"
#include "framework/framework.h"

Effect* app_effect = nullptr;

static EffectSettings app_effect_settings = EFFECT_SETTINGS_DEFAULT;

void app_effect_configure(const EffectSettings& settings) {
    app_effect_settings = settings;
}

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

int32_t app_effect_start() {
    // The framework creates the screen when it opens a display; a host
    // without one (a test) gets it here.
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
    // The glow's slot keeps the accumulator's size, a word for each entry;
    // the entries are 16-bit and fill the first half of its block.  The
    // rest is never touched, so the system never gives it memory.
    const EffectPictures pictures{slot_table[SLOT_FAST].pixels,
                                  reinterpret_cast<uint16_t*>(slot_table[SLOT_GLOW].pixels),
                                  slot_table[SLOT_SCREEN].pixels};
    effect_destroy(app_effect);
    app_effect = effect_create(&pictures);
    if (app_effect == nullptr) {
        return EFFECT_NO_MEMORY;
    }
    effect_set_controls(*app_effect, app_effect_settings);
    return EFFECT_STARTED;
}

void app_effect_stop() {
    effect_destroy(app_effect);
    app_effect = nullptr;
}

// Checks the camera's current frame out into frame; false when there is
// none (no capture object, a frame too small to hold the 320 x 240 that is
// read, or a failed check-out).
static bool app_checkout_frame(EffectFrame& frame) {
    if (camera_source == nullptr || camera_width < CAMERA_MIN_WIDTH ||
        camera_height < CAMERA_MIN_HEIGHT) {
        return false;
    }
    if (camera_source->CheckoutMemoryBuffer(&camera_frame_handle, &camera_frame_pixels, nullptr,
                                            nullptr, nullptr, nullptr) < 0) {
        return false;
    }
    const CameraRows rows = camera_frame_rows(camera_frame_pixels);
    frame.top_row = rows.top_row;
    frame.stride = rows.stride;
    return true;
}

void app_effect_pass(int32_t elapsed_ms, bool picture_wanted) {
    Effect& effect = *app_effect;
    EffectFrame frame;
    if (app_checkout_frame(frame)) {
        effect_ingest(effect, &frame);
        camera_source->CheckinMemoryBuffer(camera_frame_handle, false);
    } else {
        effect_ingest(effect, nullptr);
    }
    effect_advance(effect, elapsed_ms);
    if (picture_wanted) {
        effect_draw(effect, effect.pictures.screen, EFFECT_WIDTH);
    }
}
