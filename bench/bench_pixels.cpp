// Pixels per second of every converter and pixel operation over one
// 320x240 picture, converted or combined row by row (as the display
// converts into a screen whose rows have a gap between them): the entry
// point as the run starts it, the entry point at each level of processor
// features the processor has (_plain, _mmx, _sse2, _avx2: masked as
// FLAREWAKE_CPU does), the plain row called directly (_c, beside _plain it
// shows what the dispatch costs), and memcpy of the same destination bytes,
// row by row, as the ceiling.  The beside_ rows run the entry point as
// started and a peer in turn over the same picture, in the same run, and
// print both times and their ratio: SDL's SDL_ConvertPixels and swscale for
// the converters, which convert the picture as the display does into a
// screen without gaps (convert_picture: one call), and pixman's nearest
// operation for the pixel operations, row by row.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>
extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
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
constexpr uint32_t SCREEN_PICTURE = 3;

// Buffers on 64-byte boundaries, as SDL and pixman place their pixels.
template <typename T>
struct CacheLineAligned {
    using value_type = T;
    CacheLineAligned() = default;
    template <typename U>
    CacheLineAligned(const CacheLineAligned<U>&) {}
    T* allocate(size_t n) {
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64)));
    }
    void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(64)); }
    bool operator==(const CacheLineAligned&) const { return true; }
};
template <typename T>
using Buffer = std::vector<T, CacheLineAligned<T>>;

