// The AVX2 kernels of the pixel operations, eight pixels to a register,
// which the kernel table holds in place of the SSE2 ones when AVX2 is
// allowed.  A step widens each half of a register to 16-bit lanes (the
// unpacks and the packs work within each 128-bit half, so the pixels come
// back in their places), does the arithmetic of the MMX kernels lane by
// lane, and packs back; the pixels left over from the groups go through
// the plain row.  Each group's loads come before its stores and the groups
// run in ascending order, which keeps a destination below an overlapping
// source correct.  The rows are not read ahead: the processor's own
// prefetching keeps up with rows read in order.
//
// This file is compiled with AVX2 enabled: it calls nothing but the
// intrinsics and the plain rows, which are compiled for the baseline
// processor, so that no inline function of a header gets an AVX2 body that
// the linker could keep for the other files too.
#include <immintrin.h>

#include "pixelops/pixelops_rows.h"

namespace {

constexpr uint32_t GROUP = 8;

inline __m256i pix_load8(const uint32_t* pixels) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
}

inline void pix_store8(uint32_t* pixels, __m256i value) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), value);
}

// d + ((((s - d) >> 1) x a) >> 7) in every 16-bit lane, as in the MMX
// kernels: the halving keeps the product inside 16 signed bits, and the
// unsigned saturating pack after it does the clamp.
inline __m256i pix_blend_lanes(__m256i destination, __m256i source, __m256i opacity) {
    const __m256i half_difference = _mm256_srai_epi16(_mm256_sub_epi16(source, destination), 1);
    return _mm256_add_epi16(destination,
                            _mm256_srai_epi16(_mm256_mullo_epi16(half_difference, opacity), 7));
}

// Each pixel's top byte in the four 16-bit lanes its channels widen to,
// straight from the packed pixels: a byte shuffle that puts byte 3 (or 7,
// 11, 15 of each half) in the low byte of a lane and 0 in the high one.
struct PixOpacities {
    __m256i low;   // pixels 0, 1 of each half, as the low unpack widens them
    __m256i high;  // pixels 2, 3
};

inline PixOpacities pix_opacity_lanes(__m256i pixels) {
    const __m256i low =
        _mm256_setr_epi8(3, -128, 3, -128, 3, -128, 3, -128, 7, -128, 7, -128, 7, -128, 7, -128, 3,
                         -128, 3, -128, 3, -128, 3, -128, 7, -128, 7, -128, 7, -128, 7, -128);
    const __m256i high = _mm256_setr_epi8(11, -128, 11, -128, 11, -128, 11, -128, 15, -128, 15,
                                          -128, 15, -128, 15, -128, 11, -128, 11, -128, 11, -128,
                                          11, -128, 15, -128, 15, -128, 15, -128, 15, -128);
    return {_mm256_shuffle_epi8(pixels, low), _mm256_shuffle_epi8(pixels, high)};
}

// Eight pixels blended with these opacity lanes.
inline __m256i pix_blend8(__m256i destination, __m256i source, PixOpacities opacity) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = pix_blend_lanes(_mm256_unpacklo_epi8(destination, zero),
                                        _mm256_unpacklo_epi8(source, zero), opacity.low);
    const __m256i high = pix_blend_lanes(_mm256_unpackhi_epi8(destination, zero),
                                         _mm256_unpackhi_epi8(source, zero), opacity.high);
    return _mm256_packus_epi16(low, high);
}

// The operations of one destination and one source pixel group each, as
// function objects for the frame below.
struct PixMultiply {
    // (s x d) >> 8 as the high half of (s x 256) x d: unpacking the source
    // into the high byte of each lane is the x 256.
    __m256i operator()(__m256i destination, __m256i source) const {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i low = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, source),
                                               _mm256_unpacklo_epi8(destination, zero));
        const __m256i high = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, source),
                                                _mm256_unpackhi_epi8(destination, zero));
        return _mm256_packus_epi16(low, high);
    }
    void tail(uint32_t* destination, const uint32_t* source, uint32_t count) const {
        pix_multiply_c(destination, source, count);
    }
};

struct PixBlend {
    __m256i operator()(__m256i destination, __m256i source) const {
        return pix_blend8(destination, source, pix_opacity_lanes(source));
    }
    void tail(uint32_t* destination, const uint32_t* source, uint32_t count) const {
        pix_blend_c(destination, source, count);
    }
};

struct PixBlendFade {
    uint32_t factor;
    __m256i scale;
    explicit PixBlendFade(uint32_t f)
        : factor(f), scale(_mm256_set1_epi16(static_cast<int16_t>(f & 0xFFFF))) {}
    // (a x f) mod 65536 is the low half of the 16-bit product, and the
    // logical shift by 8 brings it back to 0..255.
    __m256i operator()(__m256i destination, __m256i source) const {
        PixOpacities opacity = pix_opacity_lanes(source);
        opacity.low = _mm256_srli_epi16(_mm256_mullo_epi16(opacity.low, scale), 8);
        opacity.high = _mm256_srli_epi16(_mm256_mullo_epi16(opacity.high, scale), 8);
        return pix_blend8(destination, source, opacity);
    }
    void tail(uint32_t* destination, const uint32_t* source, uint32_t count) const {
        pix_blend_fade_c(destination, source, count, factor);
    }
};

