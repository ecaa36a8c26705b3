// The effect as its start leaves it, on the fake capture object: SLOT_FAST
// black, every average 0, the glow 0, a capture object with a 320 x 240
// format and no frame yet.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "app/effect.h"
#include "camera/camera.h"
#include "framework/framework.h"
#include "platform/fake/fake.h"

class EffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        delete camera_source;
        camera_source = new DSVL_VideoSource();
        camera_width = EFFECT_WIDTH;
        camera_height = EFFECT_HEIGHT;
        ASSERT_EQ(effect_start(), EFFECT_STARTED);
    }
    void TearDown() override {
        delete camera_source;
        camera_source = nullptr;
        camera_width = 0;
        camera_height = 0;
        for (int32_t slot = 0; slot < SLOT_COUNT; ++slot) {
            slot_free(slot);
        }
        glow_forget_lit();
    }

    static uint32_t* fast_picture() { return slot_table[SLOT_FAST].pixels; }
    static std::vector<uint32_t> fast_picture_copy() {
        return std::vector<uint32_t>(fast_picture(), fast_picture() + EFFECT_PIXELS);
    }
    // Hands out a frame of one colour.
    static void set_uniform_frame(uint32_t pixel, int32_t width = EFFECT_WIDTH,
                                  int32_t height = EFFECT_HEIGHT) {
        fake::camera_set_frame(std::vector<uint32_t>(static_cast<size_t>(width) * height, pixel),
                               width, height);
    }
};
