// The golden pipeline scene, shared by every host of the effect that is
// held to it (the program's own pipeline test, the GStreamer element's):
// camera pictures drawn top-down and stored bottom-up as the camera
// delivers them, the moving disc's frames and clock readings, and the
// screen pictures as PPM files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "effect/effect.h"

namespace scene {

constexpr uint32_t WHITE = 0xFFFFFF;

// A camera picture, drawn top-down and stored bottom-up.
class Picture {
public:
    Picture(int32_t width, int32_t height)
        : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, 0) {}

    void disc(int32_t cx, int32_t cy, int32_t radius, uint32_t colour) {
        for (int32_t y = cy - radius; y <= cy + radius; ++y) {
            for (int32_t x = cx - radius; x <= cx + radius; ++x) {
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) {
                    put(x, y, colour);
                }
            }
        }
    }
    void block(int32_t left, int32_t top, int32_t width, int32_t height, uint32_t colour) {
        for (int32_t y = top; y < top + height; ++y) {
            for (int32_t x = left; x < left + width; ++x) {
                put(x, y, colour);
            }
        }
    }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // The rows as the camera stores them, the bottom one first.
    const std::vector<uint32_t>& bottom_up() const { return pixels_; }
    // The rows as a picture is shown, the top one first.
    std::vector<uint32_t> top_down() const {
        std::vector<uint32_t> rows(pixels_.size());
        for (int32_t y = 0; y < height_; ++y) {
            std::copy_n(pixels_.begin() + static_cast<ptrdiff_t>(height_ - 1 - y) * width_, width_,
                        rows.begin() + static_cast<ptrdiff_t>(y) * width_);
        }
        return rows;
    }

private:
    void put(int32_t x, int32_t y, uint32_t colour) {
        if (x >= 0 && x < width_ && y >= 0 && y < height_) {
            pixels_[static_cast<size_t>(height_ - 1 - y) * width_ + x] = colour;
        }
    }
    int32_t width_;
    int32_t height_;
    std::vector<uint32_t> pixels_;
};

// A white disc of radius 10 crosses the picture diagonally over 44 passes,
// one every 40 ms, while the zoom swings; beside it, light right of and
// below the 320 x 240 the effect reads, which must change nothing.  The
// screen after the last pass is the golden picture.
constexpr int32_t MOVING_DISC_PASSES = 44;
constexpr int32_t MOVING_DISC_STEP_MS = 40;
#if defined(FLAREWAKE_GOLDEN_DIR)
inline const char MOVING_DISC_GOLDEN[] = FLAREWAKE_GOLDEN_DIR "/moving_disc.ppm";
#endif

inline Picture moving_disc_frame(int32_t pass, int32_t width, int32_t height) {
    Picture picture(width, height);
    picture.disc(40 + 5 * pass, 50 + 3 * pass, 10, WHITE);
    picture.block(330 + 2 * pass, 20, 40, 40, WHITE);   // right of the read area
    picture.block(100 + 5 * pass, 250, 60, 30, WHITE);  // below it
    return picture;
}

// A screen picture as a binary PPM file.
inline bool write_ppm(const std::string& path, const std::vector<uint32_t>& screen) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << EFFECT_WIDTH << " " << EFFECT_HEIGHT << "\n255\n";
    for (uint32_t p : screen) {
        const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8),
                             static_cast<char>(p)};
        out.write(rgb, 3);
    }
    return static_cast<bool>(out);
}

// The pixels of a PPM file written by write_ppm; empty if there is none.
inline std::vector<uint32_t> read_ppm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int32_t width = 0, height = 0, depth = 0;
    in >> magic >> width >> height >> depth;
    in.get();
    if (!in || magic != "P6" || width != EFFECT_WIDTH || height != EFFECT_HEIGHT || depth != 255) {
        return {};
    }
    std::vector<uint32_t> screen(EFFECT_PIXELS);
    for (uint32_t& p : screen) {
        unsigned char rgb[3];
        in.read(reinterpret_cast<char*>(rgb), 3);
        p = static_cast<uint32_t>(rgb[0]) << 16 | rgb[1] << 8 | rgb[2];
    }
    return in ? screen : std::vector<uint32_t>{};
}

}  // namespace scene
