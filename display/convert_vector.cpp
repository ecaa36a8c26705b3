// The SSE2 and AVX2 kernels of the converters: one source, compiled once per
// level (display/convert.cmake), its entry names ending in the level's
// suffix (CONVERT_COPY_SUFFIX: _sse2, _avx2 with -mavx2).  The copy built
// for AVX2 works on eight pixels to a register, the other on four; the
// register primitives at the top are each level's own, and the frames (the
// 32-bit formats' groups laid out from the destination's alignment, the
// narrower formats' groups in order) and every format's rule are written
// once below them.  The AVX2 copy has only the 32-bit formats: the narrower
// ones store less than a register per group, and the SSE2 kernels keep up
// with their stores.  The plain row finishes what the groups leave.
//
// A copy defines nothing but static functions and its entry points and
// calls nothing but the intrinsics, memcpy and the plain rows, which are
// compiled for the baseline processor, so that no inline function of a
// header gets an AVX2 body that the linker could keep for the other copy
// too (the test LevelKernelFilesShareNoCode looks for such bodies).
#if defined(__AVX2__)
#include <immintrin.h>
#else
#include <emmintrin.h>
#endif

#include "display/convert_rows.h"

#define CONVERT_COPY_JOIN(name, suffix) name##suffix
#define CONVERT_COPY_NAME(name, suffix) CONVERT_COPY_JOIN(name, suffix)
#define CONVERT_COPY(name) CONVERT_COPY_NAME(name, CONVERT_COPY_SUFFIX)

