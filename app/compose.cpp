// The screen picture: a window around the accumulator's centre, scaled by
// the zoom, mirrored left to right, counts mapped from black through green
// to white.  The loops are compose_loops.cpp, built once per processor
// level (see stage_loops.h).
#include "app/effect.h"
#include "app/stage_loops.h"

void glow_compose(const uint32_t* glow, uint32_t* screen, int32_t zoom_fx) {
    compose_loops->compose(glow, screen, zoom_fx);
}
