// The effect's cost per pass, on an instance of the engine with pictures of
// its own.  Every pass gets a freshly delivered camera frame, bottom-up as
// the program's camera delivers it; delivering it is not timed.  The whole
// pass and ingestion are each timed beside a memcpy of the bytes they
// touch, with the caches warm and with them emptied first, as the
// program's paced pass finds them; a table at the end sets the four side
// by side.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "effect/effect.h"
#include "effect/picture.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;

// The instance every benchmark runs, created once.
Effect& effect() {
    static Effect* const instance = [] {
        Effect* created = effect_create(nullptr);
        if (created == nullptr) {
            std::abort();
        }
        return created;
    }();
    return *instance;
}

// The effect as its start leaves it.
void open_effect() {
    effect_clear(effect());
}

uint16_t* glow() {
    return effect().pictures.glow;
}

// A camera frame (bottom-up rows, as delivered) with a white disc of radius
// 8 at step `step` of a circle around the picture's centre.
std::vector<uint32_t> light_frame(int32_t step) {
    std::vector<uint32_t> frame(EFFECT_PIXELS, 0x000000);
    const double angle = step * 2.0 * M_PI / 90.0;
    const auto cx = static_cast<int32_t>(160 + 100 * std::cos(angle));
    const auto cy = static_cast<int32_t>(120 + 80 * std::sin(angle));
    for (int32_t y = cy - 8; y <= cy + 8; ++y) {
        for (int32_t x = cx - 8; x <= cx + 8; ++x) {
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 64) {
                frame[(EFFECT_HEIGHT - 1 - y) * EFFECT_WIDTH + x] = WHITE;
            }
        }
    }
    return frame;
}

std::vector<std::vector<uint32_t>> light_frames() {
    std::vector<std::vector<uint32_t>> frames;
    for (int32_t step = 0; step < 90; ++step) {
        frames.push_back(light_frame(step));
    }
    return frames;
}

// Where the camera delivers its frames, and the frame as the effect reads
// it: the top row of the picture last in memory.
std::vector<uint32_t> delivered(EFFECT_PIXELS);
const EffectFrame DELIVERED{
    reinterpret_cast<const uint8_t*>(delivered.data() + (EFFECT_HEIGHT - 1) * EFFECT_WIDTH),
    -static_cast<ptrdiff_t>(EFFECT_WIDTH * sizeof(uint32_t))};

// Delivers a camera frame, as the camera writes each new one into memory.
void hand_out(const std::vector<uint32_t>& frame) {
    std::memcpy(delivered.data(), frame.data(), sizeof(uint32_t) * EFFECT_PIXELS);
}

// One pass of the effect on the delivered frame, up to its picture.
void pass_at(int64_t pass) {
    effect_pass(effect(), &DELIVERED, static_cast<int32_t>(pass * 20));
}

// The whole frame bright, and one pixel of it moving: the blob is the whole
// picture, counted through every chain of neighbours, and a trail state one
// step off its target makes every pass stamp the largest spots.
void make_full_bright_pass_worst() {
    effect().slow_r[EFFECT_HEIGHT / 2 * EFFECT_WIDTH + EFFECT_WIDTH / 2] = 0;
    effect().trail_state = TrailState{1, 1, 1, 1091};
}

// ---- each pass beside a memcpy of its footprint, warm and cold ----------
//
// A pass's footprint is the bytes it reads or writes, each counted once;
// a memcpy of that many bytes from one buffer to another reads each once
// and writes each once, the least a pass over them could cost.  Every
// iteration times the memcpy and then the pass, so that both see the same
// moment of a shared machine.  Warm (cold 0), the iterations follow each
// other with nothing between them but handing out the frame, and the
// caches settle with both footprints in them.  Cold (cold 1), a read of
// EVICTION_BYTES comes before the memcpy and again before the pass, so
// that each finds nothing of its own in any cache, as the program's pass
// does after its wait for the display (the camera writes its frame on a
// thread of its own).  Handing out the frame and the reads are not timed.

// The camera frame's bytes.
constexpr int64_t FRAME_BYTES = sizeof(uint32_t) * EFFECT_PIXELS;
// Twice the last-level cache of the machines the benchmarks run on.
constexpr size_t EVICTION_BYTES = size_t{64} << 20;
constexpr size_t CACHE_LINE_BYTES = 64;
// A cold iteration reads the eviction buffer twice, milliseconds that the
// benchmark's own time leaves out, so the cold iterations are counted
// rather than left to the pass's time.
constexpr int64_t COLD_ITERATIONS = 300;

