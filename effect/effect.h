// The trail effect as an engine: one instance holds all of its state, and
// the stages of a pass take it.  Any number of instances may run, each used
// by one thread at a time, on any thread; the engine itself keeps nothing
// but the kernel tables that the processor check fills before main.
//
// camera frame -> ingest_frame -> fast (and slow) averages, the picture of
//   the fast averages (and each row's OR, so that the sweep need not look
//   for dark rows)
//   -> measure_bright_region -> region_count, region_sum_x, region_sum_y
//   -> zoom_compute, trail_track -> one TrailSegment
//   -> glow_stamp_segment, glow_decay on the glow accumulator
//   -> glow_compose -> the screen picture
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t EFFECT_WIDTH = 320;
constexpr int32_t EFFECT_HEIGHT = 240;
constexpr int32_t EFFECT_PIXELS = EFFECT_WIDTH * EFFECT_HEIGHT;

// zoom_fx is a signed 16.16 fixed-point factor: FIXED_ONE stands for 1.0.
constexpr int32_t FIXED_SHIFT = 16;
constexpr int32_t FIXED_ONE = 1 << FIXED_SHIFT;

constexpr int32_t GLOW_WIDTH = 1280;
constexpr int32_t GLOW_HEIGHT = 960;
constexpr int32_t GLOW_ENTRIES = GLOW_WIDTH * GLOW_HEIGHT;
// Trail positions are offsets from the accumulator's centre entry.
constexpr int32_t GLOW_CENTRE_X = GLOW_WIDTH / 2;
constexpr int32_t GLOW_CENTRE_Y = GLOW_HEIGHT / 2;
constexpr int32_t GLOW_MAX = 511;
constexpr int32_t TRAIL_STEPS = 39;

// The glow accumulator's rows are cut into blocks of GLOW_BLOCK entries,
// and the instance records which blocks may be lit, so that decay and
// composition pass over the dark ones without touching them.  One cache
// line of 16-bit entries: small enough that a thin trail lights few
// entries besides its own, large enough that a lit row is a few words of
// flags.
constexpr int32_t GLOW_BLOCK = 32;
constexpr int32_t GLOW_BLOCKS = GLOW_WIDTH / GLOW_BLOCK;
constexpr uint64_t GLOW_ALL_BLOCKS = (uint64_t{1} << GLOW_BLOCKS) - 1;
static_assert(GLOW_WIDTH % GLOW_BLOCK == 0 && GLOW_BLOCKS < 64, "a row's blocks fit one word");

// The region's sweep keeps a row's flags a bit per column: bit x % 64 of
// word x / 64.
constexpr int32_t REGION_WORDS = EFFECT_WIDTH / 64;
static_assert(EFFECT_WIDTH % 64 == 0, "rows are whole 64-bit words of flags");
// At most one run of bright pixels starts at every other column of the
// examined rows.
constexpr int32_t REGION_MAX_RUNS = (EFFECT_HEIGHT - 1) * (EFFECT_WIDTH / 2);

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

// The region sweep's working rows: the flags of the row being swept, the
// runs of bright pixels found in this pass and the blobs they form.  Each
// run points at another of the same blob, the blob's first run at itself;
// that first run records whether any run of the blob moves.
struct RegionRuns {
    uint64_t bright[REGION_WORDS];
    uint64_t moving[REGION_WORDS];
    int16_t first[REGION_MAX_RUNS];
    int16_t end[REGION_MAX_RUNS];  // one past the last column
    int16_t row[REGION_MAX_RUNS];
    int32_t parent[REGION_MAX_RUNS];
    uint8_t moves[REGION_MAX_RUNS];
};

// The pictures an instance reads and writes, with no gap between rows: the
// fast averages as a picture of 32-bit words (EFFECT_WIDTH x
// EFFECT_HEIGHT), the glow counts (GLOW_WIDTH x GLOW_HEIGHT) and the screen
// of 32-bit words (EFFECT_WIDTH x EFFECT_HEIGHT).  A count never passes
// GLOW_MAX, so the glow is kept in 16-bit entries: the decay and the
// composition read the lit rows after the display's wait, from memory
// rather than the caches, and half the bytes are half the lines and pages
// fetched.  The program gives its image slots' blocks; other hosts let the
// instance allocate its own.
struct EffectPictures {
    uint32_t* fast;
    uint16_t* glow;
    uint32_t* screen;
};

