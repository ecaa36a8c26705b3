// What the pixel operations are made of: the per-pixel rules, the plain rows
// that apply them in ascending order, and the MMX, SSE2 and AVX2 kernels
// that must give the same bytes.  A kernel hands the pixels left over from
// its groups (the MMX kernels' odd last pixel) to the plain row.
#pragma once

#include <cstdint>
#include <cstring>

// Pixels read and written without assuming 4-byte alignment.
inline uint32_t pix_load(const uint32_t* pixel) {
    uint32_t value;
    memcpy(&value, pixel, sizeof value);
    return value;
}

inline void pix_store(uint32_t* pixel, uint32_t value) {
    memcpy(pixel, &value, sizeof value);
}

inline int32_t pix_channel(uint32_t pixel, int32_t channel) {
    return static_cast<int32_t>((pixel >> (8 * channel)) & 0xFF);
}

inline uint32_t pix_opacity(uint32_t pixel) {
    return pixel >> 24;
}

inline uint32_t pix_multiply_pixel(uint32_t destination, uint32_t source) {
    uint32_t result = 0;
    for (int32_t channel = 0; channel < 4; ++channel) {
        const int32_t product = pix_channel(source, channel) * pix_channel(destination, channel);
        result |= static_cast<uint32_t>(product >> 8) << (8 * channel);
    }
    return result;
}

// The halving keeps (s - d) x a inside 16 signed bits for the vector lanes;
// both shifts are arithmetic, so they round toward minus infinity, and the
// sum is clamped as the unsigned saturating pack does.
inline uint32_t pix_blend_pixel_at(uint32_t destination, uint32_t source, uint32_t opacity) {
    uint32_t result = 0;
    for (int32_t channel = 0; channel < 4; ++channel) {
        const int32_t s = pix_channel(source, channel);
        const int32_t d = pix_channel(destination, channel);
        const int32_t step = (((s - d) >> 1) * static_cast<int32_t>(opacity)) >> 7;
        int32_t blended = d + step;
        blended = blended < 0 ? 0 : (blended > 255 ? 255 : blended);
        result |= static_cast<uint32_t>(blended) << (8 * channel);
    }
    return result;
}

inline uint32_t pix_blend_pixel(uint32_t destination, uint32_t source) {
    return pix_blend_pixel_at(destination, source, pix_opacity(source));
}

inline uint32_t pix_fade_opacity(uint32_t source, uint32_t factor) {
    return ((pix_opacity(source) * (factor & 0xFFFF)) & 0xFFFF) >> 8;
}

inline uint32_t pix_blend_fade_pixel(uint32_t destination, uint32_t source, uint32_t factor) {
    return pix_blend_pixel_at(destination, source, pix_fade_opacity(source, factor));
}

inline uint32_t pix_subtract_pixel(uint32_t source, uint32_t subtrahend) {
    uint32_t result = 0;
    for (int32_t channel = 0; channel < 4; ++channel) {
        const int32_t reduced = pix_channel(source, channel) - pix_channel(subtrahend, channel);
        result |= static_cast<uint32_t>(reduced < 0 ? 0 : reduced) << (8 * channel);
    }
    return result;
}

inline uint32_t pix_blend_sub_pixel(uint32_t destination, uint32_t source, uint32_t subtrahend) {
    return pix_blend_pixel(destination, pix_subtract_pixel(source, subtrahend));
}

// The plain rows.
void pix_copy_c(uint32_t* destination, const uint32_t* source, uint32_t count);
void pix_multiply_c(uint32_t* destination, const uint32_t* source, uint32_t count);
void pix_blend_c(uint32_t* destination, const uint32_t* source, uint32_t count);
void pix_blend_fade_c(uint32_t* destination, const uint32_t* source, uint32_t count,
                      uint32_t factor);
void pix_overlay_c(uint32_t* destination, const uint32_t* source, uint32_t count);
void pix_blend_sub_c(uint32_t* destination, const uint32_t* source, uint32_t count,
                     uint32_t subtrahend);

// The MMX kernels, built on x86 (CPU_X86): MMX with SSE's streaming store.
void pix_copy_mmx(uint32_t* destination, const uint32_t* source, uint32_t count);
void pix_multiply_mmx(uint32_t* destination, const uint32_t* source, uint32_t count);
void pix_blend_mmx(uint32_t* destination, const uint32_t* source, uint32_t count);
void pix_blend_fade_mmx(uint32_t* destination, const uint32_t* source, uint32_t count,
                        uint32_t factor);
void pix_overlay_mmx(uint32_t* destination, const uint32_t* source, uint32_t count);
void pix_blend_sub_mmx(uint32_t* destination, const uint32_t* source, uint32_t count,
                       uint32_t subtrahend);

// The SSE2 kernels, four pixels a group, and the AVX2 ones, eight, built on
// x86-64 (CPU_X86_64); the table prefers the widest the features allow.
void pix_copy_sse2(uint32_t* destination, const uint32_t* source, uint32_t count);
void pix_multiply_sse2(uint32_t* destination, const uint32_t* source, uint32_t count);
void pix_blend_sse2(uint32_t* destination, const uint32_t* source, uint32_t count);
void pix_blend_fade_sse2(uint32_t* destination, const uint32_t* source, uint32_t count,
                         uint32_t factor);
void pix_overlay_sse2(uint32_t* destination, const uint32_t* source, uint32_t count);
void pix_blend_sub_sse2(uint32_t* destination, const uint32_t* source, uint32_t count,
                        uint32_t subtrahend);
void pix_copy_avx2(uint32_t* destination, const uint32_t* source, uint32_t count);
void pix_multiply_avx2(uint32_t* destination, const uint32_t* source, uint32_t count);
void pix_blend_avx2(uint32_t* destination, const uint32_t* source, uint32_t count);
void pix_blend_fade_avx2(uint32_t* destination, const uint32_t* source, uint32_t count,
                         uint32_t factor);
void pix_overlay_avx2(uint32_t* destination, const uint32_t* source, uint32_t count);
void pix_blend_sub_avx2(uint32_t* destination, const uint32_t* source, uint32_t count,
                        uint32_t subtrahend);

// The kernels behind the entry points, filled at start-up from the
// processor's features (plain rows until then).
typedef void (*PixRowFn)(uint32_t* destination, const uint32_t* source, uint32_t count);
typedef void (*PixRowWithFn)(uint32_t* destination, const uint32_t* source, uint32_t count,
                             uint32_t operand);
struct PixKernels {
    PixRowFn copy;
    PixRowFn multiply;
    PixRowFn blend;
    PixRowWithFn blend_fade;
    PixRowFn overlay;
    PixRowWithFn blend_sub;
};
extern PixKernels pix_kernels;
