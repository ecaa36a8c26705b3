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

// Four pixels cut to their low 24 bits and written as 12 bytes, one 8-byte
// and one 4-byte store: pixel 0 at byte 0, 1 at byte 3, 2 at 6, 3 at 9.
static inline void convert_store_24(uint8_t* out, __m64 pixels01, __m64 pixels23) {
    const __m64 low_pixel = _mm_set_pi32(0, 0x00FFFFFF);
    const __m64 high_pixel = _mm_set_pi32(0x00FFFFFF, 0);
    // Bytes 0-7: pixel 0, pixel 1, the low two bytes of pixel 2 (the shift
    // by 48 drops its top two bytes).
    const __m64 first =
        _mm_or_si64(_mm_or_si64(_mm_and_si64(pixels01, low_pixel),
                                _mm_srli_si64(_mm_and_si64(pixels01, high_pixel), 8)),
                    _mm_slli_si64(pixels23, 48));
    // Bytes 8-11: the third byte of pixel 2, then pixel 3.
    const __m64 second = _mm_or_si64(_mm_srli_si64(_mm_and_si64(pixels23, low_pixel), 16),
                                     _mm_srli_si64(_mm_and_si64(pixels23, high_pixel), 24));
    convert_store64(out, first);
    convert_store32(out + 8, second);
}

// Red and blue exchanged, the top byte cleared: word 0x00BBGGRR.
static inline __m64 convert_swap_red_blue(__m64 pixels) {
    const __m64 low_byte = _mm_set1_pi32(0x000000FF);
    const __m64 blue = _mm_slli_pi32(_mm_and_si64(pixels, low_byte), 16);
    const __m64 green = _mm_and_si64(pixels, _mm_set1_pi32(0x0000FF00));
    const __m64 red = _mm_and_si64(_mm_srli_pi32(pixels, 16), low_byte);
    return _mm_or_si64(_mm_or_si64(blue, green), red);
}

// Four pixels at a time through GROUP, which writes OUT_BYTES for them; the
// MMX state is cleared before the plain row finishes the remainder.
template <int32_t OUT_BYTES, void (*GROUP)(uint8_t*, const uint32_t*),
          void (*PLAIN_ROW)(void*, const uint32_t*, int32_t)>
static inline void convert_groups_of_4(void* destination, const uint32_t* source, int32_t count) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    const int32_t groups = count / 4;
    for (int32_t group = 0; group < groups; ++group) {
        GROUP(out, source);
        source += 4;
        out += OUT_BYTES;
    }
    _mm_empty();
    PLAIN_ROW(out, source, count - 4 * groups);
}

static inline void convert_rgb24_group(uint8_t* out, const uint32_t* source) {
    convert_store_24(out, convert_load64(source), convert_load64(source + 2));
}

static inline void convert_bgr24_group(uint8_t* out, const uint32_t* source) {
    convert_store_24(out, convert_swap_red_blue(convert_load64(source)),
                     convert_swap_red_blue(convert_load64(source + 2)));
}

static inline void convert_xbgr32_group(uint8_t* out, const uint32_t* source) {
    convert_store64(out, convert_swap_red_blue(convert_load64(source)));
    convert_store64(out + 8, convert_swap_red_blue(convert_load64(source + 2)));
}

// MMX: pand, por, psrlq, psllq, movq, movd.
void convert_rgb24_mmx(void* destination, const uint32_t* source, int32_t count) {
    convert_groups_of_4<12, convert_rgb24_group, convert_rgb24_c>(destination, source, count);
}

// MMX: pand, por, pslld, psrld, psrlq, psllq, movq, movd.
void convert_bgr24_mmx(void* destination, const uint32_t* source, int32_t count) {
    convert_groups_of_4<12, convert_bgr24_group, convert_bgr24_c>(destination, source, count);
}

// MMX: pand, por, pslld, psrld.
void convert_xbgr32_mmx(void* destination, const uint32_t* source, int32_t count) {
    convert_groups_of_4<16, convert_xbgr32_group, convert_xbgr32_c>(destination, source, count);
}

// The 5-6-5 words of four pixels: green and the low channel give bits 0-10
// of each word, packed to 16 bits with signed saturation (they stay below
// 0x800); the high channel, left as channel & 0xF8 in the upper half of its
// lane, becomes the high byte when the 16-bit halves are packed to bytes
// (the lower halves are zero and give the low bytes).
template <__m64 (*LOW_BITS)(__m64), __m64 (*HIGH_LANE)(__m64)>
static inline void convert_565_group(uint8_t* out, const uint32_t* source) {
    const __m64 pixels01 = convert_load64(source);
    const __m64 pixels23 = convert_load64(source + 2);
    const __m64 low = _mm_packs_pi32(LOW_BITS(pixels01), LOW_BITS(pixels23));
    const __m64 high = _mm_packs_pu16(HIGH_LANE(pixels01), HIGH_LANE(pixels23));
    convert_store64(out, _mm_or_si64(low, high));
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
    convert_groups_of_4<8, convert_565_group<convert_rgb565_low, convert_rgb565_high>,
                        convert_rgb565_c>(destination, source, count);
}