// ---- the controls -----------------------------------------------------------
//
// What a user may change of the effect's look, in the user's own units, and
// what the stages read of them.  Each instance carries its own, so that two
// elements may differ; the defaults are the effect's fixed look.

// The colour ramps from faint to bright.
enum EffectColour : int32_t {
    EFFECT_COLOUR_GREEN,  // black, green, then toward white: the effect's own
    EFFECT_COLOUR_FIRE,   // black, red, yellow, white
    EFFECT_COLOUR_ICE,    // black, blue, cyan, white
    EFFECT_COLOUR_WHITE,  // black to white through the greys
    EFFECT_COLOUR_COUNT,
};

// What is drawn under the trail.
enum EffectBackground : int32_t {
    EFFECT_BACKGROUND_NONE,     // black: only the trail, the effect's own
    EFFECT_BACKGROUND_PICTURE,  // the camera's picture, lightened by the trail
    EFFECT_BACKGROUND_COUNT,
};

// The window's passes a second, which the trail's length is counted in.
constexpr int32_t EFFECT_PASSES_PER_SECOND = 60;
// The per-pass fade is a factor in 256ths; a count of GLOW_MAX fades out in
// EFFECT_FADE_DEFAULT_PASSES passes at the default factor.
constexpr int32_t EFFECT_FADE_SHIFT = 8;
constexpr int32_t EFFECT_FADE_DEFAULT = 250;
constexpr int32_t EFFECT_FADE_MIN = 1;
constexpr int32_t EFFECT_FADE_MAX = 255;  // a count still loses at least 1 a pass
constexpr int32_t EFFECT_FADE_DEFAULT_PASSES = 131;
// The trail's length in seconds: the time a full count takes to fade out.
constexpr double EFFECT_TRAIL_DEFAULT =
    static_cast<double>(EFFECT_FADE_DEFAULT_PASSES) / EFFECT_PASSES_PER_SECOND;
constexpr double EFFECT_TRAIL_MIN = 0.1;
constexpr double EFFECT_TRAIL_MAX = 6.4;  // the slowest factor, 255, takes 383 passes

// Sensitivity and motion are grey levels, 0 to 255: a pixel is bright when
// the squares of its channels sum to more than those of a grey of the
// sensitivity's level (3 x level^2, rounded), and moves when its squared
// distance from the slow averages is more than a change of the motion's
// level in each channel.  The defaults round to the effect's own 50,000
// and 5,000.
constexpr double EFFECT_LEVEL_MIN = 0.0;
constexpr double EFFECT_LEVEL_MAX = 255.0;
constexpr double EFFECT_SENSITIVITY_DEFAULT = 129.1;
constexpr double EFFECT_MOTION_DEFAULT = 40.825;
constexpr int32_t EFFECT_BRIGHT_SUM_DEFAULT = 50000;
constexpr int32_t EFFECT_MOVING_SUM_DEFAULT = 5000;

// A fixed zoom from 1.0 to 2.8 (the swing's own range reaches 2.8), or
// EFFECT_ZOOM_SWING for the swing between 1.2 and 2.8.
constexpr double EFFECT_ZOOM_SWING = 0.0;
constexpr double EFFECT_ZOOM_MIN = 1.0;
constexpr double EFFECT_ZOOM_MAX = 2.8;

// How strongly the picture under the trail shows, in percent.
constexpr int32_t EFFECT_STRENGTH_MAX = 100;
constexpr int32_t EFFECT_STRENGTH_DEFAULT = 100;

// The controls in the user's units.
struct EffectSettings {
    double trail;        // seconds, EFFECT_TRAIL_MIN to EFFECT_TRAIL_MAX
    double sensitivity;  // grey level
    double motion;       // grey level
    int32_t colour;      // EffectColour
    bool mirror;
    double zoom;         // EFFECT_ZOOM_SWING, or EFFECT_ZOOM_MIN to EFFECT_ZOOM_MAX
    int32_t background;  // EffectBackground
    int32_t strength;    // percent, 0 to EFFECT_STRENGTH_MAX
};

constexpr EffectSettings EFFECT_SETTINGS_DEFAULT = {EFFECT_TRAIL_DEFAULT,
                                                    EFFECT_SENSITIVITY_DEFAULT,
                                                    EFFECT_MOTION_DEFAULT,
                                                    EFFECT_COLOUR_GREEN,
                                                    true,
                                                    EFFECT_ZOOM_SWING,
                                                    EFFECT_BACKGROUND_NONE,
                                                    EFFECT_STRENGTH_DEFAULT};

