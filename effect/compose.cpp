// The screen picture: a window around the accumulator's centre, scaled by
// the zoom, mirrored left to right (unless the controls say otherwise),
// counts mapped by the controls' colour ramp, and the camera's picture
// under it when they ask for it: the fast averages' picture, which follows
// the camera within a few passes and is the instance's own.  The loops are compose_loops.cpp, built
// once per processor level (see stage_loops.h).
#include "effect/effect.h"
#include "effect/stage_loops.h"

void glow_compose(const Effect& effect, uint32_t* screen, ptrdiff_t stride, int32_t zoom_fx) {
    const uint64_t* lit = effect.glow_lit_known ? effect.glow_lit : nullptr;
    const EffectControls& controls = effect.controls;
    const ComposeStyle style{controls.ramp, controls.settings.mirror};
    compose_loops->compose(effect.pictures.glow, lit, screen, stride, zoom_fx, style);
    if (controls.picture_weight > 0) {
        compose_loops->blend_picture(effect.pictures.fast, screen, stride, controls.picture_weight,
                                     controls.settings.mirror);
    }
}
