// The glow accumulator: stamping soft spots along the trail, and the fade
// of every count once per pass.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/effect.h"
#include "app/glow_span.h"

// Trail positions are offsets from the accumulator's centre entry.
constexpr int32_t GLOW_CENTRE_X = GLOW_WIDTH / 2;
constexpr int32_t GLOW_CENTRE_Y = GLOW_HEIGHT / 2;
constexpr int32_t GLOW_ENTRIES = GLOW_WIDTH * GLOW_HEIGHT;

// A spot adds 256000 / (d2 + 1)^2 at squared distance d2 from its centre.
// From d2 = 505 on the quotient is 0 (506^2 = 256036 > 256000), so only
// entries within 22 columns and rows of the centre (22^2 = 484, 23^2 = 529)
// can change, and the square (d2 + 1)^2 is never formed where it could leave
// 32 bits.
constexpr int32_t SPOT_ADDEND_LIMIT = 505;
constexpr int32_t SPOT_REACH = 22;

struct SpotAddends {
    uint32_t value[SPOT_ADDEND_LIMIT];
};

static constexpr SpotAddends spot_addends_make() {
    SpotAddends addends{};
    for (int32_t d2 = 0; d2 < SPOT_ADDEND_LIMIT; ++d2) {
        addends.value[d2] = 256000u / static_cast<uint32_t>((d2 + 1) * (d2 + 1));
    }
    return addends;
}
static constexpr SpotAddends spot_addends = spot_addends_make();
static_assert(spot_addends.value[SPOT_ADDEND_LIMIT - 1] == 1, "the last nonzero addend is 1");
static_assert(SPOT_REACH * SPOT_REACH < SPOT_ADDEND_LIMIT &&
                  (SPOT_REACH + 1) * (SPOT_REACH + 1) >= SPOT_ADDEND_LIMIT,
              "the reach covers every d2 whose addend is nonzero");

// Per row, the columns that may be nonzero, for the accumulator glow_clear
// was last given (and only while nothing but these stages writes it).
// Stamping widens a row's span; decay narrows it to what is still lit.
static const uint32_t* glow_tracked = nullptr;
static GlowSpan glow_spans[GLOW_HEIGHT];

static void glow_spans_empty() {
    for (GlowSpan& span : glow_spans) {
        span = GlowSpan{GLOW_WIDTH, -1};
    }
}

GlowSpan glow_row_span(const uint32_t* glow, int32_t row) {
    if (glow != glow_tracked) {
        return GlowSpan{0, GLOW_WIDTH - 1};
    }
    return glow_spans[row];
}

void glow_forget_spans() {
    glow_tracked = nullptr;
}

void glow_clear(uint32_t* glow) {
    std::memset(glow, 0, sizeof(uint32_t) * GLOW_ENTRIES);
    glow_tracked = glow;
    glow_spans_empty();
}

void glow_stamp_segment(uint32_t* glow, const TrailSegment& segment) {
    // 39 spots at 1/40 to 39/40 of the way, so neither end point is stamped:
    // the start is where the previous move already ended.  The weighted sums
    // are exact and only the division truncates, toward zero.
    for (int32_t k = 0; k < TRAIL_STEPS; ++k) {
        const int64_t a = TRAIL_STEPS - k;
        const int64_t b = k + 1;
        const int64_t parts = TRAIL_STEPS + 1;
        const auto r =
            static_cast<int32_t>((segment.from_radius * a + segment.to_radius * b) / parts);
        const auto cy = static_cast<int32_t>((segment.from_y * a + segment.to_y * b) / parts);
        const auto cx = static_cast<int32_t>((segment.from_x * a + segment.to_x * b) / parts);
        glow_stamp_spot(glow, cx, cy, r);
    }
}

void glow_stamp_spot(uint32_t* glow, int32_t cx, int32_t cy, int32_t r) {
    const int64_t h = r / 3;
    if (h < 0) {
        return;
    }
    // A square that would reach past any edge is dropped whole, never
    // clipped: its size, not its lit core, decides.
    const int64_t left = cx - h + GLOW_CENTRE_X;
    const int64_t right = cx + h + GLOW_CENTRE_X;
    const int64_t top = cy - h + GLOW_CENTRE_Y;
    const int64_t bottom = cy + h + GLOW_CENTRE_Y;
    if (top < 0 || left < 0 || right >= GLOW_WIDTH || bottom >= GLOW_HEIGHT) {
        return;
    }
    const int64_t r2 = static_cast<int64_t>(r) * r;
    const auto reach = static_cast<int32_t>(std::min<int64_t>(h, SPOT_REACH));
    const int32_t column = cx + GLOW_CENTRE_X;
    const int32_t row = cy + GLOW_CENTRE_Y;

    // Every addend is non-negative and each sum is clamped at once, so the
    // result does not depend on the order of visiting.
    for (int32_t dy = -reach; dy <= reach; ++dy) {
        uint32_t* line = glow + static_cast<ptrdiff_t>(row + dy) * GLOW_WIDTH + column;
        for (int32_t dx = -reach; dx <= reach; ++dx) {
            const int32_t d2 = dx * dx + dy * dy;
            // d2 < r^2 holds in the whole square for every r of 1 or more;
            // for r = 0 the centre entry fails it and nothing is added.
            if (d2 >= SPOT_ADDEND_LIMIT || d2 >= r2) {
                continue;
            }
            line[dx] = std::min<uint32_t>(line[dx] + spot_addends.value[d2], GLOW_MAX);
        }
    }

    if (glow == glow_tracked && r2 > 0) {
        for (int32_t dy = -reach; dy <= reach; ++dy) {
            GlowSpan& span = glow_spans[row + dy];
            span.first = std::min(span.first, column - reach);
            span.last = std::max(span.last, column + reach);
        }
    }
}

// v x 250 / 256 rounds down, so every nonzero count loses at least 1 and a
// count of 0 stays 0: decay never has to look outside the lit spans.
static void glow_decay_row(uint32_t* line, int32_t first, int32_t last) {
    for (int32_t c = first; c <= last; ++c) {
        line[c] = (line[c] * 250u) >> 8;
    }
}

void glow_decay(uint32_t* glow) {
    if (glow != glow_tracked) {
        for (int32_t row = 0; row < GLOW_HEIGHT; ++row) {
            glow_decay_row(glow + static_cast<ptrdiff_t>(row) * GLOW_WIDTH, 0, GLOW_WIDTH - 1);
        }
        return;
    }
    for (int32_t row = 0; row < GLOW_HEIGHT; ++row) {
        GlowSpan& span = glow_spans[row];
        if (span.first > span.last) {
            continue;
        }
        uint32_t* line = glow + static_cast<ptrdiff_t>(row) * GLOW_WIDTH;
        glow_decay_row(line, span.first, span.last);
        // Narrow the span to the entries still lit.
        while (span.first <= span.last && line[span.first] == 0) {
            ++span.first;
        }
        while (span.last >= span.first && line[span.last] == 0) {
            --span.last;
        }
        if (span.first > span.last) {
            span = GlowSpan{GLOW_WIDTH, -1};
        }
    }
}
