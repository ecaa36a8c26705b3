// Where the glow accumulator can hold anything but 0, shared by the glow
// stages and the composition so that both pass over dark entries without
// touching them.  Each row is cut into blocks of GLOW_BLOCK entries.
#pragma once

#include <cstdint>

#include "app/effect.h"

// Two cache lines: small enough that a thin trail lights few entries
// besides its own, large enough that a lit row is a few words of flags.
constexpr int32_t GLOW_BLOCK = 32;
constexpr int32_t GLOW_BLOCKS = GLOW_WIDTH / GLOW_BLOCK;
constexpr uint64_t GLOW_ALL_BLOCKS = (uint64_t{1} << GLOW_BLOCKS) - 1;
static_assert(GLOW_WIDTH % GLOW_BLOCK == 0 && GLOW_BLOCKS < 64, "a row's blocks fit one word");

// Bit b set: block b of row `row` (0 to GLOW_HEIGHT - 1) of glow may hold
// nonzero entries; every entry of a clear block is 0.  All blocks for an
// accumulator that glow_clear was not last given.
uint64_t glow_row_blocks(const uint32_t* glow, int32_t row);