namespace {

#if defined(__AVX2__)
typedef __m256i Reg;
#define CONVERT_WHOLE(name) _mm256_##name##_si256
#else
typedef __m128i Reg;
#define CONVERT_WHOLE(name) _mm_##name##_si128
#endif
constexpr int32_t REG_BYTES = sizeof(Reg);
constexpr int32_t REG_PIXELS = REG_BYTES / 4;

inline Reg convert_load_reg(const uint8_t* in) {
    return CONVERT_WHOLE(loadu)(reinterpret_cast<const Reg*>(in));
}

inline void convert_store_reg(uint8_t* out, Reg value) {
    CONVERT_WHOLE(storeu)(reinterpret_cast<Reg*>(out), value);
}

inline Reg convert_same(Reg pixels) {
    return pixels;
}

#if defined(__AVX2__)
// Bytes B, G, R, X of each pixel to R, G, B, 0: one byte shuffle within
// each 128-bit half, an index with its top bit set writing 0.  AVX2: vpshufb.
inline Reg convert_swap_red_blue(Reg pixels) {
    const Reg order =
        _mm256_setr_epi8(2, 1, 0, -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128, 2, 1, 0,
                         -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128);
    return _mm256_shuffle_epi8(pixels, order);
}
#else
// Red and blue exchanged, the top byte cleared: word 0x00BBGGRR.  Swapping
// the two 16-bit halves of every pixel (GGBB and XXRR) puts red in byte 0
// and blue in byte 2; green is taken from where it was.  SSE2: pshuflw,
// pshufhw, pand, por.
inline Reg convert_swap_red_blue(Reg pixels) {
    const Reg halves_swapped = _mm_shufflehi_epi16(
        _mm_shufflelo_epi16(pixels, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_and_si128(halves_swapped, _mm_set1_epi32(0x00FF00FF)),
                        _mm_and_si128(pixels, _mm_set1_epi32(0x0000FF00)));
}
#endif

// The 32-bit formats: a row through STEP, a register at a time.  Stores
// that straddle two cache lines cost twice, so the groups are laid out from
// the destination's first register boundary: the first register's pixels
// are written where they fall, then the groups go on from the boundary
// (over a few of the pixels just written, with the same bytes), four
// registers at a time (four loaded, then four stored) and then one; the
// last register's pixels of the row are written where they fall, again
// over some already written.  A destination that is not 4-byte aligned has
// no pixel on a boundary and is taken from its start.  Rows shorter than a
// register go through the plain row.
template <Reg (*STEP)(Reg), void (*PLAIN_ROW)(void*, const uint32_t*, int32_t)>
inline void convert_groups_32(void* destination, const uint32_t* source, int32_t count) {
    if (count < REG_PIXELS) {
        PLAIN_ROW(destination, source, count);
        return;
    }
    uint8_t* const out = static_cast<uint8_t*>(destination);
    const uint8_t* const in = reinterpret_cast<const uint8_t*>(source);
    const int32_t bytes = 4 * count;
    int32_t done = 0;
    const auto misalignment =
        static_cast<int32_t>(reinterpret_cast<uintptr_t>(out) & (REG_BYTES - 1));
    if (misalignment != 0 && (misalignment & 3) == 0) {
        convert_store_reg(out, STEP(convert_load_reg(in)));
        done = REG_BYTES - misalignment;
    }
    for (; done + 4 * REG_BYTES <= bytes; done += 4 * REG_BYTES) {
        const Reg pixels0 = convert_load_reg(in + done);
        const Reg pixels1 = convert_load_reg(in + done + REG_BYTES);
        const Reg pixels2 = convert_load_reg(in + done + 2 * REG_BYTES);
        const Reg pixels3 = convert_load_reg(in + done + 3 * REG_BYTES);
        convert_store_reg(out + done, STEP(pixels0));
        convert_store_reg(out + done + REG_BYTES, STEP(pixels1));
        convert_store_reg(out + done + 2 * REG_BYTES, STEP(pixels2));
        convert_store_reg(out + done + 3 * REG_BYTES, STEP(pixels3));
    }
    for (; done + REG_BYTES <= bytes; done += REG_BYTES) {
        convert_store_reg(out + done, STEP(convert_load_reg(in + done)));
    }
    if (done < bytes) {
        convert_store_reg(out + bytes - REG_BYTES, STEP(convert_load_reg(in + bytes - REG_BYTES)));
    }
}

#if !defined(__AVX2__)
// The narrower formats: groups of PIXELS pixels through GROUP, which
// writes OUT_BYTES for them, in order; the plain row finishes the rest.
template <int32_t PIXELS, int32_t OUT_BYTES, void (*GROUP)(uint8_t*, const uint32_t*),
          void (*PLAIN_ROW)(void*, const uint32_t*, int32_t)>
inline void convert_groups(void* destination, const uint32_t* source, int32_t count) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    const int32_t groups = count / PIXELS;
    for (int32_t group = 0; group < groups; ++group) {
        GROUP(out, source);
        source += PIXELS;
        out += OUT_BYTES;
    }
    PLAIN_ROW(out, source, count - PIXELS * groups);
}

inline Reg convert_load_pixels(const uint32_t* source) {
    return convert_load_reg(reinterpret_cast<const uint8_t*>(source));
}

// Four pixels cut to their low 24 bits and written as 12 bytes (one 8-byte
// and one 4-byte store).  Within each 64-bit half the odd pixel moves down
// a byte to join the even one (six bytes per half); the upper six bytes then
// move down two bytes to follow the lower six.
inline void convert_store_24(uint8_t* out, Reg pixels) {
    const Reg even = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const Reg odd = _mm_set_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0);
    const Reg halves =
        _mm_or_si128(_mm_and_si128(pixels, even), _mm_srli_epi64(_mm_and_si128(pixels, odd), 8));
    const Reg low_six = _mm_set_epi32(0, 0, 0x0000FFFF, static_cast<int32_t>(0xFFFFFFFF));
    const Reg bytes = _mm_or_si128(_mm_and_si128(halves, low_six),
                                   _mm_srli_si128(_mm_andnot_si128(low_six, halves), 2));
    _mm_storel_epi64(reinterpret_cast<Reg*>(out), bytes);
    const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 8));
    memcpy(out + 8, &last, sizeof last);
}

inline void convert_rgb24_group(uint8_t* out, const uint32_t* source) {
    convert_store_24(out, convert_load_pixels(source));
}

inline void convert_bgr24_group(uint8_t* out, const uint32_t* source) {
    convert_store_24(out, convert_swap_red_blue(convert_load_pixels(source)));
}

// (green | blue << 2) >> 5.
inline Reg convert_rgb565_low(Reg pixels) {
    const Reg green = _mm_and_si128(pixels, _mm_set1_epi32(0x0000FC00));
    const Reg blue = _mm_and_si128(pixels, _mm_set1_epi32(0x000000F8));
    return _mm_srli_epi32(_mm_or_si128(green, _mm_slli_epi32(blue, 2)), 5);
}

inline Reg convert_rgb565_high(Reg pixels) {
    return _mm_and_si128(pixels, _mm_set1_epi32(0x00F80000));
}

// (green | red >> 14) >> 5.
inline Reg convert_bgr565_low(Reg pixels) {
    const Reg green = _mm_and_si128(pixels, _mm_set1_epi32(0x0000FC00));
    const Reg red = _mm_and_si128(pixels, _mm_set1_epi32(0x00F80000));
    return _mm_srli_epi32(_mm_or_si128(green, _mm_srli_epi32(red, 14)), 5);
}

