// The element's cost per 320 x 240 buffer beside the effect's pass alone,
// in the same process and on the same frames: what the element adds around
// the pass (the frame copied in bottom-up, the screen copied out, the trip
// through GStreamer's pads) shows as the ratio of the two.  Passes of the
// two kinds alternate, so that a change in the machine's load falls on
// both alike.
// First: the capture class's declarations define TRUE and FALSE as Windows
// does, where GLib's headers leave them be once they are defined.
#include "platform/element/element_capture.h"

#include <benchmark/benchmark.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/effect.h"
#include "gst/plugin.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t WHITE = 0xFFFFFF;
constexpr int32_t FRAME_COUNT = 90;
constexpr int32_t STEP_MS = 20;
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

void BM_ElementBufferOverPass(benchmark::State& state) {
    gst_init(nullptr, nullptr);
    if (!plugin_register_static()) {
        std::abort();
    }
    GstHarness* harness = gst_harness_new("flarewake");
    gst_harness_set_src_caps_str(harness,
                                 "video/x-raw, format=BGRx, width=320, height=240, framerate=50/1");
    std::vector<std::vector<uint32_t>> pictures;
    std::vector<GstBuffer*> buffers;
    for (int32_t step = 0; step < FRAME_COUNT; ++step) {
        pictures.push_back(light_picture(step));
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, FRAME_BYTES, nullptr);
        gst_buffer_fill(buffer, 0, pictures.back().data(), FRAME_BYTES);
        buffers.push_back(buffer);
    }
    int64_t pass = 0;
    // Each buffer pushed is a fresh copy, written just before it goes in,
    // as the element before it in a pipeline (a converter, a decoder)
    // delivers it; the copy is not timed.
    auto element_pass = [&] {
        GstBuffer* buffer = gst_buffer_copy_deep(buffers[pass % FRAME_COUNT]);
        GST_BUFFER_PTS(buffer) = pass * STEP_MS * GST_MSECOND;
        const Clock::time_point start = Clock::now();
        gst_harness_push(harness, buffer);
        GstBuffer* out = gst_harness_pull(harness);
        const Clock::duration took = Clock::now() - start;
        gst_buffer_unref(out);
        ++pass;
        return took;
    };
    auto effect_alone = [&] {
        // Handing the frame over is not timed, as in bench_effect.
        const auto* rows = reinterpret_cast<const uint8_t*>(pictures[pass % FRAME_COUNT].data());
        element_capture_take(rows, EFFECT_WIDTH * 4);
        const Clock::time_point start = Clock::now();
        effect_pass(static_cast<int32_t>(pass * STEP_MS));
        const Clock::duration took = Clock::now() - start;
        ++pass;
        return took;
    };
    // The light runs its circle once first, so the trail is a full one.
    for (int32_t i = 0; i < FRAME_COUNT; ++i) {
        element_pass();
    }
    Clock::duration element_total{};
    Clock::duration pass_total{};
    for (auto _ : state) {
        const Clock::duration element = element_pass();
        pass_total += effect_alone();
        element_total += element;
        state.SetIterationTime(seconds(element));
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["element_us"] = seconds(element_total) * 1e6 / iterations;
    state.counters["pass_us"] = seconds(pass_total) * 1e6 / iterations;
    state.counters["ratio"] = seconds(element_total) / seconds(pass_total);
    for (GstBuffer* buffer : buffers) {
        gst_buffer_unref(buffer);
    }
    gst_harness_teardown(harness);
}
BENCHMARK(BM_ElementBufferOverPass)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
