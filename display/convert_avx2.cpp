// AVX2 kernels of the two 32-bit converters, eight pixels to a register,
// which the kernel table holds in place of the SSE2 ones when AVX2 is
// allowed.  Both write with ordinary stores: a screen picture fits in the
// caches, and the presentation reads it back from there.  Each takes whole
// groups of 32 pixels (four registers loaded, then four stored), then of 8,
// and the plain row finishes the rest.
//
// This file is compiled with AVX2 enabled: it calls nothing but the
// intrinsics, memcpy and the plain rows, which are compiled for the baseline
// processor, so that no inline function of a header gets an AVX2 body that
// the linker could keep for the other files too.
#include <immintrin.h>

#include "display/convert_rows.h"

static inline __m256i convert_load256(const uint8_t* in) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
}

static inline void convert_store256(uint8_t* out, __m256i value) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), value);
}

// The row through STEP, a register of eight pixels to a register.  Stores
// that straddle two cache lines cost twice, so the groups are laid out from
// the destination's first 32-byte boundary: the first eight pixels are
// written where they fall, then the groups go on from the boundary (over a
// few of the pixels just written, with the same bytes), 32 pixels at a
// time (four registers loaded, then four stored) and then 8; the last eight
// pixels of the row are written where they fall, again over some already
// written.  A destination that is not 4-byte aligned has no pixel on a
// boundary and is taken from its start.  Rows of fewer than eight pixels
// go through the plain row.
template <__m256i (*STEP)(__m256i), void (*PLAIN_ROW)(void*, const uint32_t*, int32_t)>
static inline void convert_groups_avx2(void* destination, const uint32_t* source, int32_t count) {
    if (count < 8) {
        PLAIN_ROW(destination, source, count);
        return;
    }
    uint8_t* const out = static_cast<uint8_t*>(destination);
    const uint8_t* const in = reinterpret_cast<const uint8_t*>(source);
    const int32_t bytes = 4 * count;
    int32_t done = 0;
    const auto misalignment = static_cast<int32_t>(reinterpret_cast<uintptr_t>(out) & 31);
    if (misalignment != 0 && (misalignment & 3) == 0) {
        convert_store256(out, STEP(convert_load256(in)));
        done = 32 - misalignment;
    }
    for (; done + 128 <= bytes; done += 128) {
        const __m256i pixels0 = convert_load256(in + done);
        const __m256i pixels8 = convert_load256(in + done + 32);
        const __m256i pixels16 = convert_load256(in + done + 64);
        const __m256i pixels24 = convert_load256(in + done + 96);
        convert_store256(out + done, STEP(pixels0));
        convert_store256(out + done + 32, STEP(pixels8));
        convert_store256(out + done + 64, STEP(pixels16));
        convert_store256(out + done + 96, STEP(pixels24));
    }
    for (; done + 32 <= bytes; done += 32) {
        convert_store256(out + done, STEP(convert_load256(in + done)));
    }
    if (done < bytes) {
        convert_store256(out + bytes - 32, STEP(convert_load256(in + bytes - 32)));
    }
}

static inline __m256i convert_same(__m256i pixels) {
    return pixels;
}

// Bytes B, G, R, X of each pixel to R, G, B, 0: one byte shuffle within
// each 128-bit half, an index with its top bit set writing 0.
static inline __m256i convert_swap_red_blue(__m256i pixels) {
    const __m256i order =
        _mm256_setr_epi8(2, 1, 0, -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128, 2, 1, 0,
                         -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128);
    return _mm256_shuffle_epi8(pixels, order);
}

// AVX: vmovdqu.
void convert_xrgb32_avx2(void* destination, const uint32_t* source, int32_t count) {
    if (count >= CONVERT_LONG_COPY) {
        memcpy(destination, source, 4 * static_cast<size_t>(count));
        return;
    }
    convert_groups_avx2<convert_same, convert_xrgb32_c>(destination, source, count);
}

// AVX2: vpshufb.
void convert_xbgr32_avx2(void* destination, const uint32_t* source, int32_t count) {
    convert_groups_avx2<convert_swap_red_blue, convert_xbgr32_c>(destination, source, count);
}
