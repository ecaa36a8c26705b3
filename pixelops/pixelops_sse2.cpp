// The SSE2 kernels of the pixel operations, four pixels to a register,
// which the kernel table holds in place of the MMX ones when SSE2 is
// allowed (every x86-64 processor has it).  A step widens each half of a
// register to 16-bit lanes, does the arithmetic of the MMX kernels lane by
// lane, and packs back; the pixels left over from the groups go through
// the plain row.  Each group's loads come before its stores and the groups
// run in ascending order, which keeps a destination below an overlapping
// source correct.  The rows are not read ahead: the processor's own
// prefetching keeps up with rows read in order.
#include <emmintrin.h>

#include "pixelops/pixelops_rows.h"

namespace {

constexpr uint32_t GROUP = 4;

inline __m128i pix_load4(const uint32_t* pixels) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
}

inline void pix_store4(uint32_t* pixels, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), value);
}

// d + ((((s - d) >> 1) x a) >> 7) in every 16-bit lane, as in the MMX
// kernels: the halving keeps the product inside 16 signed bits, and the
// unsigned saturating pack after it does the clamp.
inline __m128i pix_blend_lanes(__m128i destination, __m128i source, __m128i opacity) {
    const __m128i half_difference = _mm_srai_epi16(_mm_sub_epi16(source, destination), 1);
    return _mm_add_epi16(destination, _mm_srai_epi16(_mm_mullo_epi16(half_difference, opacity), 7));
}

// Two widened pixels' top bytes (lanes 3 and 7) each in its pixel's four
// lanes.
inline __m128i pix_opacity_lanes(__m128i lanes) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, _MM_SHUFFLE(3, 3, 3, 3)),
                               _MM_SHUFFLE(3, 3, 3, 3));
}

// The opacity lanes of the four pixels: pixels 0, 1 and pixels 2, 3.
struct PixOpacities {
    __m128i low;
    __m128i high;
};

// Four pixels widened: pixels 0, 1 and pixels 2, 3.
struct PixLanes {
    __m128i low;
    __m128i high;
};

inline PixLanes pix_widen(__m128i pixels) {
    const __m128i zero = _mm_setzero_si128();
    return {_mm_unpacklo_epi8(pixels, zero), _mm_unpackhi_epi8(pixels, zero)};
}

inline PixOpacities pix_opacities(PixLanes source) {
    return {pix_opacity_lanes(source.low), pix_opacity_lanes(source.high)};
}

// Four pixels, the source already widened, blended with these opacity lanes.
inline __m128i pix_blend4(__m128i destination, PixLanes source, PixOpacities opacity) {
    const PixLanes d = pix_widen(destination);
    return _mm_packus_epi16(pix_blend_lanes(d.low, source.low, opacity.low),
                            pix_blend_lanes(d.high, source.high, opacity.high));
}

inline __m128i pix_blend4(__m128i destination, __m128i source) {
    const PixLanes s = pix_widen(source);
    return pix_blend4(destination, s, pix_opacities(s));
}

// The operations of one destination and one source pixel group each, as
// function objects for the frame below.
struct PixMultiply {
    // (s x d) >> 8 as the high half of (s x 256) x d: unpacking the source
    // into the high byte of each lane is the x 256.
    __m128i operator()(__m128i destination, __m128i source) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i low =
            _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, source), _mm_unpacklo_epi8(destination, zero));
        const __m128i high =
            _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, source), _mm_unpackhi_epi8(destination, zero));
        return _mm_packus_epi16(low, high);
    }
    void tail(uint32_t* destination, const uint32_t* source, uint32_t count) const {
        pix_multiply_c(destination, source, count);
    }
};

struct PixBlend {
    __m128i operator()(__m128i destination, __m128i source) const {
        return pix_blend4(destination, source);
    }
    void tail(uint32_t* destination, const uint32_t* source, uint32_t count) const {
        pix_blend_c(destination, source, count);
    }
};

struct PixBlendFade {
    uint32_t factor;
    __m128i scale;
    explicit PixBlendFade(uint32_t f)
        : factor(f), scale(_mm_set1_epi16(static_cast<int16_t>(f & 0xFFFF))) {}
    // (a x f) mod 65536 is the low half of the 16-bit product, and the
    // logical shift by 8 brings it back to 0..255.
    __m128i operator()(__m128i destination, __m128i source) const {
        const PixLanes s = pix_widen(source);
        PixOpacities opacity = pix_opacities(s);
        opacity.low = _mm_srli_epi16(_mm_mullo_epi16(opacity.low, scale), 8);
        opacity.high = _mm_srli_epi16(_mm_mullo_epi16(opacity.high, scale), 8);
        return pix_blend4(destination, s, opacity);
    }
    void tail(uint32_t* destination, const uint32_t* source, uint32_t count) const {
        pix_blend_fade_c(destination, source, count, factor);
    }
};

