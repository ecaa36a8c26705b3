// The MMX kernels of the converters and the streaming block copy.  Each
// register holds two source pixels, one per 32-bit lane; masks repeat in both
// lanes.  The MMX state is cleared as soon as the groups are done, before the
// plain row finishes the remainder: the calling convention wants the x87
// state clean at every call.
#include <mmintrin.h>
#include <xmmintrin.h>

#include "display/convert_rows.h"

static inline __m64 convert_load64(const void* source) {
    __m64 value;
    memcpy(&value, source, sizeof value);
    return value;
}

static inline void convert_store64(void* destination, __m64 value) {
    memcpy(destination, &value, sizeof value);
}

static inline void convert_store32(void* destination, __m64 value) {
    const int32_t word = _mm_cvtsi64_si32(value);
    memcpy(destination, &word, sizeof word);
}

// MMX: pand, por, psrlq, psllq, movq, movd.
void convert_rgb24_mmx(void* destination, const uint32_t* source, int32_t count) {
    const __m64 low_pixel = _mm_set_pi32(0, 0x00FFFFFF);
    const __m64 high_pixel = _mm_set_pi32(0x00FFFFFF, 0);
    uint8_t* out = static_cast<uint8_t*>(destination);
    const int32_t groups = count / 4;
    for (int32_t group = 0; group < groups; ++group) {
        const __m64 pixels01 = convert_load64(source);
        const __m64 pixels23 = convert_load64(source + 2);
        // Bytes 0-7: pixel 0, pixel 1 from byte 3, the low two bytes of
        // pixel 2 from byte 6 (the shift by 48 drops its top two bytes).
        const __m64 first =
            _mm_or_si64(_mm_or_si64(_mm_and_si64(pixels01, low_pixel),
                                    _mm_srli_si64(_mm_and_si64(pixels01, high_pixel), 8)),
                        _mm_slli_si64(pixels23, 48));
        // Bytes 8-11: the third byte of pixel 2, then pixel 3.
        const __m64 second = _mm_or_si64(_mm_srli_si64(_mm_and_si64(pixels23, low_pixel), 16),
                                         _mm_srli_si64(_mm_and_si64(pixels23, high_pixel), 24));
        convert_store64(out, first);
        convert_store32(out + 8, second);
        source += 4;
        out += 12;
    }
    _mm_empty();
    convert_rgb24_c(out, source, count - 4 * groups);
}

// The 5-6-5 words of four pixels: green and the low channel give bits 0-10
// of each word, packed to 16 bits with signed saturation (they stay below
// 0x800); the high channel, left as channel & 0xF8 in the upper half of its
// lane, becomes the high byte when the 16-bit halves are packed to bytes
// (the lower halves are zero and give the low bytes).
static inline __m64 convert_565_group(__m64 pixels01, __m64 pixels23, __m64 (*low_bits)(__m64),
                                      __m64 (*high_lane)(__m64)) {
    const __m64 low = _mm_packs_pi32(low_bits(pixels01), low_bits(pixels23));
    const __m64 high = _mm_packs_pu16(high_lane(pixels01), high_lane(pixels23));
    return _mm_or_si64(low, high);
}

// (green | blue << 2) >> 5: green to bits 5-10, blue >> 3 to bits 0-4.
static inline __m64 convert_rgb565_low(__m64 pixels) {
    const __m64 green = _mm_and_si64(pixels, _mm_set1_pi32(0x0000FC00));
    const __m64 blue = _mm_and_si64(pixels, _mm_set1_pi32(0x000000F8));
    return _mm_srli_pi32(_mm_or_si64(green, _mm_slli_pi32(blue, 2)), 5);
}

// Red & 0xF8 already sits in the upper half of each lane.
static inline __m64 convert_rgb565_high(__m64 pixels) {
    return _mm_and_si64(pixels, _mm_set1_pi32(0x00F80000));
}

// (green | red >> 14) >> 5: green to bits 5-10, red >> 3 to bits 0-4.
static inline __m64 convert_bgr565_low(__m64 pixels) {
    const __m64 green = _mm_and_si64(pixels, _mm_set1_pi32(0x0000FC00));
    const __m64 red = _mm_and_si64(pixels, _mm_set1_pi32(0x00F80000));
    return _mm_srli_pi32(_mm_or_si64(green, _mm_srli_pi32(red, 14)), 5);
}

// Blue & 0xF8 moved to the upper half of each lane.
static inline __m64 convert_bgr565_high(__m64 pixels) {
    return _mm_slli_pi32(_mm_and_si64(pixels, _mm_set1_pi32(0x000000F8)), 16);
}

