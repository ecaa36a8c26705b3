// Where the glow accumulator can hold anything but 0, shared by the glow
// stages and the composition so that both pass over empty entries without
// touching them.
#pragma once

#include <cstdint>

// The columns first to last of one accumulator row; every entry of the row
// outside them is 0.  first > last when the whole row is 0.
struct GlowSpan {
    int32_t first;
    int32_t last;
};

// The span of row `row` (0 to GLOW_HEIGHT - 1) of glow.  For an accumulator
// that glow_clear was not last given, the whole row.
GlowSpan glow_row_span(const uint32_t* glow, int32_t row);
