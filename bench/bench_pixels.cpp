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
// operation for the pixel operations, row by row.  The blends run over
// sources of random opacities and again over opaque ones (_opaque), which
// pixman's blends copy instead of blending.
//
// With FLAREWAKE_CPU set, the peers are held to the instruction sets of the
// level it names, as ours are: swscale through av_force_cpu_flags, pixman
// through its PIXMAN_DISABLE setting, which pixman reads as it is loaded,
// so the program starts itself again with it set when the setting it was
// started with is not the one the level asks for.  The first lines printed
// say at which level each side runs.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <unistd.h>
extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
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
constexpr uint32_t SOURCE_PICTURE = 1;
constexpr uint32_t DESTINATION_PICTURE = 2;
constexpr uint32_t SCREEN_PICTURE = 3;
constexpr uint32_t OPAQUE_SOURCE_PICTURE = 4;
constexpr uint32_t PICTURES = 5;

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

// Pictures of random words, each seeded by its number: a source and a
// destination for the pixel operations, whose top bytes are opacities; the
// screen for the converters, with the top bytes 0 as the effect leaves them
// (swscale carries the top byte into the fourth byte where xbgr32 writes
// 0); and a source whose top bytes are all 255.
const Buffer<uint32_t>& picture(uint32_t seed) {
    static Buffer<uint32_t> pictures[PICTURES];
    Buffer<uint32_t>& pixels = pictures[seed % PICTURES];
    if (pixels.empty()) {
        std::mt19937 random(seed);
        pixels.resize(PIXELS);
        for (uint32_t& pixel : pixels) {
            pixel = random();
            pixel = seed == SCREEN_PICTURE ? pixel & 0x00FFFFFF : pixel;
            pixel = seed == OPAQUE_SOURCE_PICTURE ? pixel | 0xFF000000 : pixel;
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

void bench_pix(benchmark::State& state, PixFn op, uint32_t level, uint32_t source_picture) {
    const uint32_t started = cpu_features();
    if (!enter_level(state, level)) {
        return;
    }
    const Buffer<uint32_t>& source = picture(source_picture);
    Buffer<uint32_t> destination = picture(DESTINATION_PICTURE);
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
void bench_beside_pixman(benchmark::State& state, PixFn op, Peer peer, uint32_t source_picture) {
    const Buffer<uint32_t>& source = picture(source_picture);
    Buffer<uint32_t> destination = picture(DESTINATION_PICTURE);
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

// The block transfer of 32-bit pixels, strides in words.  Pixman's C
// paths have no block transfer (pixman_blt gives false with its vector
// paths disabled): there SRC, which they do with memcpy row by row.
void pixman_copy(pixman_image_t* source_image, pixman_image_t* destination_image, uint32_t* source,
                 uint32_t* destination) {
    if (!pixman_blt(source, destination, WIDTH, WIDTH, 32, 32, 0, 0, 0, 0, WIDTH, HEIGHT)) {
        pixman_composite(PIXMAN_OP_SRC, source_image, nullptr, destination_image);
    }
}

#define PIXOP(name, op)                                                              \
    BENCHMARK_CAPTURE(bench_pix, name, op, AS_STARTED, SOURCE_PICTURE);              \
    BENCHMARK_CAPTURE(bench_pix, name##_plain, op, CPU_LEVEL_PLAIN, SOURCE_PICTURE); \
    BENCHMARK_CAPTURE(bench_pix, name##_mmx, op, CPU_LEVEL_MMX, SOURCE_PICTURE);     \
    BENCHMARK_CAPTURE(bench_pix, name##_sse2, op, CPU_LEVEL_SSE2, SOURCE_PICTURE);   \
    BENCHMARK_CAPTURE(bench_pix, name##_avx2, op, CPU_LEVEL_AVX2, SOURCE_PICTURE);   \
    BENCHMARK_CAPTURE(bench_pix, name##_c, op##_c, AS_STARTED, SOURCE_PICTURE)

// A blend again over the opaque source: as started and its plain row.
#define PIXOP_OPAQUE(name, op)                                                          \
    BENCHMARK_CAPTURE(bench_pix, name##_opaque, op, AS_STARTED, OPAQUE_SOURCE_PICTURE); \
    BENCHMARK_CAPTURE(bench_pix, name##_opaque_c, op##_c, AS_STARTED, OPAQUE_SOURCE_PICTURE)

// An operation beside pixman's over the random source, and a blend's again
// over the opaque one.
#define BESIDE_PIXMAN(name, op, peer) \
    BENCHMARK_CAPTURE(bench_beside_pixman, name, op, peer, SOURCE_PICTURE)
#define BESIDE_PIXMAN_OPAQUE(name, op, peer) \
    BENCHMARK_CAPTURE(bench_beside_pixman, name##_opaque, op, peer, OPAQUE_SOURCE_PICTURE)

BENCHMARK_CAPTURE(bench_memcpy, memcpy_pixels, 4);
PIXOP(pix_copy, pix_copy);
BESIDE_PIXMAN(beside_pixman_blt_pix_copy, pix_copy, pixman_copy);
PIXOP(pix_multiply, pix_multiply);
BESIDE_PIXMAN(beside_pixman_in_reverse_ca_pix_multiply, pix_multiply, pixman_multiply);
PIXOP(pix_blend, pix_blend);
PIXOP_OPAQUE(pix_blend, pix_blend);
BESIDE_PIXMAN(beside_pixman_over_pix_blend, pix_blend, pixman_over);
BESIDE_PIXMAN_OPAQUE(beside_pixman_over_pix_blend, pix_blend, pixman_over);
PIXOP(pix_blend_fade, pix_blend_fade_half);
PIXOP_OPAQUE(pix_blend_fade, pix_blend_fade_half);
BESIDE_PIXMAN(beside_pixman_over_half_mask_pix_blend_fade, pix_blend_fade_half, pixman_over_half);
BESIDE_PIXMAN_OPAQUE(beside_pixman_over_half_mask_pix_blend_fade, pix_blend_fade_half,
                     pixman_over_half);
PIXOP(pix_overlay, pix_overlay);
PIXOP_OPAQUE(pix_overlay, pix_overlay);
BESIDE_PIXMAN(beside_pixman_over_pix_overlay, pix_overlay, pixman_over);
BESIDE_PIXMAN_OPAQUE(beside_pixman_over_pix_overlay, pix_overlay, pixman_over);
PIXOP(pix_blend_sub, pix_blend_sub_some);
PIXOP_OPAQUE(pix_blend_sub, pix_blend_sub_some);

// The levels as FLAREWAKE_CPU names them, with what each lets the peers
// use.  swscale's MMXEXT is SSE's integer instructions, which our MMX level
// has; at AVX2 our kernels are compiled with -mavx2, which allows every
// instruction set below AVX-512, so swscale may use all but AVX-512.
// Pixman's paths are named by PIXMAN_DISABLE's words: "mmx" (with MMXEXT),
// "sse2", "ssse3", "avx2" (pixman 0.43 on); its plain C fast paths ("fast")
// run at every level.
struct PeerHold {
    const char* name;
    uint32_t level;
    int swscale_flags;
    const char* pixman_disabled;
};

constexpr int SWSCALE_MMX = AV_CPU_FLAG_MMX | AV_CPU_FLAG_MMXEXT | AV_CPU_FLAG_SSE;
constexpr int SWSCALE_SSE2 = SWSCALE_MMX | AV_CPU_FLAG_SSE2;
constexpr int SWSCALE_AVX2 = ~(AV_CPU_FLAG_AVX512 | AV_CPU_FLAG_AVX512ICL);

const PeerHold PEER_HOLDS[] = {
    {"plain", CPU_LEVEL_PLAIN, 0, "mmx sse2 ssse3 avx2"},
    {"mmx", CPU_LEVEL_MMX, SWSCALE_MMX, "sse2 ssse3 avx2"},
    {"sse2", CPU_LEVEL_SSE2, SWSCALE_SSE2, "ssse3 avx2"},
    {"avx2", CPU_LEVEL_AVX2, SWSCALE_AVX2, ""},
};

const char* const LEVEL_SETTING = "FLAREWAKE_CPU";
const char* const PIXMAN_SETTING = "PIXMAN_DISABLE";

// The highest level the kernels run at as started.
const PeerHold& our_level() {
    const PeerHold* highest = &PEER_HOLDS[0];
    for (const PeerHold& hold : PEER_HOLDS) {
        if (cpu_has_level(cpu_features(), hold.level)) {
            highest = &hold;
        }
    }
    return *highest;
}

// The instruction sets swscale runs with, by FFmpeg's names.
std::string swscale_flag_names() {
    struct FlagName {
        int flag;
        const char* name;
    };
    static const FlagName NAMES[] = {
        {AV_CPU_FLAG_MMX, "mmx"},
        {AV_CPU_FLAG_MMXEXT, "mmxext"},
        {AV_CPU_FLAG_SSE, "sse"},
        {AV_CPU_FLAG_SSE2, "sse2"},
        {AV_CPU_FLAG_SSE3, "sse3"},
        {AV_CPU_FLAG_SSSE3, "ssse3"},
        {AV_CPU_FLAG_SSE4, "sse4.1"},
        {AV_CPU_FLAG_SSE42, "sse4.2"},
        {AV_CPU_FLAG_AVX, "avx"},
        {AV_CPU_FLAG_AVX2, "avx2"},
        {AV_CPU_FLAG_FMA3, "fma3"},
        {AV_CPU_FLAG_AVX512, "avx512"},
        {AV_CPU_FLAG_AVX512ICL, "avx512icl"},
    };
    const int flags = av_get_cpu_flags();
    std::string names;
    for (const FlagName& known : NAMES) {
        if ((flags & known.flag) != 0) {
            names += names.empty() ? "" : " ";
            names += known.name;
        }
    }
    return names.empty() ? "none: its C paths" : names;
}

// Pixman reads PIXMAN_DISABLE once, as the library is loaded, before main:
// a value other than the level's is put right by running the benchmark
// again, the same program with the same arguments, with it set.  Gives
// whether pixman runs held.
bool hold_pixman(const PeerHold& hold, char** argv) {
    const char* value = std::getenv(PIXMAN_SETTING);
    if (std::strcmp(value != nullptr ? value : "", hold.pixman_disabled) == 0) {
        return true;
    }
    if (setenv(PIXMAN_SETTING, hold.pixman_disabled, 1) != 0) {
        return false;
    }
    std::fflush(stdout);
    execv("/proc/self/exe", argv);
    std::perror("bench_pixels: starting again with PIXMAN_DISABLE set");
    return false;
}

// The peers held to our level when FLAREWAKE_CPU names one, and a line for
// each side saying at which level it runs.  swscale chooses its routines
// when its first context is made, and keeps its packed-format ones for the
// process, so this comes before any.
void hold_peers(char** argv) {
    const char* setting = std::getenv(LEVEL_SETTING);
    const PeerHold& ours = our_level();
    if (setting == nullptr || setting[0] == '\0') {
        const char* pixman_disabled = std::getenv(PIXMAN_SETTING);
        std::printf("ours: %s (all the processor has)\n", ours.name);
        std::printf("swscale: %s\n", swscale_flag_names().c_str());
        std::printf("pixman: %s=\"%s\"\n", PIXMAN_SETTING,
                    pixman_disabled != nullptr ? pixman_disabled : "");
        return;
    }
    const bool pixman_held = hold_pixman(ours, argv);
    av_force_cpu_flags(av_get_cpu_flags() & ours.swscale_flags);
    std::printf("ours: %s (%s=%s)\n", ours.name, LEVEL_SETTING, setting);
    std::printf("swscale: %s\n", swscale_flag_names().c_str());
    if (pixman_held) {
        std::printf("pixman: %s=\"%s\": its C paths and those of the level and below\n",
                    PIXMAN_SETTING, ours.pixman_disabled);
    } else {
        std::printf("pixman: not held, every path it finds\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    hold_peers(argv);
    // swscale's notes on each context (no chroma to interpolate between
    // packed formats) would fill the table.
    av_log_set_level(AV_LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