struct PixBlendSub {
    uint32_t subtrahend;
    __m256i subtrahends;
    explicit PixBlendSub(uint32_t s)
        : subtrahend(s), subtrahends(_mm256_set1_epi32(static_cast<int32_t>(s))) {}
    // The subtraction saturates at 0 byte by byte before the bytes are
    // widened, so the reduced top byte is the opacity.
    __m256i operator()(__m256i destination, __m256i source) const {
        const __m256i reduced = _mm256_subs_epu8(source, subtrahends);
        return pix_blend8(destination, reduced, pix_opacity_lanes(reduced));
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
        const __m256i s = pix_load8(source + done);
        const __m256i d = pix_load8(destination + done);
        pix_store8(destination + done, operation(d, s));
    }
    operation.tail(destination + done, source + done, count - done);
}

}  // namespace

// Groups of 32 pixels, four registers loaded and then four stored, then of
// 8, then the plain row: ordinary stores, as a copy in the caches wants.
// AVX: vmovdqu.
void pix_copy_avx2(uint32_t* destination, const uint32_t* source, uint32_t count) {
    uint32_t done = 0;
    for (; done + 4 * GROUP <= count; done += 4 * GROUP) {
        const __m256i pixels0 = pix_load8(source + done);
        const __m256i pixels8 = pix_load8(source + done + 8);
        const __m256i pixels16 = pix_load8(source + done + 16);
        const __m256i pixels24 = pix_load8(source + done + 24);
        pix_store8(destination + done, pixels0);
        pix_store8(destination + done + 8, pixels8);
        pix_store8(destination + done + 16, pixels16);
        pix_store8(destination + done + 24, pixels24);
    }
    for (; done + GROUP <= count; done += GROUP) {
        pix_store8(destination + done, pix_load8(source + done));
    }
    pix_copy_c(destination + done, source + done, count - done);
}

// AVX2: vpunpcklbw, vpunpckhbw, vpmulhuw, vpackuswb.
void pix_multiply_avx2(uint32_t* destination, const uint32_t* source, uint32_t count) {
    pix_groups(destination, source, count, PixMultiply());
}

// AVX2 for this and the other blends: vpshufb, vpunpcklbw, vpunpckhbw,
// vpsubw, vpsraw, vpmullw, vpaddw, vpackuswb.
void pix_blend_avx2(uint32_t* destination, const uint32_t* source, uint32_t count) {
    pix_groups(destination, source, count, PixBlend());
}

void pix_blend_fade_avx2(uint32_t* destination, const uint32_t* source, uint32_t count,
                         uint32_t factor) {
    pix_groups(destination, source, count, PixBlendFade(factor));
}

void pix_blend_sub_avx2(uint32_t* destination, const uint32_t* source, uint32_t count,
                        uint32_t subtrahend) {
    pix_groups(destination, source, count, PixBlendSub(subtrahend));
}

// A group of eight pixels is four pairs.  Its top bytes are tested first:
// all transparent, the group is skipped without touching the destination;
// all opaque, the source is stored.  A group with a transparent pair among
// others goes through the plain row, which leaves that pair unwritten;
// any other is blended, and its opaque pairs (if any) take the source as it
// is.
// AVX2: vpcmpeqd, vmovmskps, vpshufd, vpblendvb besides the blend's.
void pix_overlay_avx2(uint32_t* destination, const uint32_t* source, uint32_t count) {
    const __m256i top_bytes = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000));
    const __m256i zero = _mm256_setzero_si256();
    uint32_t done = 0;
    for (; done + GROUP <= count; done += GROUP) {
        const __m256i s = pix_load8(source + done);
        const __m256i top = _mm256_and_si256(s, top_bytes);
        const auto transparent = static_cast<uint32_t>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(top, zero))));
        if (transparent == 0xFF) {
            continue;
        }
        const __m256i opaque = _mm256_cmpeq_epi32(top, top_bytes);
        const auto opaques = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(opaque)));
        if (opaques == 0xFF) {
            pix_store8(destination + done, s);
            continue;
        }
        // Bits 2k and 2k + 1 of a mask are the pixels of pair k.
        if ((transparent & (transparent >> 1) & 0x55) != 0) {
            pix_overlay_c(destination + done, source + done, GROUP);
            continue;
        }
        const __m256i blended = pix_blend8(pix_load8(destination + done), s, pix_opacity_lanes(s));
        if ((opaques & (opaques >> 1) & 0x55) == 0) {
            pix_store8(destination + done, blended);
            continue;
        }
        // Each pixel's test and-ed with its pair partner's.
        const __m256i opaque_pairs =
            _mm256_and_si256(opaque, _mm256_shuffle_epi32(opaque, _MM_SHUFFLE(2, 3, 0, 1)));
        pix_store8(destination + done, _mm256_blendv_epi8(blended, s, opaque_pairs));
    }
    pix_overlay_c(destination + done, source + done, count - done);
}
