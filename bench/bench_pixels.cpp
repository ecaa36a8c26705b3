// Pixels per second of every converter and pixel operation over one
// 320x240 picture, converted or combined row by row as the display does:
// the entry point as the run starts it, the entry point at each level of
// processor features the processor has (_plain, _mmx, _sse2: masked as
// FLAREWAKE_CPU does), the plain row called directly (_c, beside _plain it
// shows what the dispatch costs), memcpy of the same destination bytes as
// the ceiling, and SDL's SDL_ConvertPixels of the same picture and format
// as the peer.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cpu/cpu.h"
#include "display/convert.h"
#include "display/convert_rows.h"
#include "pixelops/pixelops.h"
#include "pixelops/pixelops_rows.h"

namespace {

constexpr int32_t WIDTH = 320;
constexpr int32_t HEIGHT = 240;
constexpr int32_t PIXELS = WIDTH * HEIGHT;

const std::vector<uint32_t>& picture(uint32_t seed) {
    static std::vector<uint32_t> pictures[2];
    std::vector<uint32_t>& pixels = pictures[seed & 1];
    if (pixels.empty()) {
        std::mt19937 random(seed);
        pixels.resize(PIXELS);
        for (uint32_t& pixel : pixels) {
            pixel = random();
        }
    }
    return pixels;
}

void count_pixels(benchmark::State& state) {
    state.counters["pix/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * PIXELS,
                                                 benchmark::Counter::kIsRate);
}

// Masks the features to level for one benchmark, and gives the run's own
// back when it ends; a level beyond the processor's is skipped.
constexpr uint32_t AS_STARTED = ~0u;

bool enter_level(benchmark::State& state, uint32_t level) {
    if (level != AS_STARTED) {
        if ((cpu_processor_features() & level) != level) {
            state.SkipWithError("the processor lacks this level");
            return false;
        }
        cpu_mask_features(level);
    }
    return true;
}

void leave_level(uint32_t level, uint32_t started) {
    if (level != AS_STARTED) {
        cpu_mask_features(started);
    }
}

void bench_convert(benchmark::State& state, ConvertFn convert, int32_t bytes_per_pixel,
                   uint32_t level) {
    const uint32_t started = cpu_features();
    if (!enter_level(state, level)) {
        return;
    }
    const std::vector<uint32_t>& source = picture(1);
    std::vector<uint8_t> screen(static_cast<size_t>(PIXELS * bytes_per_pixel));
    const int32_t pitch = WIDTH * bytes_per_pixel;
    for (auto _ : state) {
        for (int32_t row = 0; row < HEIGHT; ++row) {
            convert(screen.data() + row * pitch, source.data() + row * WIDTH, WIDTH);
        }
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    count_pixels(state);
    leave_level(level, started);
}

void bench_memcpy(benchmark::State& state, int32_t bytes_per_pixel) {
    const std::vector<uint32_t>& source = picture(1);
    std::vector<uint8_t> screen(static_cast<size_t>(PIXELS * bytes_per_pixel));
    const int32_t pitch = WIDTH * bytes_per_pixel;
    for (auto _ : state) {
        for (int32_t row = 0; row < HEIGHT; ++row) {
            memcpy(screen.data() + row * pitch, source.data() + row * WIDTH,
                   static_cast<size_t>(pitch));
        }
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    count_pixels(state);
}

// SDL's whole-picture conversion; same_bytes says whether it wrote what
// the converter writes, so that the two did the same work.
void bench_sdl(benchmark::State& state, ConvertFn convert, uint32_t sdl_format,
               int32_t bytes_per_pixel) {
    const std::vector<uint32_t>& source = picture(1);
    const size_t bytes = static_cast<size_t>(PIXELS * bytes_per_pixel);
    std::vector<uint8_t> screen(bytes);
    std::vector<uint8_t> ours(bytes);
    const int32_t pitch = WIDTH * bytes_per_pixel;
    for (int32_t row = 0; row < HEIGHT; ++row) {
        convert(ours.data() + row * pitch, source.data() + row * WIDTH, WIDTH);
    }
    for (auto _ : state) {
        if (SDL_ConvertPixels(WIDTH, HEIGHT, SDL_PIXELFORMAT_RGB888, source.data(), WIDTH * 4,
                              sdl_format, screen.data(), pitch) != 0) {
            state.SkipWithError(SDL_GetError());
            break;
        }
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    state.counters["same_bytes"] = screen == ours ? 1 : 0;
    count_pixels(state);
}

// The entry point as started and at each level, the plain row alone, the
// ceiling and the peer.
#define CONVERTER(format, bytes, sdl_format)                                                 \
    BENCHMARK_CAPTURE(bench_convert, convert_##format, convert_##format, bytes, AS_STARTED); \
    BENCHMARK_CAPTURE(bench_convert, convert_##format##_plain, convert_##format, bytes,      \
                      CPU_LEVEL_PLAIN);                                                      \
    BENCHMARK_CAPTURE(bench_convert, convert_##format##_mmx, convert_##format, bytes,        \
                      CPU_LEVEL_MMX);                                                        \
    BENCHMARK_CAPTURE(bench_convert, convert_##format##_sse2, convert_##format, bytes,       \
                      CPU_LEVEL_SSE2);                                                       \
    BENCHMARK_CAPTURE(bench_convert, convert_##format##_c, convert_##format##_c, bytes,      \
                      AS_STARTED);                                                           \
    BENCHMARK_CAPTURE(bench_memcpy, memcpy_##format, bytes);                                 \
    BENCHMARK_CAPTURE(bench_sdl, SDL_ConvertPixels_##format, convert_##format, sdl_format, bytes)

// SDL names 24-bit formats by byte order and packed formats by word: bytes
// B, G, R are its BGR24.  xrgb32 has no kernel of its own: its rows are the
// block copy's, whose kernel is MMX's from the MMX level up.
CONVERTER(xrgb32, 4, SDL_PIXELFORMAT_RGB888);
CONVERTER(xbgr32, 4, SDL_PIXELFORMAT_BGR888);
CONVERTER(rgb24, 3, SDL_PIXELFORMAT_BGR24);
CONVERTER(bgr24, 3, SDL_PIXELFORMAT_RGB24);
CONVERTER(rgb565, 2, SDL_PIXELFORMAT_RGB565);
CONVERTER(bgr565, 2, SDL_PIXELFORMAT_BGR565);
CONVERTER(rgb555, 2, SDL_PIXELFORMAT_RGB555);
CONVERTER(bgr555, 2, SDL_PIXELFORMAT_BGR555);

// The pixel operations, all with one signature; the fourth operand is fixed
// to a value that takes the full arithmetic path.
typedef void (*PixFn)(uint32_t*, const uint32_t*, uint32_t);

void pix_blend_fade_half(uint32_t* d, const uint32_t* s, uint32_t n) {
    pix_blend_fade(d, s, n, 128);
}
void pix_blend_fade_half_c(uint32_t* d, const uint32_t* s, uint32_t n) {
    pix_blend_fade_c(d, s, n, 128);
}
void pix_blend_sub_some(uint32_t* d, const uint32_t* s, uint32_t n) {
    pix_blend_sub(d, s, n, 0x10203040);
}
void pix_blend_sub_some_c(uint32_t* d, const uint32_t* s, uint32_t n) {
    pix_blend_sub_c(d, s, n, 0x10203040);
}

void bench_pix(benchmark::State& state, PixFn op, uint32_t level) {
    const uint32_t started = cpu_features();
    if (!enter_level(state, level)) {
        return;
    }
    const std::vector<uint32_t>& source = picture(1);
    std::vector<uint32_t> destination = picture(2);
    for (auto _ : state) {
        for (int32_t row = 0; row < HEIGHT; ++row) {
            op(destination.data() + row * WIDTH, source.data() + row * WIDTH, WIDTH);
        }
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    count_pixels(state);
    leave_level(level, started);
}

#define PIXOP(name, op)                                              \
    BENCHMARK_CAPTURE(bench_pix, name, op, AS_STARTED);              \
    BENCHMARK_CAPTURE(bench_pix, name##_plain, op, CPU_LEVEL_PLAIN); \
    BENCHMARK_CAPTURE(bench_pix, name##_mmx, op, CPU_LEVEL_MMX);     \
    BENCHMARK_CAPTURE(bench_pix, name##_c, op##_c, AS_STARTED)

BENCHMARK_CAPTURE(bench_memcpy, memcpy_pixels, 4);
PIXOP(pix_copy, pix_copy);
PIXOP(pix_multiply, pix_multiply);
PIXOP(pix_blend, pix_blend);
PIXOP(pix_blend_fade, pix_blend_fade_half);
PIXOP(pix_overlay, pix_overlay);
PIXOP(pix_blend_sub, pix_blend_sub_some);

}  // namespace

BENCHMARK_MAIN();
