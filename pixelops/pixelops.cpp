// The operations' entry points, the kernel table behind them and their
// plain rows.  The table is filled at start-up from the processor's
// features (see cpu/cpu.h): on x86-64 the AVX2 kernels where AVX2 is
// allowed, else the SSE2 ones where SSE2 is (the two copies of
// pixelops_vector.cpp); on x86 the MMX kernels (pixelops_mmx.cpp) where MMX and SSE are, and
// the plain rows otherwise.
#include "pixelops/pixelops.h"

#include "cpu/cpu.h"
#include "pixelops/pixelops_rows.h"

static constexpr PixKernels PIX_PLAIN = {
    pix_copy_c, pix_multiply_c, pix_blend_c, pix_blend_fade_c, pix_overlay_c, pix_blend_sub_c,
};
#if CPU_X86
static constexpr PixKernels PIX_MMX = {
    pix_copy_mmx,       pix_multiply_mmx, pix_blend_mmx,
    pix_blend_fade_mmx, pix_overlay_mmx,  pix_blend_sub_mmx,
};
#endif
#if CPU_X86_64
static constexpr PixKernels PIX_SSE2 = {
    pix_copy_sse2,       pix_multiply_sse2, pix_blend_sse2,
    pix_blend_fade_sse2, pix_overlay_sse2,  pix_blend_sub_sse2,
};
static constexpr PixKernels PIX_AVX2 = {
    pix_copy_avx2,       pix_multiply_avx2, pix_blend_avx2,
    pix_blend_fade_avx2, pix_overlay_avx2,  pix_blend_sub_avx2,
};
#endif

PixKernels pix_kernels = PIX_PLAIN;

static void pix_choose_kernels(uint32_t features) {
    pix_kernels = PIX_PLAIN;
#if CPU_X86
    if (cpu_has_level(features, CPU_LEVEL_MMX)) {
        pix_kernels = PIX_MMX;
    }
#endif
#if CPU_X86_64
    if (cpu_has_level(features, CPU_LEVEL_SSE2)) {
        pix_kernels = PIX_SSE2;
    }
    if (cpu_has_level(features, CPU_LEVEL_AVX2)) {
        pix_kernels = PIX_AVX2;
    }
#endif
}

// Before main (see cpu/cpu.h).
[[maybe_unused]] static const bool pix_chosen = cpu_choose_kernels(pix_choose_kernels);

void pix_copy(uint32_t* destination, const uint32_t* source, uint32_t count) {
    pix_kernels.copy(destination, source, count);
}

void pix_multiply(uint32_t* destination, const uint32_t* source, uint32_t count) {
    pix_kernels.multiply(destination, source, count);
}

void pix_blend(uint32_t* destination, const uint32_t* source, uint32_t count) {
    pix_kernels.blend(destination, source, count);
}

void pix_blend_fade(uint32_t* destination, const uint32_t* source, uint32_t count,
                    uint32_t factor) {
    pix_kernels.blend_fade(destination, source, count, factor);
}

void pix_overlay(uint32_t* destination, const uint32_t* source, uint32_t count) {
    pix_kernels.overlay(destination, source, count);
}

void pix_blend_sub(uint32_t* destination, const uint32_t* source, uint32_t count,
                   uint32_t subtrahend) {
    pix_kernels.blend_sub(destination, source, count, subtrahend);
}

// Each plain row reads pixel i of the source (and, but for the copy, of the
// destination) before it writes pixel i, in ascending order, which is what
// lets the destination start below an overlapping source.
template <typename Rule>
static void pix_row(uint32_t* destination, const uint32_t* source, uint32_t count, Rule rule) {
    for (uint32_t i = 0; i < count; ++i) {
        pix_store(destination + i, rule(pix_load(destination + i), pix_load(source + i)));
    }
}

void pix_copy_c(uint32_t* destination, const uint32_t* source, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        pix_store(destination + i, pix_load(source + i));
    }
}

void pix_multiply_c(uint32_t* destination, const uint32_t* source, uint32_t count) {
    pix_row(destination, source, count, pix_multiply_pixel);
}

void pix_blend_c(uint32_t* destination, const uint32_t* source, uint32_t count) {
    pix_row(destination, source, count, pix_blend_pixel);
}

void pix_blend_fade_c(uint32_t* destination, const uint32_t* source, uint32_t count,
                      uint32_t factor) {
    pix_row(destination, source, count,
            [factor](uint32_t d, uint32_t s) { return pix_blend_fade_pixel(d, s, factor); });
}

// Pairs whose two opacities are both 0 or both 255 skip the arithmetic: the
// first are left unwritten, the second copied as they are.
void pix_overlay_c(uint32_t* destination, const uint32_t* source, uint32_t count) {
    uint32_t i = 0;
    for (; i + 1 < count; i += 2) {
        const uint32_t first = pix_load(source + i);
        const uint32_t second = pix_load(source + i + 1);
        if ((pix_opacity(first) | pix_opacity(second)) == 0) {
            continue;
        }
        if ((pix_opacity(first) & pix_opacity(second)) == 255) {
            pix_store(destination + i, first);
            pix_store(destination + i + 1, second);
            continue;
        }
        const uint32_t blended_first = pix_blend_pixel(pix_load(destination + i), first);
        const uint32_t blended_second = pix_blend_pixel(pix_load(destination + i + 1), second);
        pix_store(destination + i, blended_first);
        pix_store(destination + i + 1, blended_second);
    }
    if (i < count) {
        pix_store(destination + i,
                  pix_blend_pixel(pix_load(destination + i), pix_load(source + i)));
    }
}

void pix_blend_sub_c(uint32_t* destination, const uint32_t* source, uint32_t count,
                     uint32_t subtrahend) {
    pix_row(destination, source, count,
            [subtrahend](uint32_t d, uint32_t s) { return pix_blend_sub_pixel(d, s, subtrahend); });
}