// The colour of every count the composition reads, 0 to GLOW_MAX.
struct EffectRamp {
    uint32_t colour[GLOW_MAX + 1];
};

// The settings and what the stages read of them, derived once when they
// are set.
struct EffectControls {
    EffectSettings settings;
    int32_t fade;        // the per-pass factor in 256ths
    int32_t bright_sum;  // the brightness threshold on the sum of squares
    int32_t moving_sum;  // the motion threshold on the squared distance
    // The channels' top bits that a pixel brighter than bright_sum must
    // have one of: a row whose pixels' OR has none of them is dark.
    uint32_t channel_tops;
    int32_t zoom_fx;  // the fixed zoom in 16.16, 0 for the swing
    // The weight of the picture under the trail in 256ths, 0 without one.
    int32_t picture_weight;
    // Null for the effect's own green ramp, which the composition computes
    // without a table.
    const uint32_t* ramp;
    EffectRamp ramp_table;
};

// One instance of the effect.
struct Effect {
    EffectPictures pictures;
    // The block the instance allocated for its pictures, null when they are
    // the host's.
    uint32_t* own_pictures;

    // Running averages per channel and pixel, 320 to a row, row 0 the top
    // of the picture, every one 0 to 255.  The fast ones follow the camera
    // within a few passes; the slow ones trail behind so that moving light
    // can be told from still light.  All are kept in bytes, which hold
    // every value exactly: a pass reads and writes every average, and in a
    // window's pass, after the wait for the display, they come from memory
    // rather than the caches, so their size is much of the pass's time.
    uint8_t fast_r[EFFECT_PIXELS];
    uint8_t fast_g[EFFECT_PIXELS];
    uint8_t fast_b[EFFECT_PIXELS];
    uint8_t slow_r[EFFECT_PIXELS];
    uint8_t slow_g[EFFECT_PIXELS];
    uint8_t slow_b[EFFECT_PIXELS];

    // What the last ingest_frame left besides the averages: whether it
    // wrote the fast picture (false after a pass without a frame), and if
    // so the OR of the pixels of each of its rows.
    bool ingest_wrote_picture;
    uint32_t ingest_row_or[EFFECT_HEIGHT];

    // This pass's measures of the bright region.
    int32_t region_count;
    int32_t region_sum_x;
    int32_t region_sum_y;
    RegionRuns region_runs;

    TrailState trail_state;

    // Per row of the glow, the blocks that may hold nonzero entries, while
    // glow_lit_known: from glow_clear on, as long as only the stamping and
    // the decay change the accumulator.  Stamping sets a block's bit; decay
    // clears it once the block is dark.
    bool glow_lit_known;
    uint64_t glow_lit[GLOW_HEIGHT];

    // The zoom of the last pass, which its picture is drawn at.
    int32_t zoom_fx;

    // The look: set by effect_set_controls, kept by effect_clear.
    EffectControls controls;
};

// A camera frame as ingestion reads it: at least EFFECT_WIDTH x
// EFFECT_HEIGHT pixels of 0x00RRGGBB words (the top byte ignored), the top
// row of the picture at top_row and each row below it stride bytes further
// on.  A frame stored bottom-up has a negative stride.
struct EffectFrame {
    const uint8_t* top_row;
    ptrdiff_t stride;
};

// ---- one start, one stop ---------------------------------------------------

// Allocates an instance and clears it (effect_clear).  With pictures, the
// instance works on those blocks; with null it allocates its own.  Null
// when the memory cannot be had.  Every host starts the effect this way:
// the program, the plugins, the tests and the benchmarks.
Effect* effect_create(const EffectPictures* pictures);
// Frees the instance and the pictures it allocated; null is allowed.
void effect_destroy(Effect* effect);
// Starts the effect afresh: every average 0, the fast picture black, the
// glow 0, the trail forgotten.  The controls stay as they were.
void effect_clear(Effect& effect);

// ---- the controls ---------------------------------------------------------