// The bytes ingestion reads or writes: the camera frame, the fast and slow
// averages, the fast picture and its rows' ORs.  Each plane's size is its
// type's, so that the figure follows the instance's layout.
int64_t ingest_footprint_bytes(const Effect& e) {
    const int64_t fast_picture = sizeof *e.pictures.fast * EFFECT_PIXELS;
    return FRAME_BYTES + sizeof e.fast_r + sizeof e.fast_g + sizeof e.fast_b + sizeof e.slow_r +
           sizeof e.slow_g + sizeof e.slow_b + fast_picture + sizeof e.ingest_row_or;
}

// The glow's entries that the decay and the composition go over: those of
// the lit blocks, or all of them with no record of where.
int64_t glow_lit_bytes(const Effect& e) {
    int64_t blocks = static_cast<int64_t>(GLOW_HEIGHT) * GLOW_BLOCKS;
    if (e.glow_lit_known) {
        blocks = 0;
        for (int32_t row = 0; row < GLOW_HEIGHT; ++row) {
            blocks += __builtin_popcountll(e.glow_lit[row]);
        }
    }
    return blocks * GLOW_BLOCK * static_cast<int64_t>(sizeof *e.pictures.glow);
}

// A whole pass's, with the glow as the pass left it: ingestion's, the lit
// glow and its record of lit blocks, and the screen.  The region sweep's
// working rows, a few kilobytes for these pictures, are left out.
int64_t pass_footprint_bytes(const Effect& e) {
    const int64_t screen = sizeof *e.pictures.screen * EFFECT_PIXELS;
    return ingest_footprint_bytes(e) + glow_lit_bytes(e) + sizeof e.glow_lit + screen;
}

// Reads a word of every cache line of the eviction buffer, which leaves
// nothing of the effect's in any cache.
void evict_caches() {
    static const std::vector<uint64_t> buffer(EVICTION_BYTES / sizeof(uint64_t), 1);
    uint64_t sum = 0;
    for (size_t i = 0; i < buffer.size(); i += CACHE_LINE_BYTES / sizeof(uint64_t)) {
        sum += buffer[i];
    }
    benchmark::DoNotOptimize(sum);
}

using Clock = std::chrono::steady_clock;

// What the passes of one benchmark share: the frames handed out in turn,
// the count of passes so far (which the pass's clock reading follows) and
// of those that moved the trail.
struct PassRun {
    const std::vector<std::vector<uint32_t>>* frames;
    int64_t pass;
    int64_t moved;
};

using PassStep = void (*)(PassRun&);

void hand_out_next(PassRun& run) {
    hand_out((*run.frames)[run.pass % run.frames->size()]);
}

void hand_out_full_bright(PassRun& run) {
    hand_out_next(run);
    make_full_bright_pass_worst();
}

void pass_next(PassRun& run) {
    const int32_t before = effect().trail_state.trail_x;
    pass_at(run.pass);
    run.moved += effect().trail_state.trail_x != before ? 1 : 0;
    ++run.pass;
}

void ingest_next(PassRun& run) {
    ingest_frame(effect(), DELIVERED);
    ++run.pass;
}

Clock::duration time_pass(PassStep pass, PassRun& run) {
    const Clock::time_point start = Clock::now();
    pass(run);
    benchmark::ClobberMemory();
    return Clock::now() - start;
}

// The memcpy of a footprint from one buffer to another.
struct FootprintCopy {
    std::vector<uint8_t> from;
    std::vector<uint8_t> to;
};

Clock::duration time_copy(FootprintCopy& copy) {
    const Clock::time_point start = Clock::now();
    std::memcpy(copy.to.data(), copy.from.data(), copy.to.size());
    benchmark::ClobberMemory();
    return Clock::now() - start;
}

