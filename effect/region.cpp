// Bright-region measurement: the bright pixels of the fast picture that belong to
// moving light, counted and their coordinates summed.
//
// A pixel is bright when the squares of its fast red, green and blue
// averages sum to more than the controls' threshold (50,000 by default).
// It counts when it is joined, through bright pixels that are
// 4-neighbours, to at least one bright pixel that moves: its fast and slow
// averages differ by a squared RGB distance of more than the controls'
// motion threshold (5,000 by default).  So the whole blob of a moving flashlight counts, while a
// lamp that has stood still drops out once the slow average has caught up.
//
// Row 0 and column 0 are never examined, and the blobs are found as runs of
// bright pixels along each row, joined to the runs they touch in the row
// above; the result is a set of pixels, the same in whatever order it is
// found.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "effect/effect.h"
#include "effect/stage_loops.h"

// The first column from x on whose bit is set in bits ^ flip (EFFECT_WIDTH
// if none): flip 0 finds the next set bit, flip ~0 the next clear one.
static int32_t region_next(const uint64_t* bits, int32_t x, uint64_t flip) {
    int32_t w = x / 64;
    if (w >= REGION_WORDS) {
        return EFFECT_WIDTH;
    }
    uint64_t word = (bits[w] ^ flip) & (~uint64_t{0} << (x % 64));
    while (word == 0) {
        if (++w == REGION_WORDS) {
            return EFFECT_WIDTH;
        }
        word = bits[w] ^ flip;
    }
    return w * 64 + __builtin_ctzll(word);
}

// Whether any bit of columns first to end - 1 is set.
static bool region_any(const uint64_t* bits, int32_t first, int32_t end) {
    return region_next(bits, first, 0) < end;
}

// Run numbers grow along the sweep and a run only ever points at a run
// found before it, so every chain ends at the blob's first run.
static int32_t region_root(RegionRuns& runs, int32_t run) {
    int32_t* const parent = runs.parent;
    while (parent[run] != run) {
        // Halving the path keeps later look-ups short.
        parent[run] = parent[parent[run]];
        run = parent[run];
    }
    return run;
}

// Puts the blob of root `a` and the blob of root `b` together; returns the
// root of the whole.
static int32_t region_join(RegionRuns& runs, int32_t a, int32_t b) {
    if (a == b) {
        return a;
    }
    if (b < a) {
        std::swap(a, b);
    }
    runs.parent[b] = a;
    runs.moves[a] |= runs.moves[b];
    return a;
}

// Appends the columns of the set bits of bits, in order, to out; returns
// the new count.
static int32_t region_columns(const uint64_t* bits, int16_t* out, int32_t count) {
    for (int32_t w = 0; w < REGION_WORDS; ++w) {
        for (uint64_t word = bits[w]; word != 0; word &= word - 1) {
            out[count++] = static_cast<int16_t>(w * 64 + __builtin_ctzll(word));
        }
    }
    return count;
}

// Records the runs of one row's bright flags; returns the new run total.
// A run starts at a set bit whose left neighbour is clear and ends before a
// clear bit whose left neighbour is set; a run that reaches the last column
// ends at column 320, past the row.  Whether a run moves is looked up only
// in rows where something moves.
static int32_t region_add_runs(RegionRuns& runs, int32_t total_before, int32_t y, bool any_moving) {
    uint64_t starts[REGION_WORDS];
    uint64_t ends[REGION_WORDS];
    uint64_t carry = 0;  // the bit left of the word's first column
    for (int32_t w = 0; w < REGION_WORDS; ++w) {
        const uint64_t word = runs.bright[w];
        const uint64_t left = word << 1 | carry;
        starts[w] = word & ~left;
        ends[w] = ~word & left;
        carry = word >> 63;
    }
    const int32_t total = region_columns(starts, runs.first, total_before);
    const int32_t closed = region_columns(ends, runs.end, total_before);
    if (carry != 0) {
        runs.end[closed] = EFFECT_WIDTH;
    }
    for (int32_t k = total_before; k < total; ++k) {
        runs.row[k] = static_cast<int16_t>(y);
        runs.parent[k] = k;
        runs.moves[k] = 0;
    }
    if (any_moving) {
        for (int32_t k = total_before; k < total; ++k) {
            runs.moves[k] = region_any(runs.moving, runs.first[k], runs.end[k]) ? 1 : 0;
        }
    }
    return total;
}

