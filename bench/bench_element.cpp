// The element's cost per pass beside the program's pass, in the same
// process and on the same frames: a 30 fps stream of 320 x 240 buffers
// through the element at its default pass rate (two passes a buffer, on
// the buffer's own pixels, the picture drawn straight into the output
// buffer), against an instance of the effect running the window's passes
// (ingest, track, glow, the picture) at 60 a second on those frames.  What
// the element adds around its passes (the trip through GStreamer's pads,
// the output buffer) shows as the ratio of the two.  Buffers and passes
// alternate, so that a change in the machine's load falls on both alike.
#include <benchmark/benchmark.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "effect/effect.h"
#include "effect/pass_clock.h"

extern "C" {
GST_PLUGIN_STATIC_DECLARE(flarewake);
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t WHITE = 0xFFFFFF;
constexpr int32_t FRAME_COUNT = 90;
constexpr int32_t FRAMES_PER_SECOND = 30;
constexpr gsize FRAME_BYTES = EFFECT_PIXELS * 4;

// A picture (top row first, as GStreamer's frames are) with a white disc of
// radius 8 at step `step` of a circle around the centre: bench_effect's
// small light.
std::vector<uint32_t> light_picture(int32_t step) {
    std::vector<uint32_t> picture(EFFECT_PIXELS, 0);
    const double angle = step * 2.0 * M_PI / FRAME_COUNT;
    const auto cx = static_cast<int32_t>(160 + 100 * std::cos(angle));
    const auto cy = static_cast<int32_t>(120 + 80 * std::sin(angle));
    for (int32_t y = cy - 8; y <= cy + 8; ++y) {
        for (int32_t x = cx - 8; x <= cx + 8; ++x) {
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 64) {
                picture[y * EFFECT_WIDTH + x] = WHITE;
            }
        }
    }
    return picture;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

GstClockTime frame_time(int64_t frame) {
    return gst_util_uint64_scale(frame, GST_SECOND, FRAMES_PER_SECOND);
}

void BM_ElementPassOverProgramPass(benchmark::State& state) {
    gst_init(nullptr, nullptr);
    GST_PLUGIN_STATIC_REGISTER(flarewake);
    GstHarness* harness = gst_harness_new("flarewake");
    gst_harness_set_src_caps_str(harness,
                                 "video/x-raw, format=BGRx, width=320, height=240, framerate=30/1");
    std::vector<std::vector<uint32_t>> pictures;
    std::vector<GstBuffer*> buffers;
    for (int32_t step = 0; step < FRAME_COUNT; ++step) {
        pictures.push_back(light_picture(step));
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, FRAME_BYTES, nullptr);
        gst_buffer_fill(buffer, 0, pictures.back().data(), FRAME_BYTES);
        buffers.push_back(buffer);
    }
    Effect* effect = effect_create(nullptr);
    if (effect == nullptr) {
        std::abort();
    }

    int64_t element_frame = 0;
    int64_t element_passes = 0;
    // Each buffer pushed is a fresh copy, written just before it goes in,
    // as the element before it in a pipeline (a converter, a decoder)
    // delivers it; the copy is not timed.
    auto element_buffer = [&] {
        GstBuffer* buffer = gst_buffer_copy_deep(buffers[element_frame % FRAME_COUNT]);
        GST_BUFFER_PTS(buffer) = frame_time(element_frame);
        GST_BUFFER_DURATION(buffer) = frame_time(element_frame + 1) - frame_time(element_frame);
        element_passes += pass_clock_first_tick(PASS_RATE_DEFAULT, frame_time(element_frame + 1)) -
                          pass_clock_first_tick(PASS_RATE_DEFAULT, frame_time(element_frame));
        const Clock::time_point start = Clock::now();
        gst_harness_push(harness, buffer);
        GstBuffer* out = gst_harness_pull(harness);
        const Clock::duration took = Clock::now() - start;
        gst_buffer_unref(out);
        ++element_frame;
        return took;
    };
    // The window's passes on the same frames: each tick on the frame that
    // holds it, as the camera offers it.
    int64_t tick = 0;
    int64_t program_passes = 0;
    auto program_frame = [&](int64_t frame) {
        const std::vector<uint32_t>& picture = pictures[frame % FRAME_COUNT];
        const EffectFrame pixels{reinterpret_cast<const uint8_t*>(picture.data()),
                                 EFFECT_WIDTH * 4};
        Clock::duration took{};
        for (; pass_clock_tick_ns(PASS_RATE_DEFAULT, tick) <
               static_cast<int64_t>(frame_time(frame + 1));
             ++tick) {
            const int32_t ms = pass_clock_ms(pass_clock_tick_ns(PASS_RATE_DEFAULT, tick));
            const Clock::time_point start = Clock::now();
            effect_pass(*effect, &pixels, ms);
            took += Clock::now() - start;
            ++program_passes;
        }
        return took;
    };
    // The light runs its circle once first, so the trail is a full one.
    for (int32_t i = 0; i < FRAME_COUNT; ++i) {
        element_buffer();
        program_frame(i);
    }
    element_passes = 0;
    program_passes = 0;
    Clock::duration element_total{};
    Clock::duration program_total{};
    for (auto _ : state) {
        const int64_t frame = element_frame;
        const Clock::duration element = element_buffer();
        program_total += program_frame(frame);
        element_total += element;
        state.SetIterationTime(seconds(element));
    }
    const double element_us = seconds(element_total) * 1e6 / static_cast<double>(element_passes);
    const double program_us = seconds(program_total) * 1e6 / static_cast<double>(program_passes);
    state.counters["element_us_per_pass"] = element_us;
    state.counters["program_us_per_pass"] = program_us;
    state.counters["ratio"] = element_us / program_us;
    effect_destroy(effect);
    for (GstBuffer* buffer : buffers) {
        gst_buffer_unref(buffer);
    }
    gst_harness_teardown(harness);
}
BENCHMARK(BM_ElementPassOverProgramPass)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