inline Reg convert_bgr565_high(Reg pixels) {
    return _mm_slli_epi32(_mm_and_si128(pixels, _mm_set1_epi32(0x000000F8)), 16);
}

// Eight 5-6-5 words: bits 0-10 of each (green and the low channel) packed
// with signed saturation, never reached below 0x800; the high channel, as
// channel & 0xF8 in the upper half of its lane, becomes the high byte when
// the 16-bit halves are packed to bytes, the zero lower halves giving the
// low bytes.
template <Reg (*LOW_BITS)(Reg), Reg (*HIGH_LANE)(Reg)>
inline void convert_565_group(uint8_t* out, const uint32_t* source) {
    const Reg pixels03 = convert_load_pixels(source);
    const Reg pixels47 = convert_load_pixels(source + 4);
    convert_store_reg(out,
                      _mm_or_si128(_mm_packs_epi32(LOW_BITS(pixels03), LOW_BITS(pixels47)),
                                   _mm_packus_epi16(HIGH_LANE(pixels03), HIGH_LANE(pixels47))));
}

// The 5-5-5 words of four pixels: blue and red & 0xF8 in the halves of each
// lane, placed at once by the multiply-and-add with the multiplier pair,
// green & 0xF8 or-ed in, and the shift by 6.
inline Reg convert_555_words(Reg pixels, Reg multiplier) {
    const Reg channels = _mm_and_si128(pixels, _mm_set1_epi16(0x00F8));
    const Reg green = _mm_and_si128(pixels, _mm_set1_epi32(0x0000F800));
    return _mm_srli_epi32(_mm_or_si128(_mm_madd_epi16(channels, multiplier), green), 6);
}

// MULTIPLIERS: the pair for the lower and upper 16-bit halves of each lane,
// as one 32-bit word (upper << 16 | lower).
template <int32_t MULTIPLIERS>
inline void convert_555_group(uint8_t* out, const uint32_t* source) {
    const Reg multiplier = _mm_set1_epi32(MULTIPLIERS);
    convert_store_reg(
        out, _mm_packs_epi32(convert_555_words(convert_load_pixels(source), multiplier),
                             convert_555_words(convert_load_pixels(source + 4), multiplier)));
}
#endif

}  // namespace

// SSE2: movdqu.  AVX: vmovdqu.
void CONVERT_COPY(convert_xrgb32)(void* destination, const uint32_t* source, int32_t count) {
    if (count >= CONVERT_LONG_COPY) {
        memcpy(destination, source, 4 * static_cast<size_t>(count));
        return;
    }
    convert_groups_32<convert_same, convert_xrgb32_c>(destination, source, count);
}

void CONVERT_COPY(convert_xbgr32)(void* destination, const uint32_t* source, int32_t count) {
    convert_groups_32<convert_swap_red_blue, convert_xbgr32_c>(destination, source, count);
}

#if !defined(__AVX2__)
// SSE2: pand, pandn, por, psrlq, psrldq, movq, movd.
void CONVERT_COPY(convert_rgb24)(void* destination, const uint32_t* source, int32_t count) {
    convert_groups<4, 12, convert_rgb24_group, convert_rgb24_c>(destination, source, count);
}

// SSE2: the above and pshuflw, pshufhw.
void CONVERT_COPY(convert_bgr24)(void* destination, const uint32_t* source, int32_t count) {
    convert_groups<4, 12, convert_bgr24_group, convert_bgr24_c>(destination, source, count);
}

// SSE2: pand, por, pslld, psrld, packssdw, packuswb.
void CONVERT_COPY(convert_rgb565)(void* destination, const uint32_t* source, int32_t count) {
    convert_groups<8, 16, convert_565_group<convert_rgb565_low, convert_rgb565_high>,
                   convert_rgb565_c>(destination, source, count);
}

void CONVERT_COPY(convert_bgr565)(void* destination, const uint32_t* source, int32_t count) {
    convert_groups<8, 16, convert_565_group<convert_bgr565_low, convert_bgr565_high>,
                   convert_bgr565_c>(destination, source, count);
}

// SSE2: pand, por, pmaddwd, psrld, packssdw.
void CONVERT_COPY(convert_rgb555)(void* destination, const uint32_t* source, int32_t count) {
    convert_groups<8, 16, convert_555_group<0x20000008>, convert_rgb555_c>(destination, source,
                                                                           count);
}

void CONVERT_COPY(convert_bgr555)(void* destination, const uint32_t* source, int32_t count) {
    convert_groups<8, 16, convert_555_group<0x00082000>, convert_bgr555_c>(destination, source,
                                                                           count);
}
#endif
