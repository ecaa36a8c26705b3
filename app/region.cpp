// Bright-region measurement: the bright pixels of SLOT_FAST that belong to
// moving light, counted and their coordinates summed.
//
// A pixel is bright when the squares of its fast red, green and blue
// averages sum to more than 50,000.  It counts when it is joined, through
// bright pixels that are 4-neighbours, to at least one bright pixel that
// moves: its fast and slow averages differ by a squared RGB distance of
// more than 5,000.  So the whole blob of a moving flashlight counts, while a
// lamp that has stood still drops out once the slow average has caught up.
//
// Row 0 and column 0 are never examined, and the blobs are found as runs of
// bright pixels along each row, joined to the runs they touch in the row
// above; the result is a set of pixels, the same in whatever order it is
// found.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/effect.h"
#include "framework/framework.h"

int32_t region_count;
int32_t region_sum_x;
int32_t region_sum_y;

constexpr int32_t REGION_BRIGHT = 50000;
constexpr int32_t REGION_MOVING = 5000;

// At most one run starts at every other column of the examined rows.
constexpr int32_t REGION_MAX_RUNS = (EFFECT_HEIGHT - 1) * (EFFECT_WIDTH / 2);

// One row's flags, one byte per column (1 or 0), column 0 always 0.
static uint8_t region_bright[EFFECT_WIDTH];
static uint8_t region_moving[EFFECT_WIDTH];

// The runs found in this pass, and the blobs they form: each run points at
// another of the same blob, the blob's first run at itself; that first run
// records whether any run of the blob moves.
static int16_t run_first[REGION_MAX_RUNS];
static int16_t run_end[REGION_MAX_RUNS];  // one past the last column
static int16_t run_row[REGION_MAX_RUNS];
static int32_t run_parent[REGION_MAX_RUNS];
static uint8_t run_moves[REGION_MAX_RUNS];

static int32_t region_channel_square(uint32_t pixel, int32_t shift) {
    const auto v = static_cast<int32_t>((pixel >> shift) & 0xFF);
    return v * v;
}

// Flags the bright pixels of one row; true when there is any.
static bool region_flag_bright(const uint32_t* __restrict row) {
    uint8_t any = 0;
    for (int32_t x = 0; x < EFFECT_WIDTH; ++x) {
        const uint32_t p = row[x];
        const int32_t sum = region_channel_square(p, 16) + region_channel_square(p, 8) +
                            region_channel_square(p, 0);
        region_bright[x] = sum > REGION_BRIGHT ? 1 : 0;
        any |= region_bright[x];
    }
    region_bright[0] = 0;
    return any != 0;
}

// Flags the bright pixels of one row that move.
static void region_flag_moving(const uint32_t* __restrict row, int32_t base) {
    const int32_t* __restrict sr = slow_r + base;
    const int32_t* __restrict sg = slow_g + base;
    const int32_t* __restrict sb = slow_b + base;
    for (int32_t x = 0; x < EFFECT_WIDTH; ++x) {
        const uint32_t p = row[x];
        const int32_t dr = static_cast<int32_t>((p >> 16) & 0xFF) - sr[x];
        const int32_t dg = static_cast<int32_t>((p >> 8) & 0xFF) - sg[x];
        const int32_t db = static_cast<int32_t>(p & 0xFF) - sb[x];
        const int32_t d2 = dr * dr + dg * dg + db * db;
        region_moving[x] = region_bright[x] & (d2 > REGION_MOVING ? 1 : 0);
    }
}

static uint64_t region_word(const uint8_t* flags, int32_t x) {
    uint64_t word;
    std::memcpy(&word, flags + x, sizeof word);
    return word;
}
constexpr uint64_t REGION_ALL_SET = 0x0101010101010101u;

// The first column from x on whose flag is `set` (EFFECT_WIDTH if none),
// eight flags at a time where it can.
static int32_t region_scan(const uint8_t* flags, int32_t x, bool set) {
    const uint64_t passed = set ? 0 : REGION_ALL_SET;
    while (x + 8 <= EFFECT_WIDTH && region_word(flags, x) == passed) {
        x += 8;
    }
    while (x < EFFECT_WIDTH && (flags[x] != 0) != set) {
        ++x;
    }
    return x;
}

static int32_t region_root(int32_t run) {
    while (run_parent[run] != run) {
        // Halving the path keeps later look-ups short.
        run_parent[run] = run_parent[run_parent[run]];
        run = run_parent[run];
    }
    return run;
}

static void region_join(int32_t a, int32_t b) {
    a = region_root(a);
    b = region_root(b);
    if (a == b) {
        return;
    }
    if (b < a) {
        const int32_t t = a;
        a = b;
        b = t;
    }
    run_parent[b] = a;
    run_moves[a] |= run_moves[b];
}

// Records the runs of one row's bright flags; returns the new run total.
static int32_t region_add_runs(int32_t runs, int32_t y) {
    int32_t x = 1;
    for (;;) {
        x = region_scan(region_bright, x, true);
        if (x >= EFFECT_WIDTH) {
            return runs;
        }
        const int32_t first = x;
        x = region_scan(region_bright, x, false);
        run_first[runs] = static_cast<int16_t>(first);
        run_end[runs] = static_cast<int16_t>(x);
        run_row[runs] = static_cast<int16_t>(y);
        run_parent[runs] = runs;
        run_moves[runs] = region_scan(region_moving, first, true) < x ? 1 : 0;
        ++runs;
    }
}

// Joins every run of this row to the runs of the row above that share a
// column with it; both lists are in column order.
static void region_join_rows(int32_t above, int32_t begin, int32_t end) {
    int32_t i = above;
    int32_t j = begin;
    while (i < begin && j < end) {
        if (run_first[i] < run_end[j] && run_first[j] < run_end[i]) {
            region_join(i, j);
        }
        if (run_end[i] < run_end[j]) {
            ++i;
        } else {
            ++j;
        }
    }
}

void measure_bright_region() {
    region_count = 0;
    region_sum_x = 0;
    region_sum_y = 0;
    const ImageSlot& slot = slot_table[SLOT_FAST];
    if (slot.pixels == nullptr || slot.width != EFFECT_WIDTH || slot.height != EFFECT_HEIGHT) {
        return;
    }

    int32_t runs = 0;
    int32_t above = 0;  // the first run of the row above
    bool any_moves = false;
    for (int32_t y = 1; y < EFFECT_HEIGHT; ++y) {
        const int32_t begin = runs;
        const uint32_t* row = slot.pixels + static_cast<ptrdiff_t>(y) * EFFECT_WIDTH;
        if (region_flag_bright(row)) {
            region_flag_moving(row, y * EFFECT_WIDTH);
            runs = region_add_runs(runs, y);
            for (int32_t k = begin; k < runs; ++k) {
                any_moves |= run_moves[k] != 0;
            }
            region_join_rows(above, begin, runs);
        }
        above = begin;
    }
    if (!any_moves) {
        return;
    }

    int64_t count = 0;
    int64_t sum_x = 0;
    int64_t sum_y = 0;
    for (int32_t k = 0; k < runs; ++k) {
        if (run_moves[region_root(k)] == 0) {
            continue;
        }
        const int64_t length = run_end[k] - run_first[k];
        count += length;
        // Columns first to end - 1 sum to (first + end - 1) x length / 2.
        sum_x += (run_first[k] + run_end[k] - 1) * length / 2;
        sum_y += run_row[k] * length;
    }
    region_count = static_cast<int32_t>(count);
    region_sum_x = static_cast<int32_t>(sum_x);
    region_sum_y = static_cast<int32_t>(sum_y);
}