struct PixBlendSub {
    uint32_t subtrahend;
    __m128i subtrahends;
    explicit PixBlendSub(uint32_t s)
        : subtrahend(s), subtrahends(_mm_set1_epi32(static_cast<int32_t>(s))) {}
    // The subtraction saturates at 0 byte by byte before the bytes are
    // widened, so the reduced top byte is the opacity.
    __m128i operator()(__m128i destination, __m128i source) const {
        return pix_blend4(destination, _mm_subs_epu8(source, subtrahends));
    }
    void tail(uint32_t* destination, const uint32_t* source, uint32_t count) const {
        pix_blend_sub_c(destination, source, count, subtrahend);
    }
};

// The frame of the operations that read both rows: each group's source
// and destination loaded (in that order) and what OPERATION makes of them
// stored; the plain row takes the rest.
template <typename Operation>
inline void pix_groups(uint32_t* destination, const uint32_t* source, uint32_t count,
                       const Operation& operation) {
    uint32_t done = 0;
    for (; done + GROUP <= count; done += GROUP) {
        const __m128i s = pix_load4(source + done);
        const __m128i d = pix_load4(destination + done);
        pix_store4(destination + done, operation(d, s));
    }
    operation.tail(destination + done, source + done, count - done);
}

}  // namespace

// Groups of 16 pixels, four registers loaded and then four stored, then of
// 4, then the plain row: ordinary stores, as a copy in the caches wants.
// SSE2: movdqu.
void pix_copy_sse2(uint32_t* destination, const uint32_t* source, uint32_t count) {
    uint32_t done = 0;
    for (; done + 4 * GROUP <= count; done += 4 * GROUP) {
        const __m128i pixels0 = pix_load4(source + done);
        const __m128i pixels4 = pix_load4(source + done + 4);
        const __m128i pixels8 = pix_load4(source + done + 8);
        const __m128i pixels12 = pix_load4(source + done + 12);
        pix_store4(destination + done, pixels0);
        pix_store4(destination + done + 4, pixels4);
        pix_store4(destination + done + 8, pixels8);
        pix_store4(destination + done + 12, pixels12);
    }
    for (; done + GROUP <= count; done += GROUP) {
        pix_store4(destination + done, pix_load4(source + done));
    }
    pix_copy_c(destination + done, source + done, count - done);
}

// SSE2: punpcklbw, punpckhbw, pmulhuw, packuswb.
void pix_multiply_sse2(uint32_t* destination, const uint32_t* source, uint32_t count) {
    pix_groups(destination, source, count, PixMultiply());
}

// SSE2 for this and the other blends: punpcklbw, punpckhbw, pshuflw,
// pshufhw, psubw, psraw, pmullw, paddw, packuswb.
void pix_blend_sse2(uint32_t* destination, const uint32_t* source, uint32_t count) {
    pix_groups(destination, source, count, PixBlend());
}

void pix_blend_fade_sse2(uint32_t* destination, const uint32_t* source, uint32_t count,
                         uint32_t factor) {
    pix_groups(destination, source, count, PixBlendFade(factor));
}

void pix_blend_sub_sse2(uint32_t* destination, const uint32_t* source, uint32_t count,
                        uint32_t subtrahend) {
    pix_groups(destination, source, count, PixBlendSub(subtrahend));
}

// A group of four pixels is two pairs.  Its top bytes are tested first:
// all transparent, the group is skipped without touching the destination;
// all opaque, the source is stored.  A group with a transparent pair beside
// another goes through the plain row, which leaves that pair unwritten; any
// other is blended, and an opaque pair (if any) takes the source as it is.
// SSE2: pcmpeqd, movmskps, pshufd, pand, pandn, por besides the blend's.
void pix_overlay_sse2(uint32_t* destination, const uint32_t* source, uint32_t count) {
    const __m128i top_bytes = _mm_set1_epi32(static_cast<int32_t>(0xFF000000));
    const __m128i zero = _mm_setzero_si128();
    uint32_t done = 0;
    for (; done + GROUP <= count; done += GROUP) {
        const __m128i s = pix_load4(source + done);
        const __m128i top = _mm_and_si128(s, top_bytes);
        const auto transparent =
            static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(top, zero))));
        if (transparent == 0xF) {
            continue;
        }
        const __m128i opaque = _mm_cmpeq_epi32(top, top_bytes);
        const auto opaques = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(opaque)));
        if (opaques == 0xF) {
            pix_store4(destination + done, s);
            continue;
        }
        // Bits 0, 1 of a mask are the first pair, bits 2, 3 the second.
        if ((transparent & (transparent >> 1) & 0x5) != 0) {
            pix_overlay_c(destination + done, source + done, GROUP);
            continue;
        }
        const __m128i blended = pix_blend4(pix_load4(destination + done), s);
        if ((opaques & (opaques >> 1) & 0x5) == 0) {
            pix_store4(destination + done, blended);
            continue;
        }
        // Each pixel's test and-ed with its pair partner's.
        const __m128i opaque_pairs =
            _mm_and_si128(opaque, _mm_shuffle_epi32(opaque, _MM_SHUFFLE(2, 3, 0, 1)));
        pix_store4(destination + done, _mm_or_si128(_mm_and_si128(opaque_pairs, s),
                                                    _mm_andnot_si128(opaque_pairs, blended)));
    }
    pix_overlay_c(destination + done, source + done, count - done);
}
