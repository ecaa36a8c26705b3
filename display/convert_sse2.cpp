// SSE2 kernels of the converters, four source pixels to a register: twice
// the width of the MMX kernels, which the kernel table holds in their place
// when SSE2 is allowed (every x86-64 processor has it).  The per-lane arithmetic is that
// of the MMX kernels; the plain row finishes the remainder.
#include <emmintrin.h>

#include "display/convert_rows.h"

static inline __m128i convert_load128(const uint32_t* source) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
}

static inline void convert_store128(uint8_t* out, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), value);
}

// Red and blue exchanged, the top byte cleared: word 0x00BBGGRR.  Swapping
// the two 16-bit halves of every pixel (GGBB and XXRR) puts red in byte 0
// and blue in byte 2; green is taken from where it was.
static inline __m128i convert_swap_red_blue(__m128i pixels) {
    const __m128i halves_swapped = _mm_shufflehi_epi16(
        _mm_shufflelo_epi16(pixels, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_and_si128(halves_swapped, _mm_set1_epi32(0x00FF00FF)),
                        _mm_and_si128(pixels, _mm_set1_epi32(0x0000FF00)));
}

// Four pixels cut to their low 24 bits and written as 12 bytes (one 8-byte
// and one 4-byte store).  Within each 64-bit half the odd pixel moves down
// a byte to join the even one (six bytes per half); the upper six bytes then
// move down two bytes to follow the lower six.
static inline void convert_store_24(uint8_t* out, __m128i pixels) {
    const __m128i even = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i odd = _mm_set_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0);
    const __m128i halves =
        _mm_or_si128(_mm_and_si128(pixels, even), _mm_srli_epi64(_mm_and_si128(pixels, odd), 8));
    const __m128i low_six = _mm_set_epi32(0, 0, 0x0000FFFF, static_cast<int32_t>(0xFFFFFFFF));
    const __m128i bytes = _mm_or_si128(_mm_and_si128(halves, low_six),
                                       _mm_srli_si128(_mm_andnot_si128(low_six, halves), 2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 8));
    memcpy(out + 8, &last, sizeof last);
}

// Groups of PIXELS pixels through GROUP, which writes OUT_BYTES for them;
// the plain row finishes the remainder.
template <int32_t PIXELS, int32_t OUT_BYTES, void (*GROUP)(uint8_t*, const uint32_t*),
          void (*PLAIN_ROW)(void*, const uint32_t*, int32_t)>
static inline void convert_groups(void* destination, const uint32_t* source, int32_t count) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    const int32_t groups = count / PIXELS;
    for (int32_t group = 0; group < groups; ++group) {
        GROUP(out, source);
        source += PIXELS;
        out += OUT_BYTES;
    }
    PLAIN_ROW(out, source, count - PIXELS * groups);
}

// Sixteen pixels, four registers loaded and then four stored, with
// ordinary stores: a screen picture fits in the caches, and the
// presentation reads it back from there.
static inline void convert_xrgb32_group(uint8_t* out, const uint32_t* source) {
    const __m128i pixels0 = convert_load128(source);
    const __m128i pixels4 = convert_load128(source + 4);
    const __m128i pixels8 = convert_load128(source + 8);
    const __m128i pixels12 = convert_load128(source + 12);
    convert_store128(out, pixels0);
    convert_store128(out + 16, pixels4);
    convert_store128(out + 32, pixels8);
    convert_store128(out + 48, pixels12);
}

static inline void convert_xrgb32_quad(uint8_t* out, const uint32_t* source) {
    convert_store128(out, convert_load128(source));
}

static inline void convert_xbgr32_group(uint8_t* out, const uint32_t* source) {
    convert_store128(out, convert_swap_red_blue(convert_load128(source)));
}

static inline void convert_rgb24_group(uint8_t* out, const uint32_t* source) {
    convert_store_24(out, convert_load128(source));
}

static inline void convert_bgr24_group(uint8_t* out, const uint32_t* source) {
    convert_store_24(out, convert_swap_red_blue(convert_load128(source)));
}

// Groups of 16, then of 4, then the plain row.  SSE2: movdqu.
void convert_xrgb32_sse2(void* destination, const uint32_t* source, int32_t count) {
    if (count >= CONVERT_LONG_COPY) {
        memcpy(destination, source, 4 * static_cast<size_t>(count));
        return;
    }
    convert_groups<16, 64, convert_xrgb32_group,
                   convert_groups<4, 16, convert_xrgb32_quad, convert_xrgb32_c>>(destination,
                                                                                 source, count);
}

// SSE2: pand, por, pslld, psrld.
void convert_xbgr32_sse2(void* destination, const uint32_t* source, int32_t count) {
    convert_groups<4, 16, convert_xbgr32_group, convert_xbgr32_c>(destination, source, count);
}

