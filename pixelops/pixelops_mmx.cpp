// The MMX kernels of the pixel operations.  A step takes two pixels as one
// 64-bit unit and widens each channel to a 16-bit lane (pixel 0 in one
// register, pixel 1 in another); the odd last pixel goes through the plain
// row once the MMX state is cleared, as the calling convention wants the
// x87 state clean at every call.  Loads of a step come before its stores and
// steps run in ascending order, which keeps a destination below an
// overlapping source correct.
#include <mmintrin.h>
#include <xmmintrin.h>

#include "pixelops/pixelops_rows.h"

// Rows of at least 32 pixels are brought into the cache first: one word of
// each 64-byte line of every whole 128-byte block.
static void pix_read_ahead(const uint32_t* row, uint32_t count) {
    for (uint32_t block = 0; block < count / 32; ++block) {
        const uint32_t first = pix_load(row + 32 * block);
        const uint32_t second = pix_load(row + 32 * block + 16);
        // Only the cache lines are wanted: keep the loads, discard the values.
        asm volatile("" : : "r"(first), "r"(second));
    }
}

static inline __m64 pix_load_pair(const uint32_t* pixels) {
    __m64 pair;
    memcpy(&pair, pixels, sizeof pair);
    return pair;
}

static inline void pix_store_pair(uint32_t* pixels, __m64 pair) {
    memcpy(pixels, &pair, sizeof pair);
}

// d + ((((s - d) >> 1) x a) >> 7) in every 16-bit lane; the halving keeps
// the product inside 16 signed bits, so the low half of the multiply is the
// whole product.  The caller's unsigned saturating pack does the clamp.
static inline __m64 pix_blend_lanes(__m64 destination, __m64 source, __m64 opacity) {
    const __m64 half_difference = _mm_srai_pi16(_mm_sub_pi16(source, destination), 1);
    return _mm_add_pi16(destination, _mm_srai_pi16(_mm_mullo_pi16(half_difference, opacity), 7));
}

// The source's top byte (lane 3) in all four lanes.
static inline __m64 pix_opacity_lanes(__m64 source) {
    return _mm_shuffle_pi16(source, _MM_SHUFFLE(3, 3, 3, 3));
}

// Both pixels of a pair, already widened to lanes, blended with their
// opacity lanes and packed back to bytes.
static inline __m64 pix_blend_pair(__m64 destination, __m64 source0, __m64 source1, __m64 opacity0,
                                   __m64 opacity1) {
    const __m64 zero = _mm_setzero_si64();
    return _mm_packs_pu16(pix_blend_lanes(_mm_unpacklo_pi8(destination, zero), source0, opacity0),
                          pix_blend_lanes(_mm_unpackhi_pi8(destination, zero), source1, opacity1));
}

// A pair blended with each pixel's own opacity.
static inline __m64 pix_blend_pair_plain(__m64 destination, __m64 source) {
    const __m64 zero = _mm_setzero_si64();
    const __m64 source0 = _mm_unpacklo_pi8(source, zero);
    const __m64 source1 = _mm_unpackhi_pi8(source, zero);
    return pix_blend_pair(destination, source0, source1, pix_opacity_lanes(source0),
                          pix_opacity_lanes(source1));
}

// The frame of the operations that read both rows: both read ahead, then
// each pair's source and destination loaded (in that order) and the pair
// that PAIR makes of them stored; the odd last pixel goes through the plain
// row, TAIL, once the MMX state is cleared.
template <typename Pair, typename Tail>
static inline void pix_pairs(uint32_t* destination, const uint32_t* source, uint32_t count,
                             Pair pair, Tail tail) {
    pix_read_ahead(source, count);
    pix_read_ahead(destination, count);
    const uint32_t pairs = count / 2;
    for (uint32_t step = 0; step < pairs; ++step) {
        const __m64 s = pix_load_pair(source + 2 * step);
        const __m64 d = pix_load_pair(destination + 2 * step);
        pix_store_pair(destination + 2 * step, pair(d, s));
    }
    _mm_empty();
    tail(destination + 2 * pairs, source + 2 * pairs, count % 2);
}

// SSE: movntq, sfence (GCC may stream from a general register with movnti).
void pix_copy_mmx(uint32_t* destination, const uint32_t* source, uint32_t count) {
    pix_read_ahead(source, count);
    const uint32_t pairs = count / 2;
    for (uint32_t pair = 0; pair < pairs; ++pair) {
        _mm_stream_pi(reinterpret_cast<__m64*>(destination + 2 * pair),
                      pix_load_pair(source + 2 * pair));
    }
    if (pairs > 0) {
        _mm_sfence();
    }
    _mm_empty();
    pix_copy_c(destination + 2 * pairs, source + 2 * pairs, count % 2);
}

