// The choice of the stages' loop copies, made at start-up from the
// processor's features (see cpu/cpu.h): AVX2 when allowed, else SSE2, else
// the plain copy.
#include "effect/stage_loops.h"

#include "cpu/cpu.h"

const RegionLoops* region_loops = &region_loops_c;
const GlowLoops* glow_loops = &glow_loops_c;
const ComposeLoops* compose_loops = &compose_loops_c;

// The features go unread where only the plain copy is built.
static void stage_choose_loops([[maybe_unused]] uint32_t features) {
    region_loops = &region_loops_c;
    glow_loops = &glow_loops_c;
    compose_loops = &compose_loops_c;
#if CPU_X86_64
    if (cpu_has_level(features, CPU_LEVEL_SSE2)) {
        region_loops = &region_loops_sse2;
        glow_loops = &glow_loops_sse2;
        compose_loops = &compose_loops_sse2;
    }
    if (cpu_has_level(features, CPU_LEVEL_AVX2)) {
        region_loops = &region_loops_avx2;
        glow_loops = &glow_loops_avx2;
        compose_loops = &compose_loops_avx2;
    }
#endif
}

// Before main (see cpu/cpu.h).
[[maybe_unused]] static const bool stage_loops_chosen = cpu_choose_kernels(stage_choose_loops);