// Runs the benchmark's iterations, warm or cold as its argument says:
// prepare (untimed), the memcpy of footprint bytes and the pass.  The
// benchmark's own time is the pass's; the memcpy's is a counter, and so
// is their ratio.
void run_beside_memcpy(benchmark::State& state, int64_t footprint, PassStep prepare, PassStep pass,
                       PassRun& run) {
    const bool cold = state.range(0) == 1;
    FootprintCopy copy{std::vector<uint8_t>(static_cast<size_t>(footprint), 1),
                       std::vector<uint8_t>(static_cast<size_t>(footprint), 0)};
    Clock::duration passes{};
    Clock::duration copies{};
    const PassRun before = run;
    for (auto _ : state) {
        prepare(run);
        if (cold) {
            evict_caches();
        }
        copies += time_copy(copy);
        if (cold) {
            evict_caches();
        }
        const Clock::duration passed = time_pass(pass, run);
        passes += passed;
        state.SetIterationTime(std::chrono::duration<double>(passed).count());
    }
    state.counters["footprint"] = static_cast<double>(footprint);
    state.counters["memcpy_us"] =
        benchmark::Counter(std::chrono::duration<double, std::micro>(copies).count(),
                           benchmark::Counter::kAvgIterations);
    state.counters["x_memcpy"] = static_cast<double>(passes.count()) /
                                 static_cast<double>(copies.count() > 0 ? copies.count() : 1);
    if (run.moved > before.moved) {
        state.counters["stamped"] = static_cast<double>(run.moved - before.moved) /
                                    static_cast<double>(run.pass - before.pass);
    }
}

// Warm, with as many iterations as the benchmark's time asks; cold, with
// COLD_ITERATIONS.
void warm_only(benchmark::internal::Benchmark* b) {
    b->ArgName("cold")->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);
}
void cold_only(benchmark::internal::Benchmark* b) {
    b->ArgName("cold")
        ->Arg(1)
        ->Iterations(COLD_ITERATIONS)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

void BM_PassSmallLight(benchmark::State& state) {
    open_effect();
    const auto frames = light_frames();
    PassRun run{&frames, 0, 0};
    // The light runs its circle once first, so the trail is a full one.
    while (run.pass < 90) {
        hand_out_next(run);
        pass_next(run);
    }
    run_beside_memcpy(state, pass_footprint_bytes(effect()), hand_out_next, pass_next, run);
}
BENCHMARK(BM_PassSmallLight)->Apply(warm_only);
BENCHMARK(BM_PassSmallLight)->Apply(cold_only);

void BM_PassFullBright(benchmark::State& state) {
    open_effect();
    const std::vector<std::vector<uint32_t>> frames{std::vector<uint32_t>(EFFECT_PIXELS, WHITE)};
    PassRun run{&frames, 0, 0};
    while (run.pass < 30) {
        hand_out_next(run);
        pass_next(run);
    }
    // One pass as the timed ones run, so that the glow is lit as they leave
    // it when the footprint is counted.
    hand_out_full_bright(run);
    pass_next(run);
    run_beside_memcpy(state, pass_footprint_bytes(effect()), hand_out_full_bright, pass_next, run);
    state.counters["region"] = effect().region_count;
}
BENCHMARK(BM_PassFullBright)->Apply(warm_only);
BENCHMARK(BM_PassFullBright)->Apply(cold_only);

void BM_Ingest(benchmark::State& state) {
    open_effect();
    const auto frames = light_frames();
    PassRun run{&frames, 0, 0};
    run_beside_memcpy(state, ingest_footprint_bytes(effect()), hand_out_next, ingest_next, run);
}
BENCHMARK(BM_Ingest)->Apply(warm_only);
BENCHMARK(BM_Ingest)->Apply(cold_only);

// ---- the stages alone ----------------------------------------------------

// The fast picture as a pass leaves it: 0 a small moving light, 1 the whole
// picture bright with one pixel moving, 2 noise with half the pixels bright
// (tens of thousands of runs) and a few moving.  The sweep reads every row
// to find the lit ones, as after a pass without a frame, rather than taking
// them from ingestion's rows' ORs.
void prepare_region(int64_t kind) {
    open_effect();
    Effect& e = effect();
    uint32_t* const fast = e.pictures.fast;
    if (kind == 0) {
        const auto frames = light_frames();
        for (int32_t pass = 0; pass < 6; ++pass) {
            hand_out(frames[pass]);
            ingest_frame(e, DELIVERED);
        }
    } else if (kind == 1) {
        std::fill(fast, fast + EFFECT_PIXELS, 0xFCFCFC);
        std::fill(e.slow_r, e.slow_r + EFFECT_PIXELS, 252);
        std::fill(e.slow_g, e.slow_g + EFFECT_PIXELS, 252);
        std::fill(e.slow_b, e.slow_b + EFFECT_PIXELS, 252);
        e.slow_r[EFFECT_HEIGHT / 2 * EFFECT_WIDTH + EFFECT_WIDTH / 2] = 0;
    } else {
        std::mt19937 random(5);
        std::bernoulli_distribution bright(0.5);
        std::bernoulli_distribution moving(0.001);
        for (int32_t i = 0; i < EFFECT_PIXELS; ++i) {
            fast[i] = bright(random) ? 0xFCFCFC : 0x202020;
            const auto slow = static_cast<uint8_t>(moving(random) ? 0 : (fast[i] & 0xFF));
            e.slow_r[i] = e.slow_g[i] = e.slow_b[i] = slow;
        }
    }
    e.ingest_wrote_picture = false;
}

void BM_MeasureBrightRegion(benchmark::State& state) {
    prepare_region(state.range(0));
    for (auto _ : state) {
        measure_bright_region(effect());
        benchmark::DoNotOptimize(effect().region_count);
    }
    state.counters["region"] = effect().region_count;
}
BENCHMARK(BM_MeasureBrightRegion)
    ->ArgName("picture")  // 0 small light, 1 full bright, 2 noise
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond);

