// The screen picture: a window around the accumulator's centre, scaled by
// the zoom, mirrored left to right, counts mapped from black through green
// to white.  The loops are compose_loops.cpp, built once per processor
// level (see stage_loops.h).
#include "effect/effect.h"
#include "effect/stage_loops.h"

void glow_compose(const Effect& effect, uint32_t* screen, ptrdiff_t stride, int32_t zoom_fx) {
    const uint64_t* lit = effect.glow_lit_known ? effect.glow_lit : nullptr;
    compose_loops->compose(effect.pictures.glow, lit, screen, stride, zoom_fx);
}
