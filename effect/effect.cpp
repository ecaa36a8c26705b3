// The effect as a whole: an instance's start and end, its clearing, and one
// pass from the camera frame to the finished picture.
#include "effect/effect.h"

#include <cstdlib>
#include <cstring>

// The words of each picture an instance allocates for itself, in the order
// they sit in its one block: the two pictures of 32-bit words, then the
// glow's 16-bit entries, two to a word.
constexpr size_t EFFECT_FAST_WORDS = EFFECT_PIXELS;
constexpr size_t EFFECT_SCREEN_WORDS = EFFECT_PIXELS;
constexpr size_t EFFECT_GLOW_WORDS = GLOW_ENTRIES / 2;
static_assert(GLOW_ENTRIES % 2 == 0, "the glow's entries fill whole words");
constexpr size_t EFFECT_OWN_WORDS = EFFECT_FAST_WORDS + EFFECT_SCREEN_WORDS + EFFECT_GLOW_WORDS;

Effect* effect_create(const EffectPictures* pictures) {
    // Every field starts at 0; effect_clear then sets the pictures.
    auto* effect = static_cast<Effect*>(std::calloc(1, sizeof(Effect)));
    if (effect == nullptr) {
        return nullptr;
    }
    if (pictures != nullptr) {
        effect->pictures = *pictures;
    } else {
        // Zeroed, so that the screen is black before the first picture.
        effect->own_pictures =
            static_cast<uint32_t*>(std::calloc(EFFECT_OWN_WORDS, sizeof(uint32_t)));
        if (effect->own_pictures == nullptr) {
            std::free(effect);
            return nullptr;
        }
        effect->pictures.fast = effect->own_pictures;
        effect->pictures.screen = effect->pictures.fast + EFFECT_FAST_WORDS;
        effect->pictures.glow =
            reinterpret_cast<uint16_t*>(effect->pictures.screen + EFFECT_SCREEN_WORDS);
    }
    effect_set_controls(*effect, EFFECT_SETTINGS_DEFAULT);
    effect_clear(*effect);
    return effect;
}

void effect_destroy(Effect* effect) {
    if (effect == nullptr) {
        return;
    }
    std::free(effect->own_pictures);
    std::free(effect);
}

void effect_clear(Effect& effect) {
    glow_clear(effect);
    ingest_clear(effect);
    std::memset(effect.pictures.fast, 0, sizeof(uint32_t) * EFFECT_PIXELS);
    effect.ingest_wrote_picture = false;
    effect.region_count = 0;
    effect.region_sum_x = 0;
    effect.region_sum_y = 0;
    effect.trail_state = TrailState{};
    // The picture of no pass: the glow is 0, so any zoom draws black.
    effect.zoom_fx = effect_zoom_at(effect.controls, 0);
}

void effect_ingest(Effect& effect, const EffectFrame* frame) {
    if (frame != nullptr) {
        ingest_frame(effect, *frame);
    } else {
        effect.ingest_wrote_picture = false;
    }
}

void effect_step(Effect& effect, const EffectFrame* frame, int32_t elapsed_ms) {
    effect_ingest(effect, frame);
    effect_advance(effect, elapsed_ms);
}

void effect_advance(Effect& effect, int32_t elapsed_ms) {
    measure_bright_region(effect);
    const int32_t zoom_fx = effect_zoom_at(effect.controls, elapsed_ms);
    effect.zoom_fx = zoom_fx;
    TrailSegment segment;
    const bool moved =
        trail_track(effect.trail_state, effect.region_count, effect.region_sum_x,
                    effect.region_sum_y, zoom_fx, segment, effect.controls.zoom_fx != 0);
    // Stamping comes before the decay, so a fresh spot of 511 is already
    // 499 when it is drawn.
    if (moved) {
        glow_stamp_segment(effect, segment);
    }
    glow_decay(effect);
}

void effect_draw(const Effect& effect, uint32_t* screen, ptrdiff_t stride) {
    glow_compose(effect, screen, stride, effect.zoom_fx);
}

void effect_pass(Effect& effect, const EffectFrame* frame, int32_t elapsed_ms) {
    effect_step(effect, frame, elapsed_ms);
    effect_draw(effect, effect.pictures.screen, EFFECT_WIDTH);
}
