// The SSE2 and AVX2 kernels of the pixel operations: one source, compiled
// once per level (pixelops/CMakeLists.txt), its entry names ending in the
// level's suffix (PIX_COPY_SUFFIX: _sse2, _avx2 with -mavx2).  The copy
// built for AVX2 works on eight pixels to a register, the other on four;
// only the register primitives at the top differ, and the frame (groups of
// GROUP pixels in ascending order, each group's loads before its stores,
// the pixels left over through the plain row) and every operation's rule
// are written once below them.  A step widens each half of a register to
// 16-bit lanes (AVX2's unpacks and packs work within each 128-bit half, so
// the pixels come back in their places), does the arithmetic of the MMX
// kernels lane by lane, and packs back.  The rows are not read ahead: the
// processor's own prefetching keeps up with rows read in order.
//
// A copy defines nothing but static functions and its entry points and
// calls nothing but the intrinsics and the plain rows, which are compiled
// for the baseline processor, so that no inline function of a header gets
// an AVX2 body that the linker could keep for the other copy too (the test
// LevelKernelFilesShareNoCode looks for such bodies).
#if defined(__AVX2__)
#include <immintrin.h>
#else
#include <emmintrin.h>
#endif

#include "pixelops/pixelops_rows.h"

#define PIX_COPY_JOIN(name, suffix) name##suffix
#define PIX_COPY_NAME(name, suffix) PIX_COPY_JOIN(name, suffix)
#define PIX_COPY(name) PIX_COPY_NAME(name, PIX_COPY_SUFFIX)

namespace {

// A register of GROUP pixels, and the names of the intrinsics that the two
// levels spell alike: PIX_V (_mm256_ or _mm_ before the same name), and
// PIX_WHOLE for those of the whole register (_si256 or _si128 after it).
#if defined(__AVX2__)
// AVX2: vmovdqu, vpunpcklbw, vpunpckhbw, vpackuswb, vpsubw, vpaddw,
// vpsraw, vpsrlw, vpmullw, vpmulhuw, vpsubusb, vpshufb, vpcmpeqd, vmovmskps,
// vpshufd, vpblendvb.
#define PIX_V(name) _mm256_##name
#define PIX_WHOLE(name) _mm256_##name##_si256
#define PIX_TO_FLOATS _mm256_castsi256_ps
typedef __m256i Reg;
constexpr uint32_t GROUP = 8;
#else
// SSE2: movdqu, punpcklbw, punpckhbw, packuswb, psubw, paddw, psraw, psrlw,
// pmullw, pmulhuw, psubusb, pshuflw, pshufhw, pcmpeqd, movmskps, pshufd,
// pand, pandn, por.
#define PIX_V(name) _mm_##name
#define PIX_WHOLE(name) _mm_##name##_si128
#define PIX_TO_FLOATS _mm_castsi128_ps
typedef __m128i Reg;
constexpr uint32_t GROUP = 4;
#endif

// The opacity lanes of a register's pixels, as the two unpacks widen them:
// pixels 0, 1 (of each 128-bit half) and pixels 2, 3.
struct PixOpacities {
    Reg low;
    Reg high;
};

inline Reg pix_load_group(const uint32_t* pixels) {
    return PIX_WHOLE(loadu)(reinterpret_cast<const Reg*>(pixels));
}
inline void pix_store_group(uint32_t* pixels, Reg value) {
    PIX_WHOLE(storeu)(reinterpret_cast<Reg*>(pixels), value);
}
inline Reg pix_zero() {
    return PIX_WHOLE(setzero)();
}
inline Reg pix_and(Reg a, Reg b) {
    return PIX_WHOLE(and)(a, b);
}
// One bit per pixel from its top bit, pixel 0 in bit 0.
inline uint32_t pix_pixel_bits(Reg a) {
    return static_cast<uint32_t>(PIX_V(movemask_ps)(PIX_TO_FLOATS(a)));
}

// What the levels do each their own way.
#if defined(__AVX2__)

// The pixels of when whose bits are all set, those of otherwise elsewhere.
inline Reg pix_select(Reg mask, Reg when, Reg otherwise) {
    return _mm256_blendv_epi8(otherwise, when, mask);
}
// Each pixel's top byte in the four 16-bit lanes its channels widen to,
// straight from the packed pixels: a byte shuffle that puts byte 3 (or 7,
// 11, 15 of each half) in the low byte of a lane and 0 in the high one.
inline PixOpacities pix_opacities(Reg pixels) {
    const Reg low =
        _mm256_setr_epi8(3, -128, 3, -128, 3, -128, 3, -128, 7, -128, 7, -128, 7, -128, 7, -128, 3,
                         -128, 3, -128, 3, -128, 3, -128, 7, -128, 7, -128, 7, -128, 7, -128);
    const Reg high = _mm256_setr_epi8(11, -128, 11, -128, 11, -128, 11, -128, 15, -128, 15, -128,
                                      15, -128, 15, -128, 11, -128, 11, -128, 11, -128, 11, -128,
                                      15, -128, 15, -128, 15, -128, 15, -128);
    return {_mm256_shuffle_epi8(pixels, low), _mm256_shuffle_epi8(pixels, high)};
}

#else

inline Reg pix_select(Reg mask, Reg when, Reg otherwise) {
    return _mm_or_si128(_mm_and_si128(mask, when), _mm_andnot_si128(mask, otherwise));
}
// SSE2 has no byte shuffle: the top bytes (lanes 3 and 7 of two widened
// pixels) are spread over their pixels' lanes with word shuffles.
inline Reg pix_opacity_lanes(Reg lanes) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, _MM_SHUFFLE(3, 3, 3, 3)),
                               _MM_SHUFFLE(3, 3, 3, 3));
}
inline PixOpacities pix_opacities(Reg pixels) {
    const Reg zero = pix_zero();
    return {pix_opacity_lanes(_mm_unpacklo_epi8(pixels, zero)),
            pix_opacity_lanes(_mm_unpackhi_epi8(pixels, zero))};
}