// SSE2: pand, pandn, por, psrlq, psrldq, movq, movd.
void convert_rgb24_sse2(void* destination, const uint32_t* source, int32_t count) {
    convert_groups<4, 12, convert_rgb24_group, convert_rgb24_c>(destination, source, count);
}

// SSE2: pand, pandn, por, pslld, psrld, psrlq, psrldq, movq, movd.
void convert_bgr24_sse2(void* destination, const uint32_t* source, int32_t count) {
    convert_groups<4, 12, convert_bgr24_group, convert_bgr24_c>(destination, source, count);
}

// (green | blue << 2) >> 5.
static inline __m128i convert_rgb565_low(__m128i pixels) {
    const __m128i green = _mm_and_si128(pixels, _mm_set1_epi32(0x0000FC00));
    const __m128i blue = _mm_and_si128(pixels, _mm_set1_epi32(0x000000F8));
    return _mm_srli_epi32(_mm_or_si128(green, _mm_slli_epi32(blue, 2)), 5);
}

static inline __m128i convert_rgb565_high(__m128i pixels) {
    return _mm_and_si128(pixels, _mm_set1_epi32(0x00F80000));
}

// (green | red >> 14) >> 5.
static inline __m128i convert_bgr565_low(__m128i pixels) {
    const __m128i green = _mm_and_si128(pixels, _mm_set1_epi32(0x0000FC00));
    const __m128i red = _mm_and_si128(pixels, _mm_set1_epi32(0x00F80000));
    return _mm_srli_epi32(_mm_or_si128(green, _mm_srli_epi32(red, 14)), 5);
}

static inline __m128i convert_bgr565_high(__m128i pixels) {
    return _mm_slli_epi32(_mm_and_si128(pixels, _mm_set1_epi32(0x000000F8)), 16);
}

// Eight 5-6-5 words: bits 0-10 of each (green and the low channel) packed
// with signed saturation, never reached below 0x800; the high channel, as
// channel & 0xF8 in the upper half of its lane, becomes the high byte when
// the 16-bit halves are packed to bytes, the zero lower halves giving the
// low bytes.
template <__m128i (*LOW_BITS)(__m128i), __m128i (*HIGH_LANE)(__m128i)>
static inline void convert_565_group(uint8_t* out, const uint32_t* source) {
    const __m128i pixels03 = convert_load128(source);
    const __m128i pixels47 = convert_load128(source + 4);
    convert_store128(out, _mm_or_si128(_mm_packs_epi32(LOW_BITS(pixels03), LOW_BITS(pixels47)),
                                       _mm_packus_epi16(HIGH_LANE(pixels03), HIGH_LANE(pixels47))));
}

// SSE2: pand, por, pslld, psrld, packssdw, packuswb.
void convert_rgb565_sse2(void* destination, const uint32_t* source, int32_t count) {
    convert_groups<8, 16, convert_565_group<convert_rgb565_low, convert_rgb565_high>,
                   convert_rgb565_c>(destination, source, count);
}

void convert_bgr565_sse2(void* destination, const uint32_t* source, int32_t count) {
    convert_groups<8, 16, convert_565_group<convert_bgr565_low, convert_bgr565_high>,
                   convert_bgr565_c>(destination, source, count);
}

// The 5-5-5 words of four pixels: blue and red & 0xF8 in the halves of each
// lane, placed at once by the multiply-and-add with the multiplier pair,
// green & 0xF8 or-ed in, and the shift by 6.
static inline __m128i convert_555_words(__m128i pixels, __m128i multiplier) {
    const __m128i channels = _mm_and_si128(pixels, _mm_set1_epi16(0x00F8));
    const __m128i green = _mm_and_si128(pixels, _mm_set1_epi32(0x0000F800));
    return _mm_srli_epi32(_mm_or_si128(_mm_madd_epi16(channels, multiplier), green), 6);
}

// MULTIPLIERS: the pair for the lower and upper 16-bit halves of each lane,
// as one 32-bit word (upper << 16 | lower).
template <int32_t MULTIPLIERS>
static inline void convert_555_group(uint8_t* out, const uint32_t* source) {
    const __m128i multiplier = _mm_set1_epi32(MULTIPLIERS);
    convert_store128(out,
                     _mm_packs_epi32(convert_555_words(convert_load128(source), multiplier),
                                     convert_555_words(convert_load128(source + 4), multiplier)));
}

// SSE2: pand, por, pmaddwd, psrld, packssdw.
void convert_rgb555_sse2(void* destination, const uint32_t* source, int32_t count) {
    convert_groups<8, 16, convert_555_group<0x20000008>, convert_rgb555_c>(destination, source,
                                                                           count);
}

void convert_bgr555_sse2(void* destination, const uint32_t* source, int32_t count) {
    convert_groups<8, 16, convert_555_group<0x00082000>, convert_bgr555_c>(destination, source,
                                                                           count);
}