// Pictures of random words: 1 and 2 for the pixel operations, whose top
// bytes are opacities; 3 for the converters, with the top bytes 0 as the
// effect leaves them (swscale carries the top byte into the fourth byte
// where xbgr32 writes 0).
const Buffer<uint32_t>& picture(uint32_t seed) {
    static Buffer<uint32_t> pictures[4];
    Buffer<uint32_t>& pixels = pictures[seed & 3];
    if (pixels.empty()) {
        std::mt19937 random(seed);
        pixels.resize(PIXELS);
        for (uint32_t& pixel : pixels) {
            pixel = seed == SCREEN_PICTURE ? random() & 0x00FFFFFF : random();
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
    const Buffer<uint32_t>& source = picture(SCREEN_PICTURE);
    Buffer<uint8_t> screen(static_cast<size_t>(PIXELS * bytes_per_pixel));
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
    const Buffer<uint32_t>& source = picture(SCREEN_PICTURE);
    Buffer<uint8_t> screen(static_cast<size_t>(PIXELS * bytes_per_pixel));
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

// Ours and a peer over the same picture in turn, every iteration, each timed
// on its own: the row shows both times per picture and their ratio (ours
// over theirs: below 1, ours is the faster), so that a change of load
// during the run falls on both alike.
template <typename Ours, typename Theirs>
void side_by_side(benchmark::State& state, Ours ours, Theirs theirs) {
    using Clock = std::chrono::steady_clock;
    Clock::duration ours_time{};
    Clock::duration theirs_time{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        ours();
        benchmark::ClobberMemory();
        const Clock::time_point middle = Clock::now();
        theirs();
        benchmark::ClobberMemory();
        ours_time += middle - start;
        theirs_time += Clock::now() - middle;
    }
    const double ours_us = std::chrono::duration<double, std::micro>(ours_time).count();
    const double theirs_us = std::chrono::duration<double, std::micro>(theirs_time).count();
    state.counters["ours_us"] = benchmark::Counter(ours_us, benchmark::Counter::kAvgIterations);
    state.counters["theirs_us"] = benchmark::Counter(theirs_us, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = theirs_us > 0 ? ours_us / theirs_us : 0;
}

// The converter over the picture as the display runs it: a screen whose
// rows follow one another without a gap, converted in one call.
void convert_screen(ConvertFn convert, const uint32_t* source, uint8_t* screen,
                    int32_t bytes_per_pixel) {
    convert_picture(convert, screen, WIDTH * bytes_per_pixel, source, WIDTH, HEIGHT,
                    bytes_per_pixel);
}

// A converter beside a peer's conversion of the same picture to the same
// format, both writing the same screen in turn; same_bytes says whether the
// peer writes what the converter writes, so that the two do the same work.
template <typename Peer>
void bench_beside(benchmark::State& state, ConvertFn convert, int32_t bytes_per_pixel, Peer peer) {
    const Buffer<uint32_t>& source = picture(SCREEN_PICTURE);
    const size_t bytes = static_cast<size_t>(PIXELS * bytes_per_pixel);
    Buffer<uint8_t> screen(bytes);
    Buffer<uint8_t> theirs(bytes);
    convert_screen(convert, source.data(), screen.data(), bytes_per_pixel);
    if (!peer(source.data(), theirs.data())) {
        state.SkipWithError("the peer cannot convert to this format");
        return;
    }
    const bool same = screen == theirs;
    side_by_side(
        state, [&] { convert_screen(convert, source.data(), screen.data(), bytes_per_pixel); },
        [&] { peer(source.data(), screen.data()); });
    state.counters["same_bytes"] = same ? 1 : 0;
}

// SDL's whole-picture conversion.
void bench_sdl(benchmark::State& state, ConvertFn convert, int32_t bytes_per_pixel,
               uint32_t sdl_format) {
    const int32_t pitch = WIDTH * bytes_per_pixel;
    bench_beside(state, convert, bytes_per_pixel, [=](const uint32_t* source, uint8_t* screen) {
        return SDL_ConvertPixels(WIDTH, HEIGHT, SDL_PIXELFORMAT_RGB888, source, WIDTH * 4,
                                 sdl_format, screen, pitch) == 0;
    });
}

// swscale's unscaled conversion from bytes B, G, R, X (an XRGB32 word).
void bench_swscale(benchmark::State& state, ConvertFn convert, int32_t bytes_per_pixel,
                   AVPixelFormat format) {
    SwsContext* context = sws_getContext(WIDTH, HEIGHT, AV_PIX_FMT_BGR0, WIDTH, HEIGHT, format,
                                         SWS_POINT, nullptr, nullptr, nullptr);
    if (context == nullptr) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    const int source_stride[1] = {WIDTH * 4};
    const int screen_stride[1] = {WIDTH * bytes_per_pixel};
    bench_beside(state, convert, bytes_per_pixel, [=](const uint32_t* source, uint8_t* screen) {
        const uint8_t* const planes[1] = {reinterpret_cast<const uint8_t*>(source)};
        uint8_t* const screens[1] = {screen};
        return sws_scale(context, planes, source_stride, 0, HEIGHT, screens, screen_stride) ==
               HEIGHT;
    });
    sws_freeContext(context);
}

// The entry point as started and at each level, the plain row alone, the
// ceiling and the peers.
#define CONVERTER(format, bytes, sdl_format, sws_format)                                     \
    BENCHMARK_CAPTURE(bench_convert, convert_##format, convert_##format, bytes, AS_STARTED); \
    BENCHMARK_CAPTURE(bench_convert, convert_##format##_plain, convert_##format, bytes,      \
                      CPU_LEVEL_PLAIN);                                                      \
    BENCHMARK_CAPTURE(bench_convert, convert_##format##_mmx, convert_##format, bytes,        \
                      CPU_LEVEL_MMX);                                                        \
    BENCHMARK_CAPTURE(bench_convert, convert_##format##_sse2, convert_##format, bytes,       \
                      CPU_LEVEL_SSE2);                                                       \
    BENCHMARK_CAPTURE(bench_convert, convert_##format##_avx2, convert_##format, bytes,       \
                      CPU_LEVEL_AVX2);                                                       \
    BENCHMARK_CAPTURE(bench_convert, convert_##format##_c, convert_##format##_c, bytes,      \
                      AS_STARTED);                                                           \
    BENCHMARK_CAPTURE(bench_memcpy, memcpy_##format, bytes);                                 \
    BENCHMARK_CAPTURE(bench_sdl, beside_SDL_ConvertPixels_##format, convert_##format, bytes, \
                      sdl_format);                                                           \
    BENCHMARK_CAPTURE(bench_swscale, beside_swscale_##format, convert_##format, bytes, sws_format)

// SDL names 24-bit formats by byte order and packed formats by word: bytes
// B, G, R are its BGR24.  FFmpeg names them all by byte order, but for the
// 16-bit ones, named by word with the byte order after it.
CONVERTER(xrgb32, 4, SDL_PIXELFORMAT_RGB888, AV_PIX_FMT_BGR0);
CONVERTER(xbgr32, 4, SDL_PIXELFORMAT_BGR888, AV_PIX_FMT_RGB0);
CONVERTER(rgb24, 3, SDL_PIXELFORMAT_BGR24, AV_PIX_FMT_BGR24);
CONVERTER(bgr24, 3, SDL_PIXELFORMAT_RGB24, AV_PIX_FMT_RGB24);
CONVERTER(rgb565, 2, SDL_PIXELFORMAT_RGB565, AV_PIX_FMT_RGB565LE);
CONVERTER(bgr565, 2, SDL_PIXELFORMAT_BGR565, AV_PIX_FMT_BGR565LE);
CONVERTER(rgb555, 2, SDL_PIXELFORMAT_RGB555, AV_PIX_FMT_RGB555LE);
CONVERTER(bgr555, 2, SDL_PIXELFORMAT_BGR555, AV_PIX_FMT_BGR555LE);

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
    const Buffer<uint32_t>& source = picture(1);
    Buffer<uint32_t> destination = picture(2);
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

void pix_picture(PixFn op, uint32_t* destination, const uint32_t* source) {
    for (int32_t row = 0; row < HEIGHT; ++row) {
        op(destination + row * WIDTH, source + row * WIDTH, WIDTH);
    }
}

// The images pixman works on: the picture's words as a8r8g8b8, whose top
// byte is the opacity as ours is.
pixman_image_t* pixman_picture(const uint32_t* pixels) {
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, WIDTH, HEIGHT, const_cast<uint32_t*>(pixels),
                                    WIDTH * 4);
}

// An operation beside pixman's nearest one, both working on the same
// destination in turn.  Pixman's blends work on premultiplied colour and
// round otherwise, so the bytes differ: the work is of the same kind, and
// neither's cost depends on what the destination holds.  The peer
// composites the whole picture at once.
template <typename Peer>
void bench_beside_pixman(benchmark::State& state, PixFn op, Peer peer) {
    const Buffer<uint32_t>& source = picture(1);
    Buffer<uint32_t> destination = picture(2);
    pixman_image_t* source_image = pixman_picture(source.data());
    pixman_image_t* destination_image = pixman_picture(destination.data());
    side_by_side(
        state, [&] { pix_picture(op, destination.data(), source.data()); },
        [&] {
            peer(source_image, destination_image, const_cast<uint32_t*>(source.data()),
                 destination.data());
        });
    pixman_image_unref(destination_image);
    pixman_image_unref(source_image);
}

void pixman_composite(pixman_op_t op, pixman_image_t* source, pixman_image_t* mask,
                      pixman_image_t* destination) {
    pixman_image_composite32(op, source, mask, destination, 0, 0, 0, 0, 0, 0, WIDTH, HEIGHT);
}

// OVER with the source's own opacity, for pix_blend and pix_overlay.
void pixman_over(pixman_image_t* source, pixman_image_t* destination, uint32_t*, uint32_t*) {
    pixman_composite(PIXMAN_OP_OVER, source, nullptr, destination);
}

// OVER through a solid mask of half opacity, for pix_blend_fade's factor 128.
void pixman_over_half(pixman_image_t* source, pixman_image_t* destination, uint32_t*, uint32_t*) {
    static const pixman_color_t HALF = {0, 0, 0, 0x8000};
    static pixman_image_t* const mask = pixman_image_create_solid_fill(&HALF);
    pixman_composite(PIXMAN_OP_OVER, source, mask, destination);
}

// IN_REVERSE through the source as a component-alpha mask under opaque
// white: each destination channel times the source's same channel, / 255.
void pixman_multiply(pixman_image_t*, pixman_image_t* destination, uint32_t* source, uint32_t*) {
    static const pixman_color_t WHITE = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    static pixman_image_t* const white = pixman_image_create_solid_fill(&WHITE);
    pixman_image_t* mask = pixman_picture(source);
    pixman_image_set_component_alpha(mask, 1);
    pixman_composite(PIXMAN_OP_IN_REVERSE, white, mask, destination);
    pixman_image_unref(mask);
}

// The block transfer of 32-bit pixels, strides in words.
void pixman_copy(pixman_image_t*, pixman_image_t*, uint32_t* source, uint32_t* destination) {
    pixman_blt(source, destination, WIDTH, WIDTH, 32, 32, 0, 0, 0, 0, WIDTH, HEIGHT);
}

#define PIXOP(name, op)                                              \
    BENCHMARK_CAPTURE(bench_pix, name, op, AS_STARTED);              \
    BENCHMARK_CAPTURE(bench_pix, name##_plain, op, CPU_LEVEL_PLAIN); \
    BENCHMARK_CAPTURE(bench_pix, name##_mmx, op, CPU_LEVEL_MMX);     \
    BENCHMARK_CAPTURE(bench_pix, name##_sse2, op, CPU_LEVEL_SSE2);   \
    BENCHMARK_CAPTURE(bench_pix, name##_avx2, op, CPU_LEVEL_AVX2);   \
    BENCHMARK_CAPTURE(bench_pix, name##_c, op##_c, AS_STARTED)

BENCHMARK_CAPTURE(bench_memcpy, memcpy_pixels, 4);
PIXOP(pix_copy, pix_copy);
BENCHMARK_CAPTURE(bench_beside_pixman, beside_pixman_blt_pix_copy, pix_copy, pixman_copy);
PIXOP(pix_multiply, pix_multiply);
BENCHMARK_CAPTURE(bench_beside_pixman, beside_pixman_in_reverse_ca_pix_multiply, pix_multiply,
                  pixman_multiply);
PIXOP(pix_blend, pix_blend);
BENCHMARK_CAPTURE(bench_beside_pixman, beside_pixman_over_pix_blend, pix_blend, pixman_over);
PIXOP(pix_blend_fade, pix_blend_fade_half);
BENCHMARK_CAPTURE(bench_beside_pixman, beside_pixman_over_half_mask_pix_blend_fade,
                  pix_blend_fade_half, pixman_over_half);
PIXOP(pix_overlay, pix_overlay);
BENCHMARK_CAPTURE(bench_beside_pixman, beside_pixman_over_pix_overlay, pix_overlay, pixman_over);
PIXOP(pix_blend_sub, pix_blend_sub_some);

}  // namespace

BENCHMARK_MAIN();