// (s x d) >> 8 as the high half of (s x 256) x d: unpacking the source into
// the high byte of each lane is the x 256.  MMX and SSE: punpcklbw,
// punpckhbw, pmulhuw, packuswb.
void pix_multiply_mmx(uint32_t* destination, const uint32_t* source, uint32_t count) {
    pix_pairs(
        destination, source, count,
        [](__m64 d, __m64 s) {
            const __m64 zero = _mm_setzero_si64();
            const __m64 product0 =
                _mm_mulhi_pu16(_mm_unpacklo_pi8(zero, s), _mm_unpacklo_pi8(d, zero));
            const __m64 product1 =
                _mm_mulhi_pu16(_mm_unpackhi_pi8(zero, s), _mm_unpackhi_pi8(d, zero));
            return _mm_packs_pu16(product0, product1);
        },
        pix_multiply_c);
}

// MMX and SSE for this and the other blends: punpcklbw, punpckhbw, psubw,
// psraw, pmullw, paddw, packuswb, pshufw.
void pix_blend_mmx(uint32_t* destination, const uint32_t* source, uint32_t count) {
    pix_pairs(destination, source, count, pix_blend_pair_plain, pix_blend_c);
}

// (a x f) mod 65536 is the low half of the 16-bit product, and the
// logical shift by 8 brings it back to 0..255.
void pix_blend_fade_mmx(uint32_t* destination, const uint32_t* source, uint32_t count,
                        uint32_t factor) {
    const __m64 scale = _mm_set1_pi16(static_cast<int16_t>(factor & 0xFFFF));
    pix_pairs(
        destination, source, count,
        [scale](__m64 d, __m64 s) {
            const __m64 zero = _mm_setzero_si64();
            const __m64 source0 = _mm_unpacklo_pi8(s, zero);
            const __m64 source1 = _mm_unpackhi_pi8(s, zero);
            const __m64 opacity0 =
                _mm_srli_pi16(_mm_mullo_pi16(pix_opacity_lanes(source0), scale), 8);
            const __m64 opacity1 =
                _mm_srli_pi16(_mm_mullo_pi16(pix_opacity_lanes(source1), scale), 8);
            return pix_blend_pair(d, source0, source1, opacity0, opacity1);
        },
        [factor](uint32_t* d, const uint32_t* s, uint32_t n) {
            pix_blend_fade_c(d, s, n, factor);
        });
}

// The two top bytes of a pair are tested together before any arithmetic:
// transparent pairs leave the destination untouched (not even read),
// opaque pairs are copied.
void pix_overlay_mmx(uint32_t* destination, const uint32_t* source, uint32_t count) {
    const uint64_t OPACITIES = 0xFF000000FF000000ull;
    pix_read_ahead(source, count);
    const uint32_t pairs = count / 2;
    for (uint32_t pair = 0; pair < pairs; ++pair) {
        uint64_t pixels;
        memcpy(&pixels, source + 2 * pair, sizeof pixels);
        const uint64_t opacities = pixels & OPACITIES;
        if (opacities == 0) {
            continue;
        }
        const __m64 s = pix_load_pair(source + 2 * pair);
        if (opacities == OPACITIES) {
            pix_store_pair(destination + 2 * pair, s);
            continue;
        }
        const __m64 d = pix_load_pair(destination + 2 * pair);
        pix_store_pair(destination + 2 * pair, pix_blend_pair_plain(d, s));
    }
    _mm_empty();
    pix_overlay_c(destination + 2 * pairs, source + 2 * pairs, count % 2);
}

// The subtraction saturates at 0 byte by byte (psubusb) before the bytes
// are widened, so the reduced top byte is the opacity.
void pix_blend_sub_mmx(uint32_t* destination, const uint32_t* source, uint32_t count,
                       uint32_t subtrahend) {
    const __m64 subtrahends = _mm_set1_pi32(static_cast<int32_t>(subtrahend));
    pix_pairs(
        destination, source, count,
        [subtrahends](__m64 d, __m64 s) {
            return pix_blend_pair_plain(d, _mm_subs_pu8(s, subtrahends));
        },
        [subtrahend](uint32_t* d, const uint32_t* s, uint32_t n) {
            pix_blend_sub_c(d, s, n, subtrahend);
        });
}
