// The loops of the effect's stages that the compiler vectorises: the search
// for lit rows and the bright and moving flags of the region's sweep, the
// glow's stamping and decay, and the composition.  Their sources
// (region_loops.cpp, glow_loops.cpp, compose_loops.cpp) are compiled more
// than once, each time into a table of its own named with a suffix: _c with
// vectorisation off, the reference; on x86-64 also _sse2 for the baseline
// processor and _avx2 with AVX2's doubled lanes.  At start-up the stages'
// table pointers below are set to the widest copy the processor's features
// allow (see cpu/cpu.h).
//
// Every copy must give the same results: integer arithmetic only, each
// entry's rule written once.  The one exception is the AVX2 copy's bright
// and moving flags, written out in AVX2 instructions because the compiler's
// widening of their squares cost more than the rest of the sweep
// (region_loops.cpp); the comparison tests hold them to the plain copy.  A
// copy defines only static functions besides its table and calls no inline
// function or template of a header, since the linker keeps one body of
// those for all copies, and might keep the AVX2 one for a processor without
// it (the test StageCopiesShareNoCode looks for such bodies in the copies'
// objects).
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/cpu.h"
#include "effect/effect.h"
#include "effect/picture.h"

// The suffix of the copy being compiled (STAGE_COPY_SUFFIX, set by the build).
#define STAGE_COPY_JOIN(name, suffix) name##suffix
#define STAGE_COPY_NAME(name, suffix) STAGE_COPY_JOIN(name, suffix)
#define STAGE_COPY(name) STAGE_COPY_NAME(name, STAGE_COPY_SUFFIX)

// ---- the region's sweep ----------------------------------------------------

// A pixel is bright when the squares of its channels sum to more than the
// controls' bright_sum, and moves when its squared distance from the slow
// averages is more than their moving_sum (EffectControls).  A row whose
// pixels' OR has none of the controls' channel_tops has nothing bright.

struct RegionLoops {
    // The first row of the fast picture from row y on that may hold
    // a bright pixel (one with a bit of tops), EFFECT_HEIGHT if none.
    int32_t (*next_lit_row)(const uint32_t* picture, int32_t y, uint32_t tops);
    // Flags the pixels of one row brighter than bright_sum, column 0 never;
    // true when there is any.
    bool (*flag_bright)(const uint32_t* row, uint64_t* bright, int32_t bright_sum);
    // Flags the bright pixels of the row that move more than moving_sum,
    // against the row's slow averages; true when there is any.
    bool (*flag_moving)(const uint32_t* row, const uint8_t* slow_r, const uint8_t* slow_g,
                        const uint8_t* slow_b, const uint64_t* bright, uint64_t* moving,
                        int32_t moving_sum);
};

// ---- the glow --------------------------------------------------------------

// The farthest column or row from a spot's centre that the spot changes
// (glow_loops.cpp shows why).
constexpr int32_t SPOT_REACH = 22;

struct GlowLoops {
    // Adds the spot's addends to the entries within reach (0 to SPOT_REACH)
    // columns and rows of (column, row), each sum clamped at GLOW_MAX.
    void (*add_spot)(uint16_t* glow, int32_t column, int32_t row, int32_t reach);
    // Decays every entry of the accumulator by fade (in 256ths, 1 to 255).
    void (*decay_all)(uint16_t* glow, uint32_t fade);
    // Decays the blocks of every row that lit marks (Effect::glow_lit) by
    // fade, clearing the bit of each block that has gone dark.
    void (*decay_lit)(uint16_t* glow, uint64_t* lit, uint32_t fade);
};

// ---- the composition -------------------------------------------------------

// How the composition draws: the colour of each count (null for the
// effect's own green ramp, computed without a table) and whether the
// picture is mirrored.
struct ComposeStyle {
    const uint32_t* ramp;
    bool mirror;
};

struct ComposeLoops {
    // glow_compose's picture (effect/effect.h), rows stride words apart;
    // lit is the accumulator's record of lit blocks, null when none is
    // kept and every block is read.
    void (*compose)(const uint16_t* glow, const uint64_t* lit, uint32_t* screen, ptrdiff_t stride,
                    int32_t zoom_fx, ComposeStyle style);
    // Lays picture (EFFECT_WIDTH x EFFECT_HEIGHT words, no gap), mirrored
    // when asked and each channel weighted by weight / 256, under the
    // screen: each channel of the screen becomes the larger of the two.
    void (*blend_picture)(const uint32_t* picture, uint32_t* screen, ptrdiff_t stride,
                          int32_t weight, bool mirror);
    // The composition at an output's size (effect/picture.h), its loops.
    // One accumulator row (line) packed two entries to a word: pairs[c] =
    // line[c] | line[c + 1] << 16 for c from from to to - 1, the entry
    // past the row's end 0.
    void (*scaled_pairs)(const uint16_t* line, uint32_t* pairs, int32_t from, int32_t to);
    // Those pairs between entries along the output's columns from to to -
    // 1: out[x] = the low half of pairs[pair[x]] x the low half of
    // weights[x] + the high halves' product, each weight at most
    // COMPOSE_WEIGHT_ONE and the two together too.
    void (*scaled_across)(const uint32_t* pairs, const int32_t* pair, const uint32_t* weights,
                          uint16_t* out, int32_t from, int32_t to);
    // Output pixels from to to - 1 of one row, between two such rows:
    // the count (upper x upper_weight + lower x lower_weight) /
    // COMPOSE_WEIGHT_ONE^2, rounded to nearest, coloured by ramp (each
    // count's colour, counts above GLOW_MAX taken as it; null for the
    // effect's own green ramp).
    void (*scaled_run)(const uint16_t* upper, const uint16_t* lower, uint32_t upper_weight,
                       uint32_t lower_weight, const uint32_t* ramp, uint32_t* out, int32_t from,
                       int32_t to);
    // Lays one row of the picture under output pixels from to to - 1, as
    // blend_picture does: out[x] takes picture[columns[x]] weighted by
    // weight / 256 where that is brighter, channel by channel.
    void (*scaled_blend)(const uint32_t* picture, const int32_t* columns, int32_t weight,
                         uint32_t* out, int32_t from, int32_t to);
};

// ---- the copies and the choice ---------------------------------------------

extern const RegionLoops region_loops_c;
extern const GlowLoops glow_loops_c;
extern const ComposeLoops compose_loops_c;
#if CPU_X86_64
extern const RegionLoops region_loops_sse2;
extern const GlowLoops glow_loops_sse2;
extern const ComposeLoops compose_loops_sse2;
extern const RegionLoops region_loops_avx2;
extern const GlowLoops glow_loops_avx2;
extern const ComposeLoops compose_loops_avx2;
#endif

// The copies the stages run: the plain ones until the start-up choice.
extern const RegionLoops* region_loops;
extern const GlowLoops* glow_loops;
extern const ComposeLoops* compose_loops;
