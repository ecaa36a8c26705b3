// Pixels per second of every converter and pixel operation over one
// 320x240 picture, converted or combined row by row as the display does:
// the entry point, each kernel of the build on its own (MMX, SSE2), the
// plain row, memcpy of the same destination bytes as the ceiling, and SDL's
// SDL_ConvertPixels of the same picture and format as the peer.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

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

void bench_convert(benchmark::State& state, ConvertFn convert, int32_t bytes_per_pixel) {
    const std::vector<uint32_t>& source = picture(1);
    std::vector<uint8_t> screen(static_cast<size_t>(PIXELS * bytes_per_pixel));
    const int32_t pitch = WIDTH * bytes_per_pixel;
    for (auto _ : state) {
        for (int32_t row = 0; row < HEIGHT; ++row) {
            convert(source.data() + row * WIDTH, screen.data() + row * pitch, WIDTH);
        }
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    count_pixels(state);
}

void bench_row(benchmark::State& state, void (*row_fn)(void*, const uint32_t*, int32_t),
               int32_t bytes_per_pixel) {
    const std::vector<uint32_t>& source = picture(1);
    std::vector<uint8_t> screen(static_cast<size_t>(PIXELS * bytes_per_pixel));
    const int32_t pitch = WIDTH * bytes_per_pixel;
    for (auto _ : state) {
        for (int32_t row = 0; row < HEIGHT; ++row) {
            row_fn(screen.data() + row * pitch, source.data() + row * WIDTH, WIDTH);
        }
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    count_pixels(state);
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
        convert(source.data() + row * WIDTH, ours.data() + row * pitch, WIDTH);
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

#define CONVERTER(format, bytes, sdl_format)                                         \
    BENCHMARK_CAPTURE(bench_convert, convert_##format, convert_##format, bytes);     \
    BENCHMARK_CAPTURE(bench_row, convert_##format##_c, convert_##format##_c, bytes); \
    BENCHMARK_CAPTURE(bench_memcpy, memcpy_##format, bytes);                         \
    BENCHMARK_CAPTURE(bench_sdl, SDL_ConvertPixels_##format, convert_##format, sdl_format, bytes)

#ifdef FLAREWAKE_CONVERT_MMX
#define KERNEL_MMX(format, bytes) \
    BENCHMARK_CAPTURE(bench_row, convert_##format##_mmx, convert_##format##_mmx, bytes)
#else
#define KERNEL_MMX(format, bytes)
#endif
#ifdef FLAREWAKE_CONVERT_SSE2
#define KERNEL_SSE2(format, bytes) \
    BENCHMARK_CAPTURE(bench_row, convert_##format##_sse2, convert_##format##_sse2, bytes)
#else
#define KERNEL_SSE2(format, bytes)
#endif

#define KERNELS(format, bytes) \
    KERNEL_MMX(format, bytes); \
    KERNEL_SSE2(format, bytes)

// SDL names 24-bit formats by byte order and packed formats by word: bytes
// B, G, R are its BGR24.  The plain 32-bit copy has no kernel of its own
// (fast_copy's is behind the entry point).
CONVERTER(copy32, 4, SDL_PIXELFORMAT_RGB888);
CONVERTER(bgr32, 4, SDL_PIXELFORMAT_BGR888);
KERNELS(bgr32, 4);
CONVERTER(rgb24, 3, SDL_PIXELFORMAT_BGR24);
KERNELS(rgb24, 3);
CONVERTER(bgr24, 3, SDL_PIXELFORMAT_RGB24);
KERNELS(bgr24, 3);
CONVERTER(rgb565, 2, SDL_PIXELFORMAT_RGB565);
KERNELS(rgb565, 2);
CONVERTER(bgr565, 2, SDL_PIXELFORMAT_BGR565);
KERNELS(bgr565, 2);
CONVERTER(rgb555, 2, SDL_PIXELFORMAT_RGB555);
KERNELS(rgb555, 2);
CONVERTER(bgr555, 2, SDL_PIXELFORMAT_BGR555);
KERNELS(bgr555, 2);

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

void bench_pix(benchmark::State& state, PixFn op) {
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
}

#define PIXOP(name, op)                     \
    BENCHMARK_CAPTURE(bench_pix, name, op); \
    BENCHMARK_CAPTURE(bench_pix, name##_c, op##_c)

BENCHMARK_CAPTURE(bench_memcpy, memcpy_pixels, 4);
PIXOP(pix_copy, pix_copy);
PIXOP(pix_multiply, pix_multiply);
PIXOP(pix_blend, pix_blend);
PIXOP(pix_blend_fade, pix_blend_fade_half);
PIXOP(pix_overlay, pix_overlay);
PIXOP(pix_blend_sub, pix_blend_sub_some);

}  // namespace

BENCHMARK_MAIN();