// Joins every run of this row to the runs of the row above that share a
// column with it; both lists are in column order.
static void region_join_rows(RegionRuns& runs, int32_t above, int32_t begin, int32_t end) {
    int32_t i = above;
    int32_t j = begin;
    int32_t root = begin;  // the root of run j's blob: j until it joins one
    while (i < begin && j < end) {
        if (runs.first[i] < runs.end[j] && runs.first[j] < runs.end[i]) {
            root = region_join(runs, region_root(runs, i), root);
        }
        // Step past whichever run ends first (both when they end together:
        // neither can reach the other's successor).
        const int16_t end_i = runs.end[i];
        const int16_t end_j = runs.end[j];
        i += end_i <= end_j ? 1 : 0;
        if (end_j <= end_i) {
            ++j;
            root = j;
        }
    }
}

// The first row from y on that may hold a bright pixel (EFFECT_HEIGHT if
// none): from the rows' ORs when they are known, else by reading them.
static int32_t region_next_row(const uint32_t* picture, const uint32_t* row_or, int32_t y,
                               uint32_t tops) {
    if (row_or == nullptr) {
        return region_loops->next_lit_row(picture, y, tops);
    }
    while (y < EFFECT_HEIGHT && (row_or[y] & tops) == 0) {
        ++y;
    }
    return y;
}

void measure_bright_region(Effect& effect) {
    effect.region_count = 0;
    effect.region_sum_x = 0;
    effect.region_sum_y = 0;
    const uint32_t* const picture = effect.pictures.fast;
    // The rows ingestion has just written need not be read again to find
    // the dark ones.
    const uint32_t* const row_or = effect.ingest_wrote_picture ? effect.ingest_row_or : nullptr;
    RegionRuns& runs = effect.region_runs;
    const EffectControls& controls = effect.controls;
    const uint32_t tops = controls.channel_tops;

    int32_t total = 0;
    int32_t above = 0;  // the first run of the row above
    bool any_moves = false;
    int32_t y = region_next_row(picture, row_or, 1, tops);
    while (y < EFFECT_HEIGHT) {
        const int32_t begin = total;
        const uint32_t* row = picture + static_cast<ptrdiff_t>(y) * EFFECT_WIDTH;
        if (region_loops->flag_bright(row, runs.bright, controls.bright_sum)) {
            const int32_t base = y * EFFECT_WIDTH;
            const bool moving = region_loops->flag_moving(
                row, effect.slow_r + base, effect.slow_g + base, effect.slow_b + base, runs.bright,
                runs.moving, controls.moving_sum);
            any_moves |= moving;
            total = region_add_runs(runs, total, y, moving);
            region_join_rows(runs, above, begin, total);
        }
        // Rows passed over hold no runs, so a row after them has none above.
        const int32_t next = region_next_row(picture, row_or, y + 1, tops);
        above = next == y + 1 ? begin : total;
        y = next;
    }
    if (!any_moves) {
        return;
    }

    int64_t count = 0;
    int64_t sum_x = 0;
    int64_t sum_y = 0;
    for (int32_t k = 0; k < total; ++k) {
        // The run it points at comes before it and already points at its
        // root, so one step reaches the root.
        runs.parent[k] = runs.parent[runs.parent[k]];
        if (runs.moves[runs.parent[k]] == 0) {
            continue;
        }
        const int64_t length = runs.end[k] - runs.first[k];
        count += length;
        // Columns first to end - 1 sum to (first + end - 1) x length / 2.
        sum_x += (runs.first[k] + runs.end[k] - 1) * length / 2;
        sum_y += runs.row[k] * length;
    }
    effect.region_count = static_cast<int32_t>(count);
    effect.region_sum_x = static_cast<int32_t>(sum_x);
    effect.region_sum_y = static_cast<int32_t>(sum_y);
}
