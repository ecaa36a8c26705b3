// An instance of the effect as effect_create leaves it, with pictures of
// its own: the fast picture black, every average 0, the glow 0, the trail
// forgotten.  Camera frames are handed to it as the program's camera
// delivers them: 0x00RRGGBB words stored bottom-up.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "effect/effect.h"

// A camera frame stored bottom-up, width words to a row: the top row of the
// picture is the last in memory.
inline EffectFrame bottom_up_frame(const std::vector<uint32_t>& pixels, int32_t width,
                                   int32_t height) {
    const ptrdiff_t row_bytes = static_cast<ptrdiff_t>(width) * sizeof(uint32_t);
    const auto* first = reinterpret_cast<const uint8_t*>(pixels.data());
    return EffectFrame{first + (height - 1) * row_bytes, -row_bytes};
}

// A camera pixel of the three channels given, 0..255 each.
inline uint32_t rgb(uint32_t red, uint32_t green, uint32_t blue) {
    return red << 16 | green << 8 | blue;
}

// An instance with pictures of its own, destroyed with its handle.
using EffectHandle = std::unique_ptr<Effect, void (*)(Effect*)>;
inline EffectHandle effect_make() {
    return EffectHandle(effect_create(nullptr), effect_destroy);
}

class EffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        effect = effect_create(nullptr);
        ASSERT_NE(effect, nullptr);
    }
    void TearDown() override { effect_destroy(effect); }

    uint32_t* fast_picture() const { return effect->pictures.fast; }
    std::vector<uint32_t> fast_picture_copy() const {
        return std::vector<uint32_t>(fast_picture(), fast_picture() + EFFECT_PIXELS);
    }
    // Folds in a 320 x 240 frame of one colour.
    void ingest_uniform(uint32_t pixel) {
        const std::vector<uint32_t> frame(EFFECT_PIXELS, pixel);
        ingest_frame(*effect, bottom_up_frame(frame, EFFECT_WIDTH, EFFECT_HEIGHT));
    }

    Effect* effect = nullptr;
};
