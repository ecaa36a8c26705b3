// The trail effect: the stages of one pass and the state they share.
//
// camera frame -> ingest_frame -> fast (and slow) averages, SLOT_FAST
//   (and each row's OR, so that the sweep need not look for dark rows)
//   -> measure_bright_region -> region_count, region_sum_x, region_sum_y
//   -> zoom_compute, trail_track -> one TrailSegment
//   -> glow_stamp_segment, glow_decay on SLOT_GLOW
//   -> glow_compose -> SLOT_SCREEN
#pragma once

#include <cstdint>

constexpr int32_t EFFECT_WIDTH = 320;
constexpr int32_t EFFECT_HEIGHT = 240;
constexpr int32_t EFFECT_PIXELS = EFFECT_WIDTH * EFFECT_HEIGHT;

// zoom_fx is a signed 16.16 fixed-point factor: FIXED_ONE stands for 1.0.
constexpr int32_t FIXED_SHIFT = 16;
constexpr int32_t FIXED_ONE = 1 << FIXED_SHIFT;

// Image slots of the effect (SLOT_SCREEN, 0, is the framework's).
constexpr int32_t SLOT_FAST = 1;
// Slots after SLOT_FAST up to this one are created with it, at the same
// size, and used by no stage.
constexpr int32_t SLOT_LAST_SPARE = 10;
constexpr int32_t SLOT_GLOW = 20;

constexpr int32_t GLOW_WIDTH = 1280;
constexpr int32_t GLOW_HEIGHT = 960;
constexpr int32_t GLOW_ENTRIES = GLOW_WIDTH * GLOW_HEIGHT;
// Trail positions are offsets from the accumulator's centre entry.
constexpr int32_t GLOW_CENTRE_X = GLOW_WIDTH / 2;
constexpr int32_t GLOW_CENTRE_Y = GLOW_HEIGHT / 2;
constexpr int32_t GLOW_MAX = 511;
constexpr int32_t TRAIL_STEPS = 39;

// The trail's memory of the last pass that moved it.
struct TrailState {
    int32_t trail_x;
    int32_t trail_y;
    int32_t trail_radius;
    int32_t trail_radius_smooth;
};

// One move of the trail, handed from tracking to stamping; positions are
// offsets from the glow accumulator's centre entry.
struct TrailSegment {
    int32_t from_x;
    int32_t from_y;
    int32_t from_radius;
    int32_t to_x;
    int32_t to_y;
    int32_t to_radius;
};

// Running averages per channel and pixel, 320 to a row, row 0 the top of
// the picture, every one 0 to 255.  The fast ones follow the camera within a
// few passes; the slow ones trail behind so that moving light can be told
// from still light.  The slow ones are kept in bytes: a pass reads and
// writes every average, and bytes keep that sweep a third smaller.
extern int32_t fast_r[EFFECT_PIXELS];
extern int32_t fast_g[EFFECT_PIXELS];
extern int32_t fast_b[EFFECT_PIXELS];
extern uint8_t slow_r[EFFECT_PIXELS];
extern uint8_t slow_g[EFFECT_PIXELS];
extern uint8_t slow_b[EFFECT_PIXELS];

// This pass's measures of the bright region.
extern int32_t region_count;
extern int32_t region_sum_x;
extern int32_t region_sum_y;

// What the last ingest_frame left besides the averages: whether it wrote
// SLOT_FAST (false when it had no frame), and if so the OR of the pixels of
// each of its rows.
extern bool ingest_wrote_picture;
extern uint32_t ingest_row_or[EFFECT_HEIGHT];

// Sets every fast and slow average to 0.
void ingest_clear();
void ingest_frame();
void measure_bright_region();
// measure_bright_region for a SLOT_FAST whose rows' ORs are known, as
// ingest_frame gives them: a row whose OR has no channel at 128 or more
// cannot hold a bright pixel, and is passed over without being read.
void measure_bright_region_rows(const uint32_t* row_or);
int32_t zoom_compute(int32_t elapsed_ms);
bool trail_track(TrailState& state, int32_t region_count, int32_t region_sum_x,
                 int32_t region_sum_y, int32_t zoom_fx, TrailSegment& segment);
// Clears every entry.  From then on the glow stages keep a record of which
// parts of this accumulator are lit, so that decay and composition pass over
// the dark ones without reading them: the accumulator must then change only
// through the stamping and the decay.
void glow_clear(uint32_t* glow);
// Drops that record: for an accumulator whose entries were written by other
// means.  Every entry is then decayed and read again.
void glow_forget_lit();
void glow_stamp_segment(uint32_t* glow, const TrailSegment& segment);
void glow_stamp_spot(uint32_t* glow, int32_t cx, int32_t cy, int32_t r);
void glow_decay(uint32_t* glow);
void glow_compose(const uint32_t* glow, uint32_t* screen, int32_t zoom_fx);

// The trail's memory, kept from one pass to the next.
extern TrailState trail_state;

// What effect_start gives when every slot the stages need is there.
constexpr int32_t EFFECT_STARTED = -1;

// Creates the effect's images (SLOT_SCREEN when no display made it,
// SLOT_FAST and the spare slots after it at 320 x 240, SLOT_GLOW at
// 1280 x 960) and clears the effect with effect_clear.  Gives
// EFFECT_STARTED, or the index of a slot the stages need that could not be
// allocated; the effect is then not cleared, and the caller must not run it.
// Every host of the effect starts it this way: the program, the tests and
// the benchmarks.
int32_t effect_start();
// Starts the effect afresh on the images it has: every average 0, SLOT_FAST
// black, the glow 0 and the trail forgotten.
void effect_clear();

// One pass of the effect up to the finished picture in SLOT_SCREEN:
// ingest, measure, zoom and track, stamp (when the trail moved), decay,
// compose.  elapsed_ms is the clock reading the host took for it.
void effect_pass(int32_t elapsed_ms);