#endif

// The bits of pix_pixel_bits for a whole group, and those of the first
// pixel of every pair.
constexpr uint32_t ALL_PIXELS = (1u << GROUP) - 1;
constexpr uint32_t FIRST_OF_PAIRS = ALL_PIXELS / 3;

// d + ((((s - d) >> 1) x a) >> 7) in every 16-bit lane, as in the MMX
// kernels: the halving keeps the product inside 16 signed bits, and the
// unsigned saturating pack after it does the clamp.
inline Reg pix_blend_lanes(Reg destination, Reg source, Reg opacity) {
    const Reg half_difference = PIX_V(srai_epi16)(PIX_V(sub_epi16)(source, destination), 1);
    return PIX_V(add_epi16)(destination,
                            PIX_V(srai_epi16)(PIX_V(mullo_epi16)(half_difference, opacity), 7));
}

// A group blended with these opacity lanes.
inline Reg pix_blend_group(Reg destination, Reg source, PixOpacities opacity) {
    const Reg zero = pix_zero();
    const Reg low = pix_blend_lanes(PIX_V(unpacklo_epi8)(destination, zero),
                                    PIX_V(unpacklo_epi8)(source, zero), opacity.low);
    const Reg high = pix_blend_lanes(PIX_V(unpackhi_epi8)(destination, zero),
                                     PIX_V(unpackhi_epi8)(source, zero), opacity.high);
    return PIX_V(packus_epi16)(low, high);
}

inline Reg pix_blend_group(Reg destination, Reg source) {
    return pix_blend_group(destination, source, pix_opacities(source));
}

// The operations of one destination and one source group each, as
// function objects for the frame below.
struct PixMultiply {
    // (s x d) >> 8 as the high half of (s x 256) x d: unpacking the source
    // into the high byte of each lane is the x 256.
    Reg operator()(Reg destination, Reg source) const {
        const Reg zero = pix_zero();
        const Reg low = PIX_V(mulhi_epu16)(PIX_V(unpacklo_epi8)(zero, source),
                                           PIX_V(unpacklo_epi8)(destination, zero));
        const Reg high = PIX_V(mulhi_epu16)(PIX_V(unpackhi_epi8)(zero, source),
                                            PIX_V(unpackhi_epi8)(destination, zero));
        return PIX_V(packus_epi16)(low, high);
    }
    void tail(uint32_t* destination, const uint32_t* source, uint32_t count) const {
        pix_multiply_c(destination, source, count);
    }
};

struct PixBlend {
    Reg operator()(Reg destination, Reg source) const {
        return pix_blend_group(destination, source);
    }
    void tail(uint32_t* destination, const uint32_t* source, uint32_t count) const {
        pix_blend_c(destination, source, count);
    }
};

struct PixBlendFade {
    uint32_t factor;
    Reg scale;
    // (a x f) mod 65536 is the low half of the 16-bit product, and the
    // logical shift by 8 brings it back to 0..255.
    Reg operator()(Reg destination, Reg source) const {
        PixOpacities opacity = pix_opacities(source);
        opacity.low = PIX_V(srli_epi16)(PIX_V(mullo_epi16)(opacity.low, scale), 8);
        opacity.high = PIX_V(srli_epi16)(PIX_V(mullo_epi16)(opacity.high, scale), 8);
        return pix_blend_group(destination, source, opacity);
    }
    void tail(uint32_t* destination, const uint32_t* source, uint32_t count) const {
        pix_blend_fade_c(destination, source, count, factor);
    }
};

