// The effect's pass as the window runs it: one pass after a wait of one
// display period, beside the same kind of pass run at once after it.  In the
// wait the processor runs other work or sleeps, and the pass's data leaves
// its caches; the pass at once finds it there, as a benchmark that runs
// passes back to back does.  Reported as the waited pass's time (the
// benchmark's own) and x_at_once, its time over the pass at once's: both in
// each iteration, so that both see the same moment of a shared machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "effect/effect.h"

namespace {

using Clock = std::chrono::steady_clock;

// The window's period at 60 passes a second.
constexpr auto DISPLAY_PERIOD = std::chrono::microseconds(16667);
// The camera's 30 frames a second against the window's 60 passes: a new
// frame every other pass.
constexpr int64_t PASSES_PER_FRAME = 2;
constexpr int64_t MS_PER_PASS = 1000 / EFFECT_PASSES_PER_SECOND;
// A disc of about the test source's ball (some 1,065 pixels) on a circle
// round the picture's centre, 90 frames to the circle.
constexpr int32_t DISC_RADIUS = 18;
constexpr int32_t CIRCLE_FRAMES = 90;
// The light runs its circle once before the timing, so the trail is a
// full one.
constexpr int64_t WARM_PASSES = CIRCLE_FRAMES * PASSES_PER_FRAME;

// Bottom-up rows, as the program's camera delivers them.
std::vector<uint32_t> disc_frame(int32_t step) {
    std::vector<uint32_t> frame(EFFECT_PIXELS, 0);
    const double angle = step * 2.0 * M_PI / CIRCLE_FRAMES;
    const auto cx = static_cast<int32_t>(160 + 100 * std::cos(angle));
    const auto cy = static_cast<int32_t>(120 + 80 * std::sin(angle));
    for (int32_t y = cy - DISC_RADIUS; y <= cy + DISC_RADIUS; ++y) {
        for (int32_t x = cx - DISC_RADIUS; x <= cx + DISC_RADIUS; ++x) {
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= DISC_RADIUS * DISC_RADIUS) {
                frame[(EFFECT_HEIGHT - 1 - y) * EFFECT_WIDTH + x] = 0xFFFFFF;
            }
        }
    }
    return frame;
}

struct PacedRun {
    Effect* effect;
    std::vector<std::vector<uint32_t>> frames;
    std::vector<uint32_t> delivered;
    EffectFrame frame;
    int64_t pass;
};

PacedRun paced_start() {
    PacedRun run{effect_create(nullptr), {}, std::vector<uint32_t>(EFFECT_PIXELS), {}, 0};
    if (run.effect == nullptr) {
        std::abort();
    }
    for (int32_t step = 0; step < CIRCLE_FRAMES; ++step) {
        run.frames.push_back(disc_frame(step));
    }
    run.frame = EffectFrame{
        reinterpret_cast<const uint8_t*>(run.delivered.data() + (EFFECT_HEIGHT - 1) * EFFECT_WIDTH),
        -static_cast<ptrdiff_t>(EFFECT_WIDTH * sizeof(uint32_t))};
    return run;
}

// The camera's new frame when one is due.  The program's camera writes it
// on a thread of its own during the wait, so here too it comes before the
// wait, untimed.
void paced_deliver(PacedRun& run) {
    if (run.pass % PASSES_PER_FRAME == 0) {
        const auto& next = run.frames[(run.pass / PASSES_PER_FRAME) % CIRCLE_FRAMES];
        std::memcpy(run.delivered.data(), next.data(), sizeof(uint32_t) * EFFECT_PIXELS);
    }
}

// One pass; gives its time.
Clock::duration paced_pass(PacedRun& run) {
    const Clock::time_point start = Clock::now();
    effect_pass(*run.effect, &run.frame, static_cast<int32_t>(run.pass * MS_PER_PASS));
    const Clock::duration took = Clock::now() - start;
    ++run.pass;
    return took;
}

void BM_PassAfterWait(benchmark::State& state) {
    PacedRun run = paced_start();
    while (run.pass < WARM_PASSES) {
        paced_deliver(run);
        paced_pass(run);
    }
    Clock::duration waited{};
    Clock::duration at_once{};
    // The waited pass is the one of a new frame, the pass at once the one
    // after it, on the same frame.
    for (auto _ : state) {
        paced_deliver(run);
        std::this_thread::sleep_for(DISPLAY_PERIOD);
        const Clock::duration took = paced_pass(run);
        waited += took;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        at_once += paced_pass(run);
    }
    state.counters["x_at_once"] = static_cast<double>(waited.count()) /
                                  static_cast<double>(at_once.count() > 0 ? at_once.count() : 1);
    effect_destroy(run.effect);
}
// Each iteration waits a display period: a few hundred make a few seconds.
BENCHMARK(BM_PassAfterWait)->UseManualTime()->Iterations(180)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