// Whether every setting lies in its range.
bool effect_settings_valid(const EffectSettings& settings);
// Sets the instance's controls from settings and gives true, or gives false
// and keeps the controls as they were when a setting is out of range.
// effect_create sets EFFECT_SETTINGS_DEFAULT.
bool effect_set_controls(Effect& effect, const EffectSettings& settings);
// Clears the trail that is drawn: the glow 0.  The averages and the
// trail's last position stay, so that the trail goes on from the light
// where it is, not from the centre as a fresh start's first move does.
void effect_clear_trail(Effect& effect);

// The pieces of the look that any composition of the accumulator shares.
// The per-pass fade factor (in 256ths) whose fade of a full count to 0
// takes nearest to trail seconds at the window's passes.
int32_t effect_fade_for_trail(double trail);
// The sum-of-squares threshold of a grey level: 3 x level^2, rounded.
int32_t effect_threshold_for_level(double level);
// The colour of count v (0 to GLOW_MAX) on a ramp.
uint32_t effect_ramp_colour(int32_t colour, uint32_t v);
// Every count's colour on a ramp.
void effect_ramp_fill(int32_t colour, EffectRamp& ramp);
// The accumulator column, counted from its centre, that a screen offset
// of co columns from the screen's centre reads: mirrored, columns right of
// the centre read those left of it.
int64_t effect_mirror_column(bool mirror, int64_t co);
// The zoom a pass at elapsed_ms draws and places at: the fixed one, or the
// swing's.
int32_t effect_zoom_at(const EffectControls& controls, int32_t elapsed_ms);

// ---- a pass ---------------------------------------------------------------

// A pass up to the glow's decay: effect_ingest, then effect_advance.  The
// picture is drawn apart, by effect_draw, so that a host that runs several
// passes for one output draws only the last.
void effect_step(Effect& effect, const EffectFrame* frame, int32_t elapsed_ms);
// The pass's first stage: the frame folded in, or with null a pass without
// a new frame, which goes on with the averages as they are.  A host that
// must give its frame back as soon as it has been read calls this and
// effect_advance itself.
void effect_ingest(Effect& effect, const EffectFrame* frame);
// The rest of the pass up to the decay: measure, zoom and track at the
// clock reading elapsed_ms, stamp (when the trail moved), decay.
void effect_advance(Effect& effect, int32_t elapsed_ms);
// The picture of the last pass at its zoom, drawn into screen: EFFECT_WIDTH
// x EFFECT_HEIGHT words, rows stride words apart.  Black before any pass.
void effect_draw(const Effect& effect, uint32_t* screen, ptrdiff_t stride);
// effect_step, then the picture drawn into the instance's screen.
void effect_pass(Effect& effect, const EffectFrame* frame, int32_t elapsed_ms);

// ---- the stages -------------------------------------------------------------

// Sets every fast and slow average to 0.
void ingest_clear(Effect& effect);
// Folds the frame into the averages and writes the fast picture.
void ingest_frame(Effect& effect, const EffectFrame& frame);
// Counts and sums the bright pixels of the fast picture that belong to
// moving light, by the controls' thresholds.  When the last ingest_frame
// wrote the picture its rows' ORs are used: a row whose OR has none of the
// controls' channel tops (at the default threshold, no channel at 128 or
// more) cannot hold a bright pixel, and is passed over without being read.
void measure_bright_region(Effect& effect);
int32_t zoom_compute(int32_t elapsed_ms);
// With fixed_zoom (a fixed zoom of the controls) a change of the target's
// place alone moves the trail; otherwise its place and size must all change.
bool trail_track(TrailState& state, int32_t region_count, int32_t region_sum_x,
                 int32_t region_sum_y, int32_t zoom_fx, TrailSegment& segment,
                 bool fixed_zoom = false);
// Clears every entry and from then on keeps the record of lit blocks: the
// accumulator must then change only through the stamping and the decay.
void glow_clear(Effect& effect);
// Drops that record: for an accumulator whose entries were written by other
// means.  Every entry is then decayed and read again.
void glow_forget_lit(Effect& effect);
void glow_stamp_segment(Effect& effect, const TrailSegment& segment);
void glow_stamp_spot(Effect& effect, int32_t cx, int32_t cy, int32_t r);
void glow_decay(Effect& effect);
// Draws the accumulator, zoomed by zoom_fx, mirrored and coloured as the
// controls say, with the picture under it when they ask for it, into
// screen (EFFECT_WIDTH x EFFECT_HEIGHT words, rows stride words apart).
void glow_compose(const Effect& effect, uint32_t* screen, ptrdiff_t stride, int32_t zoom_fx);