struct PixBlendSub {
    uint32_t subtrahend;
    Reg subtrahends;
    // The subtraction floors at 0 byte by byte before the bytes are
    // widened, so the reduced top byte is the opacity.
    Reg operator()(Reg destination, Reg source) const {
        return pix_blend_group(destination, PIX_V(subs_epu8)(source, subtrahends));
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
        const Reg s = pix_load_group(source + done);
        const Reg d = pix_load_group(destination + done);
        pix_store_group(destination + done, operation(d, s));
    }
    operation.tail(destination + done, source + done, count - done);
}

}  // namespace

// Runs of four groups, four registers loaded and then four stored, then
// single groups, then the plain row: ordinary stores, as a copy in the
// caches wants.
void PIX_COPY(pix_copy)(uint32_t* destination, const uint32_t* source, uint32_t count) {
    uint32_t done = 0;
    for (; done + 4 * GROUP <= count; done += 4 * GROUP) {
        const Reg pixels0 = pix_load_group(source + done);
        const Reg pixels1 = pix_load_group(source + done + GROUP);
        const Reg pixels2 = pix_load_group(source + done + 2 * GROUP);
        const Reg pixels3 = pix_load_group(source + done + 3 * GROUP);
        pix_store_group(destination + done, pixels0);
        pix_store_group(destination + done + GROUP, pixels1);
        pix_store_group(destination + done + 2 * GROUP, pixels2);
        pix_store_group(destination + done + 3 * GROUP, pixels3);
    }
    for (; done + GROUP <= count; done += GROUP) {
        pix_store_group(destination + done, pix_load_group(source + done));
    }
    pix_copy_c(destination + done, source + done, count - done);
}

void PIX_COPY(pix_multiply)(uint32_t* destination, const uint32_t* source, uint32_t count) {
    pix_groups(destination, source, count, PixMultiply());
}

void PIX_COPY(pix_blend)(uint32_t* destination, const uint32_t* source, uint32_t count) {
    pix_groups(destination, source, count, PixBlend());
}

void PIX_COPY(pix_blend_fade)(uint32_t* destination, const uint32_t* source, uint32_t count,
                              uint32_t factor) {
    pix_groups(destination, source, count,
               PixBlendFade{factor, PIX_V(set1_epi16)(static_cast<int16_t>(factor & 0xFFFF))});
}

void PIX_COPY(pix_blend_sub)(uint32_t* destination, const uint32_t* source, uint32_t count,
                             uint32_t subtrahend) {
    pix_groups(destination, source, count,
               PixBlendSub{subtrahend, PIX_V(set1_epi32)(static_cast<int32_t>(subtrahend))});
}

// A group is GROUP / 2 pairs.  Its top bytes are tested first: all
// transparent, the group is skipped without touching the destination; all
// opaque, the source is stored.  A group with a transparent pair among
// others goes through the plain row, which leaves that pair unwritten; any
// other is blended, and its opaque pairs (if any) take the source as it is.
void PIX_COPY(pix_overlay)(uint32_t* destination, const uint32_t* source, uint32_t count) {
    const Reg top_bytes = PIX_V(set1_epi32)(static_cast<int32_t>(0xFF000000));
    const Reg zero = pix_zero();
    uint32_t done = 0;
    for (; done + GROUP <= count; done += GROUP) {
        const Reg s = pix_load_group(source + done);
        const Reg top = pix_and(s, top_bytes);
        const uint32_t transparent = pix_pixel_bits(PIX_V(cmpeq_epi32)(top, zero));
        if (transparent == ALL_PIXELS) {
            continue;
        }
        const Reg opaque = PIX_V(cmpeq_epi32)(top, top_bytes);
        const uint32_t opaques = pix_pixel_bits(opaque);
        if (opaques == ALL_PIXELS) {
            pix_store_group(destination + done, s);
            continue;
        }
        // Bits 2k and 2k + 1 of a mask are the pixels of pair k.
        if ((transparent & (transparent >> 1) & FIRST_OF_PAIRS) != 0) {
            pix_overlay_c(destination + done, source + done, GROUP);
            continue;
        }
        const Reg blended = pix_blend_group(pix_load_group(destination + done), s);
        if ((opaques & (opaques >> 1) & FIRST_OF_PAIRS) == 0) {
            pix_store_group(destination + done, blended);
            continue;
        }
        // Each pixel's test and-ed with its pair partner's.
        const Reg opaque_pairs =
            pix_and(opaque, PIX_V(shuffle_epi32)(opaque, _MM_SHUFFLE(2, 3, 0, 1)));
        pix_store_group(destination + done, pix_select(opaque_pairs, s, blended));
    }
    pix_overlay_c(destination + done, source + done, count - done);
}
