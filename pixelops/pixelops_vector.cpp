// The SSE2 and AVX2 kernels of the pixel operations: one source, compiled
// once per level (pixelops/CMakeLists.txt), its entry names ending in the
// level's suffix (PIX_COPY_SUFFIX: _sse2, _avx2 with -mavx2).  The copy
// built for AVX2 works on eight pixels to a register, the other on four;
// only the register primitives at the top differ, and the frames (groups of
// GROUP pixels in ascending order, alone or two and four at a time, each
// group's loads before its stores, the pixels left over through the plain
// row) and every operation's rule are written once below them.  A step
// widens each half of a register to 16-bit lanes (AVX2's unpacks and packs
// work within each 128-bit half, so the pixels come back in their places),
// does the arithmetic of the MMX kernels lane by lane, and packs back; the
// SSE2 copy blends groups of opaque pixels byte by byte instead, by a rule
// that gives the same bytes.  The rows are not read ahead: the processor's
// own prefetching keeps up with rows read in order.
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

#include <cstddef>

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
// vpsraw, vpsrlw, vpmullw, vpmulhuw, vpsubusb, vpshufb, vpcmpeqd, vpcmpeqb,
// vpmovmskb, vpxor, vpaddb, vpminub, vpshufd, vpblendvb.
#define PIX_V(name) _mm256_##name
#define PIX_WHOLE(name) _mm256_##name##_si256
typedef __m256i Reg;
constexpr uint32_t GROUP = 8;
#else
// SSE2: movdqu, punpcklbw, punpckhbw, packuswb, psubw, paddw, psraw, psrlw,
// pmullw, pmulhuw, psubusb, pshuflw, pshufhw, pcmpeqd, pcmpeqb, pmovmskb,
// pxor, paddb, pminub, pshufd, pand, pandn, por.
#define PIX_V(name) _mm_##name
#define PIX_WHOLE(name) _mm_##name##_si128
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
// One bit per byte from its top bit, byte 0 in bit 0: a pixel's top byte
// is bit 4k + 3.
inline uint32_t pix_byte_bits(Reg a) {
    return static_cast<uint32_t>(PIX_V(movemask_epi8)(a));
}
// The bytes equal to 255, and those equal to 0, as all-ones bytes.
inline Reg pix_bytes_full(Reg a) {
    return PIX_V(cmpeq_epi8)(a, PIX_V(set1_epi8)(-1));
}
inline Reg pix_bytes_empty(Reg a) {
    return PIX_V(cmpeq_epi8)(a, PIX_WHOLE(setzero)());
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

// The bits of pix_byte_bits that are the group's top bytes, and those of
// the first pixel of every pair.
constexpr uint32_t TOP_BYTES = static_cast<uint32_t>(0x8888888888888888ull >> (64 - 4 * GROUP));
constexpr uint32_t FIRST_TOP_BYTES =
    static_cast<uint32_t>(0x0808080808080808ull >> (64 - 4 * GROUP));

// Whether every pixel of the group has opacity 255.
inline bool pix_all_opaque(Reg pixels) {
    return (pix_byte_bits(pix_bytes_full(pixels)) & TOP_BYTES) == TOP_BYTES;
}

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

// The blend at opacity 255, byte by byte without widening.  With
// h = (s - d) >> 1, the step (h x 255) >> 7 = 2h + floor(-h / 128): 2h - 1
// for h in 1..127, 2h for h in -127..0 and 2h + 1 for h = -128.  And
// d + 2h = s - ((s - d) & 1), the low bit of s - d being that of s ^ d.  So
// the result is s - ((s ^ d) & 1) - [s - d >= 2], floored at 0 as the blend
// is clamped; the floor also takes the place of the + 1 (h = -128 only for
// s = 0, d = 255, where the rest gives -1 and the blend 0).  It is never
// above s, so never above 255.  [s - d >= 2] is min((s -sat d) -sat 1, 1).
inline Reg pix_blend_opaque_group(Reg destination, Reg source) {
    const Reg one = PIX_V(set1_epi8)(1);
    const Reg odd = pix_and(PIX_WHOLE(xor)(source, destination), one);
    const Reg ahead =
        PIX_V(min_epu8)(PIX_V(subs_epu8)(PIX_V(subs_epu8)(source, destination), one), one);
    return PIX_V(subs_epu8)(source, PIX_V(add_epi8)(odd, ahead));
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

// The blends by the source's own opacity, of the source as it is or as
// reduce makes it.
struct PixBlend {
    Reg reduce(Reg source) const { return source; }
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
    Reg reduce(Reg source) const { return PIX_V(subs_epu8)(source, subtrahends); }
    Reg operator()(Reg destination, Reg source) const {
        return pix_blend_group(destination, reduce(source));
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
    size_t done = 0;
    for (; done + GROUP <= count; done += GROUP) {
        const Reg s = pix_load_group(source + done);
        const Reg d = pix_load_group(destination + done);
        pix_store_group(destination + done, operation(d, s));
    }
    operation.tail(destination + done, source + done, static_cast<uint32_t>(count - done));
}

// The SSE2 copy blends two groups of opaque pixels byte by byte, in half
// the time, testing two groups at once.  The AVX2 copy widens every group:
// its widened blend of opaque pixels already beats a copy at the SSE2
// level, and the test would cost it a tenth on other pixels.
constexpr bool BLEND_OPAQUE_BYTES = GROUP == 4;

// The frame of the blends by the source's own opacity: with
// BLEND_OPAQUE_BYTES two groups at a time, their sources and destinations
// loaded before either is stored, then a last single group; else that of
// the other operations.
template <typename Operation>
inline void pix_blend_groups(uint32_t* destination, const uint32_t* source, uint32_t count,
                             const Operation& operation) {
    if constexpr (!BLEND_OPAQUE_BYTES) {
        pix_groups(destination, source, count, operation);
        return;
    }
    size_t done = 0;
    for (; done + 2 * GROUP <= count; done += 2 * GROUP) {
        const Reg s0 = operation.reduce(pix_load_group(source + done));
        const Reg s1 = operation.reduce(pix_load_group(source + done + GROUP));
        const Reg d0 = pix_load_group(destination + done);
        const Reg d1 = pix_load_group(destination + done + GROUP);
        if (pix_all_opaque(pix_and(s0, s1))) {
            pix_store_group(destination + done, pix_blend_opaque_group(d0, s0));
            pix_store_group(destination + done + GROUP, pix_blend_opaque_group(d1, s1));
        } else {
            pix_store_group(destination + done, pix_blend_group(d0, s0));
            pix_store_group(destination + done + GROUP, pix_blend_group(d1, s1));
        }
    }
    pix_groups(destination + done, source + done, static_cast<uint32_t>(count - done), operation);
}

}  // namespace

// Runs of four groups, each stored as soon as it is loaded (which measured
// faster than four loads and then four stores), then single groups, then
// the plain row: ordinary stores, as a copy in the caches wants.  Forward,
// a group at a time, so a destination below the source reads every source
// pixel before writing over it.
void PIX_COPY(pix_copy)(uint32_t* destination, const uint32_t* source, uint32_t count) {
    size_t done = 0;
    for (; done + 4 * GROUP <= count; done += 4 * GROUP) {
        pix_store_group(destination + done, pix_load_group(source + done));
        pix_store_group(destination + done + GROUP, pix_load_group(source + done + GROUP));
        pix_store_group(destination + done + 2 * GROUP, pix_load_group(source + done + 2 * GROUP));
        pix_store_group(destination + done + 3 * GROUP, pix_load_group(source + done + 3 * GROUP));
    }
    for (; done + GROUP <= count; done += GROUP) {
        pix_store_group(destination + done, pix_load_group(source + done));
    }
    pix_copy_c(destination + done, source + done, static_cast<uint32_t>(count - done));
}

void PIX_COPY(pix_multiply)(uint32_t* destination, const uint32_t* source, uint32_t count) {
    pix_groups(destination, source, count, PixMultiply());
}

void PIX_COPY(pix_blend)(uint32_t* destination, const uint32_t* source, uint32_t count) {
    pix_blend_groups(destination, source, count, PixBlend());
}

void PIX_COPY(pix_blend_fade)(uint32_t* destination, const uint32_t* source, uint32_t count,
                              uint32_t factor) {
    pix_groups(destination, source, count,
               PixBlendFade{factor, PIX_V(set1_epi16)(static_cast<int16_t>(factor & 0xFFFF))});
}

void PIX_COPY(pix_blend_sub)(uint32_t* destination, const uint32_t* source, uint32_t count,
                             uint32_t subtrahend) {
    pix_blend_groups(destination, source, count,
                     PixBlendSub{subtrahend, PIX_V(set1_epi32)(static_cast<int32_t>(subtrahend))});
}

// The pairs of a group none of whose pairs is all transparent or all
// opaque are blended.  Of the others, an all opaque group is stored as it
// is, an all transparent one skipped without touching the destination, one
// with a transparent pair among others goes through the plain row, which
// leaves that pair unwritten, and any other is blended, its opaque pairs
// taking the source as it is.
inline void pix_overlay_group(uint32_t* destination, const uint32_t* source, Reg s) {
    const uint32_t opaque_tops = pix_byte_bits(pix_bytes_full(s)) & TOP_BYTES;
    if (opaque_tops == TOP_BYTES) {
        pix_store_group(destination, s);
        return;
    }
    const uint32_t transparent_tops = pix_byte_bits(pix_bytes_empty(s)) & TOP_BYTES;
    if (transparent_tops == TOP_BYTES) {
        return;
    }
    if ((transparent_tops & (transparent_tops >> 4) & FIRST_TOP_BYTES) != 0) {
        pix_overlay_c(destination, source, GROUP);
        return;
    }
    const Reg blended = pix_blend_group(pix_load_group(destination), s, pix_opacities(s));
    // Each pixel's opacity test and-ed with its pair partner's.
    const Reg top_bytes = PIX_V(set1_epi32)(static_cast<int32_t>(0xFF000000));
    const Reg opaque = PIX_V(cmpeq_epi32)(pix_and(s, top_bytes), top_bytes);
    const Reg opaque_pairs = pix_and(opaque, PIX_V(shuffle_epi32)(opaque, _MM_SHUFFLE(2, 3, 0, 1)));
    pix_store_group(destination, pix_select(opaque_pairs, s, blended));
}

// Whether some pair of the two groups may have both opacities 0 or 255,
// the pairs that take a way of their own.  a + 1 (mod 256) is 0 or 1 for
// those opacities alone: the least of the two groups' for each pixel, and
// then the greater of a pair's (in byte 3 of the pair's 64 bits, beside the
// same byte shifted down from the second pixel), is below 2 for such a
// pair.  It is also for a pair whose first pixel is such in one group and
// second in the other, rarely, which pix_overlay_group sorts out.
inline bool pix_some_extreme_pair(Reg s0, Reg s1) {
    const Reg one = PIX_V(set1_epi8)(1);
    const Reg least = PIX_V(min_epu8)(PIX_V(add_epi8)(s0, one), PIX_V(add_epi8)(s1, one));
    const Reg pairs = PIX_V(max_epu8)(least, PIX_V(srli_epi64)(least, 32));
    const Reg below_two = PIX_V(cmpeq_epi8)(PIX_V(subs_epu8)(pairs, one), pix_zero());
    return (pix_byte_bits(below_two) & FIRST_TOP_BYTES) != 0;
}

// Two groups at a time, in runs: with random opacities a pair of
// opacities 0 or 255 is rare, and a run of pairs of groups without one is
// blended as pix_blend blends them, one test for each pair of groups; a run
// of opaque groups, as an opaque picture on a background has them, is
// stored as it is, one test for four groups and then for two.  A pair of
// groups that is neither, and a last single group, go through
// pix_overlay_group; the plain row takes the pixels left over.
void PIX_COPY(pix_overlay)(uint32_t* destination, const uint32_t* source, uint32_t count) {
    size_t done = 0;
    while (done + 2 * GROUP <= count) {
        for (; done + 2 * GROUP <= count; done += 2 * GROUP) {
            const Reg s0 = pix_load_group(source + done);
            const Reg s1 = pix_load_group(source + done + GROUP);
            if (pix_some_extreme_pair(s0, s1)) {
                break;
            }
            const Reg d0 = pix_load_group(destination + done);
            const Reg d1 = pix_load_group(destination + done + GROUP);
            pix_store_group(destination + done, pix_blend_group(d0, s0, pix_opacities(s0)));
            pix_store_group(destination + done + GROUP, pix_blend_group(d1, s1, pix_opacities(s1)));
        }
        for (; done + 4 * GROUP <= count; done += 4 * GROUP) {
            const Reg s0 = pix_load_group(source + done);
            const Reg s1 = pix_load_group(source + done + GROUP);
            const Reg s2 = pix_load_group(source + done + 2 * GROUP);
            const Reg s3 = pix_load_group(source + done + 3 * GROUP);
            if (!pix_all_opaque(pix_and(pix_and(s0, s1), pix_and(s2, s3)))) {
                break;
            }
            pix_store_group(destination + done, s0);
            pix_store_group(destination + done + GROUP, s1);
            pix_store_group(destination + done + 2 * GROUP, s2);
            pix_store_group(destination + done + 3 * GROUP, s3);
        }
        for (; done + 2 * GROUP <= count; done += 2 * GROUP) {
            const Reg s0 = pix_load_group(source + done);
            const Reg s1 = pix_load_group(source + done + GROUP);
            if (!pix_all_opaque(pix_and(s0, s1))) {
                break;
            }
            pix_store_group(destination + done, s0);
            pix_store_group(destination + done + GROUP, s1);
        }
        if (done + 2 * GROUP <= count) {
            const Reg s0 = pix_load_group(source + done);
            const Reg s1 = pix_load_group(source + done + GROUP);
            if (!pix_some_extreme_pair(s0, s1)) {
                continue;
            }
            pix_overlay_group(destination + done, source + done, s0);
            pix_overlay_group(destination + done + GROUP, source + done + GROUP, s1);
            done += 2 * GROUP;
        }
    }
    if (done + GROUP <= count) {
        pix_overlay_group(destination + done, source + done, pix_load_group(source + done));
        done += GROUP;
    }
    pix_overlay_c(destination + done, source + done, static_cast<uint32_t>(count - done));
}