// MMX: pand, por, pslld, psrld, packssdw, packuswb.
void convert_bgr565_mmx(void* destination, const uint32_t* source, int32_t count) {
    convert_groups_of_4<8, convert_565_group<convert_bgr565_low, convert_bgr565_high>,
                        convert_bgr565_c>(destination, source, count);
}

// Two pixels masked for the multiply: the channel halves and green.
static inline void convert_555_mask(const uint32_t* source, __m64& channels, __m64& green) {
    const __m64 pixels = convert_load64(source);
    channels = _mm_and_si64(pixels, _mm_set1_pi16(0x00F8));
    green = _mm_and_si64(pixels, _mm_set1_pi32(0x0000F800));
}

static inline __m64 convert_555_words(__m64 channels, __m64 green, __m64 multiplier) {
    return _mm_srli_pi32(_mm_or_si64(_mm_madd_pi16(channels, multiplier), green), 6);
}

// The 5-5-5 groups of eight pixels, shared by both orders.  Masking every
// 16-bit half with 0xF8 leaves blue & 0xF8 in the lower half of a lane and
// red & 0xF8 in the upper; one multiply-and-add with the multiplier pair
// (lower, upper) = (8, 0x2000) for RGB or (0x2000, 8) for BGR moves the two
// channels to bits 6-10 and 16-20 at once, green & 0xF8 stays at bits 11-15,
// and a shift right by 6 leaves the 15-bit word, packed to 16 bits with
// signed saturation that is never reached.
// Loading and masking run half a group ahead of packing and storing, never
// past the last group: carrying a whole group ahead needs more than the
// eight MMX registers and measured slower.
// MMX: pand, por, pmaddwd, psrld, packssdw.
static inline void convert_555_groups(uint8_t* out, const uint32_t* source, int32_t groups,
                                      __m64 multiplier) {
    if (groups <= 0) {
        return;
    }
    __m64 channels0, channels1, channels2, channels3;
    __m64 green0, green1, green2, green3;
    convert_555_mask(source, channels0, green0);
    convert_555_mask(source + 2, channels1, green1);
    for (int32_t group = 0; group < groups; ++group) {
        convert_555_mask(source + 4, channels2, green2);
        convert_555_mask(source + 6, channels3, green3);
        convert_store64(out, _mm_packs_pi32(convert_555_words(channels0, green0, multiplier),
                                            convert_555_words(channels1, green1, multiplier)));
        source += 8;
        if (group + 1 < groups) {
            convert_555_mask(source, channels0, green0);
            convert_555_mask(source + 2, channels1, green1);
        }
        convert_store64(out + 8, _mm_packs_pi32(convert_555_words(channels2, green2, multiplier),
                                                convert_555_words(channels3, green3, multiplier)));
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
// byte by byte.  MMX and SSE: movq, movntq, sfence (GCC may carry the
// eight values in general registers and stream them with movnti instead).
void stream_copy_mmx(void* destination, const void* source, uint32_t byte_count) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    const uint32_t blocks = byte_count / 64;
    for (uint32_t block = 0; block < blocks; ++block) {
        const __m64 bytes0 = convert_load64(in);
        const __m64 bytes8 = convert_load64(in + 8);
        const __m64 bytes16 = convert_load64(in + 16);
        const __m64 bytes24 = convert_load64(in + 24);
        const __m64 bytes32 = convert_load64(in + 32);
        const __m64 bytes40 = convert_load64(in + 40);
        const __m64 bytes48 = convert_load64(in + 48);
        const __m64 bytes56 = convert_load64(in + 56);
        _mm_stream_pi(reinterpret_cast<__m64*>(out), bytes0);
        _mm_stream_pi(reinterpret_cast<__m64*>(out + 8), bytes8);
        _mm_stream_pi(reinterpret_cast<__m64*>(out + 16), bytes16);
        _mm_stream_pi(reinterpret_cast<__m64*>(out + 24), bytes24);
        _mm_stream_pi(reinterpret_cast<__m64*>(out + 32), bytes32);
        _mm_stream_pi(reinterpret_cast<__m64*>(out + 40), bytes40);
        _mm_stream_pi(reinterpret_cast<__m64*>(out + 48), bytes48);
        _mm_stream_pi(reinterpret_cast<__m64*>(out + 56), bytes56);
        in += 64;
        out += 64;
    }
    _mm_sfence();
    _mm_empty();
    stream_copy_c(out, in, byte_count % 64);
}