void BM_ZoomAndTrack(benchmark::State& state) {
    int32_t ms = 0;
    TrailState trail{};
    for (auto _ : state) {
        const int32_t zoom = zoom_compute(ms);
        TrailSegment segment;
        benchmark::DoNotOptimize(
            trail_track(trail, 300 + (ms & 63), 300 * 170, 300 * 100, zoom, segment));
        ms += 17;
    }
}
BENCHMARK(BM_ZoomAndTrack);

// The segment of radius `range` at both ends, from one side of the centre
// to the other.
void BM_StampSegment(benchmark::State& state) {
    open_effect();
    const auto radius = static_cast<int32_t>(state.range(0));
    const TrailSegment segment{-40, -20, radius, 40, 20, radius};
    for (auto _ : state) {
        glow_stamp_segment(effect(), segment);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StampSegment)->ArgName("radius")->Arg(20)->Arg(1091)->Unit(benchmark::kMicrosecond);

// A ring of trail around the centre, as a light circling the picture
// leaves it.
void light_ring() {
    for (int32_t step = 0; step < 90; ++step) {
        auto at = [](int32_t k, double scale) {
            return static_cast<int32_t>(scale * std::cos(k * 2.0 * M_PI / 90.0));
        };
        const TrailSegment segment{at(step, 200),     at(step + 67, 160), 40,
                                   at(step + 1, 200), at(step + 68, 160), 40};
        glow_stamp_segment(effect(), segment);
    }
}

// Decay with the accumulator lit by a ring of trail, and with every entry
// lit and no record of where (the worst case: the whole grid).
void BM_Decay(benchmark::State& state) {
    open_effect();
    const bool whole = state.range(0) == 1;
    auto relight = [whole] {
        if (whole) {
            glow_forget_lit(effect());
            std::fill(glow(), glow() + GLOW_ENTRIES, 511);
        } else {
            glow_clear(effect());
            light_ring();
        }
    };
    relight();
    int32_t passes = 0;
    for (auto _ : state) {
        // Start again well before everything has faded out.
        if (++passes == 20) {
            state.PauseTiming();
            relight();
            passes = 0;
            state.ResumeTiming();
        }
        glow_decay(effect());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Decay)->ArgName("whole")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Composition of an empty accumulator, and of one lit everywhere.
void BM_Compose(benchmark::State& state) {
    open_effect();
    if (state.range(0) == 1) {
        glow_forget_lit(effect());
        for (int32_t i = 0; i < GLOW_ENTRIES; ++i) {
            glow()[i] = static_cast<uint16_t>(i % 500);
        }
    }
    int32_t ms = 0;
    for (auto _ : state) {
        glow_compose(effect(), effect().pictures.screen, EFFECT_WIDTH, zoom_compute(ms));
        benchmark::ClobberMemory();
        ms += 33;
    }
}
BENCHMARK(BM_Compose)->ArgName("lit")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- the composition at an output's size ---------------------------------

// The composition at 1280 x 960 (the glow's own size) and at 1920 x 1080
// (a 16:9 source's box, bars cropped away) beside a memcpy of that output
// picture, timed side by side in each iteration, reported as x_memcpy_out:
// the composition writes each output pixel once, so a copy of the picture
// is the least it could cost.  The glow lit by a ring of trail (0), and lit
// everywhere with no record of where (1, the worst case).  With controls
// 1, a ramp's table (fire), unmirrored, over the picture under the trail:
// the blend's second sweep over the output.
struct ScaledBench {
    ComposeScaled plan;
    std::vector<uint32_t> out;
    std::vector<uint32_t> from;
    std::vector<uint32_t> to;
};

void BM_ComposeScaled(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    const bool whole = state.range(2) == 1;
    const bool controls = state.range(3) == 1;
    static ScaledBench bench;
    const size_t pixels = static_cast<size_t>(width) * height;
    bench.out.assign(pixels, 0);
    bench.from.assign(pixels, 1);
    bench.to.assign(pixels, 0);
    const PictureBox box = picture_box(width, height);
    compose_scaled_plan(bench.plan, box, width, height, 1, 1);
    open_effect();
    EffectSettings settings = EFFECT_SETTINGS_DEFAULT;
    if (controls) {
        settings.colour = EFFECT_COLOUR_FIRE;
        settings.mirror = false;
        settings.background = EFFECT_BACKGROUND_PICTURE;
        settings.strength = 60;
    }
    effect_set_controls(effect(), settings);
    if (whole) {
        glow_forget_lit(effect());
        for (int32_t i = 0; i < GLOW_ENTRIES; ++i) {
            glow()[i] = static_cast<uint16_t>(i % 500);
        }
    } else {
        light_ring();
    }
    int32_t ms = 0;
    Clock::duration compose{};
    Clock::duration copy{};
    for (auto _ : state) {
        effect().zoom_fx = zoom_compute(ms);
        state.PauseTiming();
        const Clock::time_point copy_start = Clock::now();
        std::memcpy(bench.to.data(), bench.from.data(), pixels * sizeof(uint32_t));
        benchmark::ClobberMemory();
        copy += Clock::now() - copy_start;
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        glow_compose_scaled(effect(), bench.plan, bench.out.data(), width);
        benchmark::ClobberMemory();
        compose += Clock::now() - start;
        ms += 33;
    }
    // The other benchmarks run the effect's own look.
    effect_set_controls(effect(), EFFECT_SETTINGS_DEFAULT);
    state.counters["x_memcpy_out"] = static_cast<double>(compose.count()) /
                                     static_cast<double>(copy.count() > 0 ? copy.count() : 1);
}
BENCHMARK(BM_ComposeScaled)
    ->ArgNames({"width", "height", "whole", "controls"})
    ->Args({1280, 960, 0, 0})
    ->Args({1280, 960, 1, 0})
    ->Args({1920, 1080, 0, 0})
    ->Args({1920, 1080, 1, 0})
    ->Args({1920, 1080, 0, 1})
    ->Args({1920, 1080, 1, 1})
    ->Unit(benchmark::kMicrosecond);

// A 1920 x 1080 frame (a moving light's, on black with noise) fitted into
// the effect's picture, beside a memcpy of the frame: the fit reads each
// of its pixels once.
void BM_Fit(benchmark::State& state) {
    constexpr int32_t WIDTH = 1920;
    constexpr int32_t HEIGHT = 1080;
    static PictureFit fit;
    picture_fit_plan(fit, WIDTH, HEIGHT, static_cast<PictureOrientation>(state.range(0)), 16, 9);
    std::vector<uint32_t> frame(static_cast<size_t>(WIDTH) * HEIGHT);
    std::mt19937 random(3);
    for (uint32_t& p : frame) {
        p = random() & 0x1F1F1F;
    }
    std::vector<uint32_t> copy(frame.size());
    std::vector<uint32_t> analysis(EFFECT_PIXELS);
    Clock::duration fitting{};
    Clock::duration copying{};
    for (auto _ : state) {
        state.PauseTiming();
        const Clock::time_point copy_start = Clock::now();
        std::memcpy(copy.data(), frame.data(), frame.size() * sizeof(uint32_t));
        benchmark::ClobberMemory();
        copying += Clock::now() - copy_start;
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(picture_fit_frame(
            fit, reinterpret_cast<const uint8_t*>(frame.data()), WIDTH * 4, analysis.data()));
        benchmark::ClobberMemory();
        fitting += Clock::now() - start;
    }
    state.counters["x_memcpy_out"] = static_cast<double>(fitting.count()) /
                                     static_cast<double>(copying.count() > 0 ? copying.count() : 1);
}
BENCHMARK(BM_Fit)->ArgName("orientation")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The console's table, and then a table of each pass and ingestion beside
// the memcpy of its footprint, warm and cold side by side, and the
// compositions' and the fit's ratios to the memcpy of their pictures.
struct BesideMemcpy {
    bool measured;
    double pass_us;
    double memcpy_us;
    double x_memcpy;
};

struct WarmAndColdRow {
    std::string name;  // the benchmark's, with the aggregate's when there is one
    double footprint;
    BesideMemcpy warm;
    BesideMemcpy cold;
};

// One side's columns, dashes for a side that was not run (a filter).
void print_beside_memcpy(const BesideMemcpy& side) {
    if (side.measured) {
        std::printf(" | %8.1f %8.1f %5.2fx", side.pass_us, side.memcpy_us, side.x_memcpy);
    } else {
        std::printf(" | %8s %8s %6s", "-", "-", "-");
    }
}

double counter(const benchmark::BenchmarkReporter::Run& run, const char* name) {
    const auto found = run.counters.find(name);
    return found != run.counters.end() ? found->second.value : 0.0;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Spreads (stddev, cv) have no ratio worth printing.
            const bool spread = run.aggregate_name == "stddev" || run.aggregate_name == "cv";
            if (run.error_occurred || spread) {
                continue;
            }
            if (run.counters.count("footprint") != 0) {
                add_pass(run);
            }
            if (run.counters.count("x_memcpy_out") != 0) {
                out_ratios_.emplace_back(run.benchmark_name(), counter(run, "x_memcpy_out"));
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (!passes_.empty()) {
            std::printf(
                "\nwarm: the caches as the iterations before left them; cold: after a "
                "read of %zu MB.  Times in us.\n",
                EVICTION_BYTES >> 20);
            std::printf("%-28s %10s | %8s %8s %6s | %8s %8s %6s | %9s\n", "", "footprint", "warm",
                        "memcpy", "ratio", "cold", "memcpy", "ratio", "cold/warm");
        }
        for (const WarmAndColdRow& row : passes_) {
            std::printf("%-28s %10.0f", row.name.c_str(), row.footprint);
            print_beside_memcpy(row.warm);
            print_beside_memcpy(row.cold);
            if (row.warm.measured && row.cold.measured && row.warm.pass_us > 0) {
                std::printf(" | %8.2fx\n", row.cold.pass_us / row.warm.pass_us);
            } else {
                std::printf(" | %9s\n", "-");
            }
        }
        for (const auto& [name, ratio] : out_ratios_) {
            std::printf("%-44s %6.2fx memcpy of the picture written (read, for the fit)\n",
                        name.c_str(), ratio);
        }
        double load[3] = {};
        if (getloadavg(load, 3) == 3) {
            std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
        }
    }

private:
    // The warm and the cold run of a pass share a row.
    void add_pass(const Run& run) {
        std::string name = run.run_name.function_name;
        if (!run.aggregate_name.empty()) {
            name += "_" + run.aggregate_name;
        }
        WarmAndColdRow* row = nullptr;
        for (WarmAndColdRow& known : passes_) {
            row = known.name == name ? &known : row;
        }
        if (row == nullptr) {
            passes_.push_back({name, counter(run, "footprint"), {}, {}});
            row = &passes_.back();
        }
        const BesideMemcpy times{true, run.GetAdjustedRealTime(), counter(run, "memcpy_us"),
                                 counter(run, "x_memcpy")};
        (run.run_name.args == "cold:1" ? row->cold : row->warm) = times;
    }

    std::vector<WarmAndColdRow> passes_;
    std::vector<std::pair<std::string, double>> out_ratios_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
