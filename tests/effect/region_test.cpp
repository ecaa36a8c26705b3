// The bright region: which pixels of the fast picture count, and their sums.
#include <queue>
#include <random>

#include "tests/effect/effect_fixture.h"

namespace {

constexpr uint32_t BRIGHT = 0xC8C8C8;  // grey 200
constexpr uint32_t DARK = 0x404040;

struct Region {
    int32_t count, sum_x, sum_y;
    bool operator==(const Region&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Region& r) {
    return out << "{" << r.count << ", " << r.sum_x << ", " << r.sum_y << "}";
}

class RegionTest : public EffectTest {
protected:
    void set(int32_t x, int32_t y, uint32_t pixel) const {
        fast_picture()[y * EFFECT_WIDTH + x] = pixel;
    }
    // The slow averages equal to the fast ones: nothing moves.
    void hold_still() const {
        for (int32_t i = 0; i < EFFECT_PIXELS; ++i) {
            const uint32_t p = fast_picture()[i];
            effect->slow_r[i] = static_cast<uint8_t>(p >> 16 & 0xFF);
            effect->slow_g[i] = static_cast<uint8_t>(p >> 8 & 0xFF);
            effect->slow_b[i] = static_cast<uint8_t>(p & 0xFF);
        }
    }
    void set_slow(int32_t x, int32_t y, uint32_t pixel) const {
        const int32_t i = y * EFFECT_WIDTH + x;
        effect->slow_r[i] = static_cast<uint8_t>(pixel >> 16 & 0xFF);
        effect->slow_g[i] = static_cast<uint8_t>(pixel >> 8 & 0xFF);
        effect->slow_b[i] = static_cast<uint8_t>(pixel & 0xFF);
    }
    // Starts the effect afresh.
    void restart() const { effect_clear(*effect); }
    Region measure() const {
        measure_bright_region(*effect);
        return {effect->region_count, effect->region_sum_x, effect->region_sum_y};
    }
};

// With the slow averages at 0, every bright pixel moves.
TEST_F(RegionTest, CountsBrightPixels) {
    const struct {
        const char* name;
        int32_t x, y;
        uint32_t pixel;
        bool counted;
    } cases[] = {
        {"top-left examined corner", 1, 1, BRIGHT, true},
        {"bottom-right corner", 319, 239, BRIGHT, true},
        {"row 0", 100, 0, BRIGHT, false},
        {"column 0", 0, 100, BRIGHT, false},
        {"sum of squares 50,000", 50, 60, rgb(0, 200, 100), false},
        {"sum of squares 50,201", 50, 60, rgb(0, 200, 101), true},
        {"grey 129", 70, 80, rgb(129, 129, 129), false},
        {"grey 130", 70, 80, rgb(130, 130, 130), true},
        {"red 223", 9, 9, rgb(223, 0, 0), false},
        {"red 224", 9, 9, rgb(224, 0, 0), true},
        {"green 224", 9, 9, rgb(0, 224, 0), true},
        {"blue 224", 9, 9, rgb(0, 0, 224), true},
        {"top byte ignored", 9, 9, 0xFF000000 | rgb(0, 200, 100), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        set(c.x, c.y, c.pixel);
        const Region want = c.counted ? Region{1, c.x, c.y} : Region{0, 0, 0};
        EXPECT_EQ(measure(), want);
    }

    restart();
    EXPECT_EQ(measure(), (Region{0, 0, 0}));
    std::fill(fast_picture(), fast_picture() + EFFECT_PIXELS, 0xFFFFFF);
    EXPECT_EQ(measure(), (Region{76241, 12198560, 9148920}));
}

// A pixel moves when its fast and slow averages are more than 5,000 apart
// in squared RGB distance, either way.
TEST_F(RegionTest, MotionThreshold) {
    const struct {
        uint32_t fast, slow;
        bool counted;
    } cases[] = {
        {rgb(250, 250, 250), rgb(180, 240, 250), false},  // 4,900 + 100 + 0
        {rgb(250, 250, 250), rgb(180, 240, 249), true},   // 4,900 + 100 + 1
        {rgb(200, 200, 200), rgb(250, 250, 250), true},   // fading: 7,500
        {rgb(200, 200, 200), rgb(200, 200, 200), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.fast << " over " << c.slow);
        restart();
        set(40, 30, c.fast);
        set_slow(40, 30, c.slow);
        EXPECT_EQ(measure(), c.counted ? (Region{1, 40, 30}) : (Region{0, 0, 0}));
    }
}

// A still blob counts whole once any pixel of it moves, through 4-neighbours
// inside the examined rows and columns only.
TEST_F(RegionTest, StillLightCountsOnlyJoinedToMovingLight) {
    // A still 10 x 10 lamp at columns 100 to 109, rows 50 to 59.
    auto lamp = [this] {
        restart();
        for (int32_t y = 50; y < 60; ++y) {
            for (int32_t x = 100; x < 110; ++x) {
                set(x, y, BRIGHT);
            }
        }
        hold_still();
    };
    lamp();
    EXPECT_EQ(measure(), (Region{0, 0, 0}));

    lamp();
    set_slow(109, 59, 0);  // its corner moves
    EXPECT_EQ(measure(), (Region{100, 10 * 1045, 10 * 545}));

    lamp();
    set(110, 55, BRIGHT);  // a moving pixel beside it
    EXPECT_EQ(measure(), (Region{101, 10 * 1045 + 110, 10 * 545 + 55}));

    lamp();
    set(110, 60, BRIGHT);  // touching only at a corner
    EXPECT_EQ(measure(), (Region{1, 110, 60}));

    lamp();
    set(120, 55, BRIGHT);  // elsewhere
    EXPECT_EQ(measure(), (Region{1, 120, 55}));
}

TEST_F(RegionTest, ChainsDoNotRunThroughRowOrColumnZero) {
    // Moving (5, 1) and still (7, 1), joined only through row 0.
    set(5, 1, BRIGHT);
    for (int32_t x = 5; x <= 7; ++x) {
        set(x, 0, BRIGHT);
    }
    set(7, 1, BRIGHT);
    // Moving (1, 20) and still (1, 22), joined only through column 0.
    set(1, 20, BRIGHT);
    for (int32_t y = 20; y <= 22; ++y) {
        set(0, y, BRIGHT);
    }
    set(1, 22, BRIGHT);
    hold_still();
    set_slow(5, 1, 0);
    set_slow(1, 20, 0);
    EXPECT_EQ(measure(), (Region{2, 5 + 1, 1 + 20}));
}

// The most runs a picture can hold: a bright stripe at every odd column, 160
// runs in each of the 239 rows.  Every other stripe moves only at its
// bottom, so its whole column is reached through 238 joins, and the others
// stay still.
TEST_F(RegionTest, EveryOtherColumnBright) {
    for (int32_t y = 0; y < EFFECT_HEIGHT; ++y) {
        for (int32_t x = 1; x < EFFECT_WIDTH; x += 2) {
            set(x, y, BRIGHT);
        }
    }
    hold_still();
    int32_t sum_x = 0;
    for (int32_t x = 1; x < EFFECT_WIDTH; x += 4) {
        set_slow(x, EFFECT_HEIGHT - 1, 0);
        sum_x += x;
    }
    // 80 stripes at columns 1, 5, ..., 317, each of rows 1 to 239.
    const int32_t rows = EFFECT_HEIGHT - 1;
    const int32_t sum_rows = rows * (rows + 1) / 2;
    EXPECT_EQ(measure(), (Region{80 * rows, rows * sum_x, 80 * sum_rows}));
}

// The counted pixels worked out by a flood from every moving bright pixel.
Region flood_region(const Effect& effect) {
    const uint32_t* fast = effect.pictures.fast;
    auto bright = [fast](int32_t x, int32_t y) {
        const uint32_t p = fast[y * EFFECT_WIDTH + x];
        const int32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
        return r * r + g * g + b * b > 50000;
    };
    auto moving = [fast, &effect](int32_t x, int32_t y) {
        const int32_t i = y * EFFECT_WIDTH + x;
        const uint32_t p = fast[i];
        const int32_t r = (p >> 16 & 0xFF) - effect.slow_r[i],
                      g = (p >> 8 & 0xFF) - effect.slow_g[i], b = (p & 0xFF) - effect.slow_b[i];
        return r * r + g * g + b * b > 5000;
    };
    std::vector<bool> counted(EFFECT_PIXELS);
    Region region{0, 0, 0};
    std::queue<std::pair<int32_t, int32_t>> queue;
    auto visit = [&](int32_t x, int32_t y) {
        if (x >= 1 && x < EFFECT_WIDTH && y >= 1 && y < EFFECT_HEIGHT && bright(x, y) &&
            !counted[y * EFFECT_WIDTH + x]) {
            counted[y * EFFECT_WIDTH + x] = true;
            region.count += 1;
            region.sum_x += x;
            region.sum_y += y;
            queue.push({x, y});
        }
    };
    for (int32_t y = 1; y < EFFECT_HEIGHT; ++y) {
        for (int32_t x = 1; x < EFFECT_WIDTH; ++x) {
            if (bright(x, y) && moving(x, y)) {
                visit(x, y);
            }
            while (!queue.empty()) {
                const auto [qx, qy] = queue.front();
                queue.pop();
                visit(qx - 1, qy);
                visit(qx + 1, qy);
                visit(qx, qy - 1);
                visit(qx, qy + 1);
            }
        }
    }
    return region;
}

// Random pictures around the density where bright pixels just form
// sprawling blobs (spirals, combs, blobs that meet late in the sweep), with
// few moving pixels among them.
TEST_F(RegionTest, MatchesAFloodFromTheMovingPixels) {
    std::mt19937 random(3);
    for (int32_t trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        const double density = 0.45 + 0.01 * (trial % 20);
        const double moves = trial < 20 ? 0.0005 : 0.01;
        std::bernoulli_distribution is_bright(density);
        std::bernoulli_distribution is_moving(moves);
        for (int32_t i = 0; i < EFFECT_PIXELS; ++i) {
            fast_picture()[i] = is_bright(random) ? BRIGHT : DARK;
        }
        hold_still();
        for (int32_t i = 0; i < EFFECT_PIXELS; ++i) {
            if (is_moving(random)) {
                effect->slow_r[i] = effect->slow_g[i] = effect->slow_b[i] = 0;
            }
        }
        const Region want = flood_region(*effect);
        EXPECT_EQ(measure(), want);
    }
}

// Through the averages: a white light that comes on counts from the third
// pass (fast 147), a pure red one from the eighth (228).  A white light that
// has settled (fast 252, slow 235) and goes dark is still bright for two
// passes (189, 141), but moves only in the second (slow 223, then 212:
// squared distances 3,468 and 15,123), and is dark from the third (105).
TEST_F(RegionTest, LightComingOnAndGoingOff) {
    auto first_counted_pass = [this](uint32_t colour) {
        restart();
        for (int32_t pass = 1; pass <= 20; ++pass) {
            ingest_uniform(colour);
            if (measure().count > 0) {
                return pass;
            }
        }
        return 0;
    };
    EXPECT_EQ(first_counted_pass(0xFFFFFF), 3);
    EXPECT_EQ(first_counted_pass(rgb(255, 0, 0)), 8);

    restart();
    for (int32_t pass = 0; pass < 200; ++pass) {
        ingest_uniform(0xFFFFFF);
    }
    EXPECT_EQ(measure().count, 0);  // settled: nothing moves
    const int32_t counts[] = {0, 76241, 0};
    for (int32_t want : counts) {
        ingest_uniform(0);
        EXPECT_EQ(measure().count, want);
    }
}

// A steady grey of 133 settles at a fast 130, which is bright; 132 settles
// at 129, which is not (the slow averages are put back to 0 so that motion
// does not decide).
TEST_F(RegionTest, SteadyGreyAtTheThreshold) {
    const struct {
        uint32_t grey;
        int32_t count;
    } cases[] = {{132, 0}, {133, 76241}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grey);
        restart();
        for (int32_t pass = 0; pass < 50; ++pass) {
            ingest_uniform(rgb(c.grey, c.grey, c.grey));
        }
        EXPECT_EQ(effect->fast_g[5000], static_cast<int32_t>(c.grey) - 3);
        std::fill(effect->slow_r, effect->slow_r + EFFECT_PIXELS, 0);
        EXPECT_EQ(measure().count, c.count);
    }
}

}  // namespace