// MMX: pand, por, pslld, psrld, packssdw, packuswb.
void convert_rgb565_mmx(void* destination, const uint32_t* source, int32_t count) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    const int32_t groups = count / 4;
    for (int32_t group = 0; group < groups; ++group) {
        convert_store64(out, convert_565_group(convert_load64(source), convert_load64(source + 2),
                                               convert_rgb565_low, convert_rgb565_high));
        source += 4;
        out += 8;
    }
    _mm_empty();
    convert_rgb565_c(out, source, count - 4 * groups);
}

// MMX: pand, por, pslld, psrld, packssdw, packuswb.
void convert_bgr565_mmx(void* destination, const uint32_t* source, int32_t count) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    const int32_t groups = count / 4;
    for (int32_t group = 0; group < groups; ++group) {
        convert_store64(out, convert_565_group(convert_load64(source), convert_load64(source + 2),
                                               convert_bgr565_low, convert_bgr565_high));
        source += 4;
        out += 8;
    }
    _mm_empty();
    convert_bgr565_c(out, source, count - 4 * groups);
}

// The 5-5-5 groups of eight pixels, shared by both orders.  Masking every
// 16-bit half with 0xF8 leaves blue & 0xF8 in the lower half of a lane and
// red & 0xF8 in the upper; one multiply-and-add with the multiplier pair
// (lower, upper) = (8, 0x2000) for RGB or (0x2000, 8) for BGR moves the two
// channels to bits 6-10 and 16-20 at once, green & 0xF8 stays at bits 11-15,
// and a shift right by 6 leaves the 15-bit word, packed to 16 bits with
// signed saturation that is never reached.  The next group is loaded and
// masked while this one is packed and stored, never past the last group.
// MMX: pand, por, pmaddwd, psrld, packssdw.
static inline void convert_555_groups(uint8_t* out, const uint32_t* source, int32_t groups,
                                      __m64 multiplier) {
    const __m64 channel_mask = _mm_set1_pi16(0x00F8);
    const __m64 green_mask = _mm_set1_pi32(0x0000F800);
    if (groups <= 0) {
        return;
    }
    __m64 channels[4];
    __m64 greens[4];
    for (int32_t i = 0; i < 4; ++i) {
        const __m64 pixels = convert_load64(source + 2 * i);
        channels[i] = _mm_and_si64(pixels, channel_mask);
        greens[i] = _mm_and_si64(pixels, green_mask);
    }
    for (int32_t group = 0; group < groups; ++group) {
        __m64 words[4];
        for (int32_t i = 0; i < 4; ++i) {
            words[i] = _mm_or_si64(_mm_madd_pi16(channels[i], multiplier), greens[i]);
        }
        if (group + 1 < groups) {
            source += 8;
            for (int32_t i = 0; i < 4; ++i) {
                const __m64 pixels = convert_load64(source + 2 * i);
                channels[i] = _mm_and_si64(pixels, channel_mask);
                greens[i] = _mm_and_si64(pixels, green_mask);
            }
        }
        convert_store64(out,
                        _mm_packs_pi32(_mm_srli_pi32(words[0], 6), _mm_srli_pi32(words[1], 6)));
        convert_store64(out + 8,
                        _mm_packs_pi32(_mm_srli_pi32(words[2], 6), _mm_srli_pi32(words[3], 6)));
        out += 16;
    }
}

void convert_rgb555_mmx(void* destination, const uint32_t* source, int32_t count) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    const int32_t groups = count / 8;
    convert_555_groups(out, source, groups, _mm_set_pi16(0x2000, 8, 0x2000, 8));
    _mm_empty();
    convert_rgb555_c(out + 16 * groups, source + 8 * groups, count - 8 * groups);
}

void convert_bgr555_mmx(void* destination, const uint32_t* source, int32_t count) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    const int32_t groups = count / 8;
    convert_555_groups(out, source, groups, _mm_set_pi16(8, 0x2000, 8, 0x2000));
    _mm_empty();
    convert_bgr555_c(out + 16 * groups, source + 8 * groups, count - 8 * groups);
}

// Whole 64-byte blocks through eight registers, written with streaming
// stores that bypass the caches (the destination may be video memory); one
// fence orders them before anything written afterwards, then the tail goes
// byte by byte.  MMX and SSE: movq, movntq, sfence.
void fast_copy_mmx(void* destination, const void* source, uint32_t byte_count) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    const uint32_t blocks = byte_count / 64;
    for (uint32_t block = 0; block < blocks; ++block) {
        __m64 lanes[8];
        for (int32_t i = 0; i < 8; ++i) {
            lanes[i] = convert_load64(in + 8 * i);
        }
        for (int32_t i = 0; i < 8; ++i) {
            _mm_stream_pi(reinterpret_cast<__m64*>(out + 8 * i), lanes[i]);
        }
        in += 64;
        out += 64;
    }
    _mm_sfence();
    _mm_empty();
    fast_copy_c(out, in, byte_count % 64);
}
