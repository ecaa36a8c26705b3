// Choosing the camera's mode and the delivered frame size.
#include "platform/gstreamer/camera_mode.h"

#include <cstring>

namespace {

// More frames a second than this do not make the trail smoother, while the
// larger modes that offer them cost far more to scale.
constexpr double MODE_FULL_RATE = 30.0;

struct Mode {
    GstStructure* fixed;  // the mode as the camera will be asked for it
    int width;
    int height;
    double rate;
    bool raw;
};

// Digits only; more than nine of them are taken as too large a number, so
// that the value cannot overflow.
constexpr int DIMENSION_DIGITS = 9;
constexpr long DIMENSION_TOO_LARGE = 1000000000L;

bool parse_dimension(const char* begin, const char* end, long* out) {
    if (begin == end) {
        return false;
    }
    long value = 0;
    for (const char* p = begin; p < end; p++) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        value = p - begin < DIMENSION_DIGITS ? value * 10 + (*p - '0') : DIMENSION_TOO_LARGE;
    }
    *out = value;
    return true;
}

// The largest value an integer field can take, 0 when it is neither an
// integer nor a range of integers.
int largest(const GstStructure* s, const char* field) {
    const GValue* v = gst_structure_get_value(s, field);
    if (v == nullptr) {
        return 0;
    }
    if (G_VALUE_HOLDS_INT(v)) {
        return g_value_get_int(v);
    }
    if (GST_VALUE_HOLDS_INT_RANGE(v)) {
        return gst_value_get_int_range_max(v);
    }
    return 0;
}

bool same_aspect(const Mode& m, int width, int height) {
    // Within 2 per cent: drivers round odd sizes.
    long long a = static_cast<long long>(m.width) * height;
    long long b = static_cast<long long>(m.height) * width;
    long long diff = a > b ? a - b : b - a;
    return diff * 50 <= b;
}

// True when a is the better pick of the two for the wanted size.
bool better(const Mode& a, const Mode& b, int want_width, int want_height, int whole_width,
            int whole_height) {
    bool a_covers = a.width >= want_width && a.height >= want_height;
    bool b_covers = b.width >= want_width && b.height >= want_height;
    if (a_covers != b_covers) {
        return a_covers;
    }
    bool a_whole = same_aspect(a, whole_width, whole_height);
    bool b_whole = same_aspect(b, whole_width, whole_height);
    if (a_whole != b_whole) {
        return a_whole;
    }
    double a_rate = a.rate < MODE_FULL_RATE ? a.rate : MODE_FULL_RATE;
    double b_rate = b.rate < MODE_FULL_RATE ? b.rate : MODE_FULL_RATE;
    if (a_rate > b_rate + 0.5 || b_rate > a_rate + 0.5) {
        return a_rate > b_rate;
    }
    long long a_area = static_cast<long long>(a.width) * a.height;
    long long b_area = static_cast<long long>(b.width) * b.height;
    if (a_area != b_area) {
        // Large enough: the least to scale down.  Too small: the most detail.
        return a_covers ? a_area < b_area : a_area > b_area;
    }
    // Raw frames need no decoding.
    return a.raw && !b.raw;
}

}  // namespace

CameraSize camera_size_parse(const char* text, int32_t* width, int32_t* height) {
    if (text == nullptr) {
        return CameraSize::malformed;
    }
    const char* x = std::strchr(text, 'x');
    if (x == nullptr) {
        return CameraSize::malformed;
    }
    long w = 0;
    long h = 0;
    if (!parse_dimension(text, x, &w) || !parse_dimension(x + 1, x + 1 + std::strlen(x + 1), &h)) {
        return CameraSize::malformed;
    }
    if (w < CAMERA_MODE_MIN_WIDTH || h < CAMERA_MODE_MIN_HEIGHT) {
        return CameraSize::too_small;
    }
    if (w > CAMERA_SIZE_MAX_WIDTH || h > CAMERA_SIZE_MAX_HEIGHT) {
        return CameraSize::too_large;
    }
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return CameraSize::ok;
}

GstCaps* camera_mode_choose(const GstCaps* modes, int32_t want_width, int32_t want_height) {
    if (modes == nullptr || gst_caps_is_any(modes)) {
        return nullptr;
    }
    int whole_width = 0;
    int whole_height = 0;
    long long whole_area = 0;
    Mode best = {nullptr, 0, 0, 0, false};
    guint count = gst_caps_get_size(modes);
    for (guint i = 0; i < count; i++) {
        const GstStructure* s = gst_caps_get_structure(modes, i);
        bool raw = gst_structure_has_name(s, "video/x-raw");
        if (!raw && !gst_structure_has_name(s, "image/jpeg")) {
            continue;
        }
        int w = largest(s, "width");
        int h = largest(s, "height");
        if (static_cast<long long>(w) * h > whole_area) {
            whole_area = static_cast<long long>(w) * h;
            whole_width = w;
            whole_height = h;
        }
    }
    if (whole_area == 0) {
        return nullptr;
    }
    for (guint i = 0; i < count; i++) {
        const GstStructure* s = gst_caps_get_structure(modes, i);
        bool raw = gst_structure_has_name(s, "video/x-raw");
        if (!raw && !gst_structure_has_name(s, "image/jpeg")) {
            continue;
        }
        GstStructure* f = gst_structure_copy(s);
        gst_structure_fixate_field_nearest_int(f, "width", want_width);
        gst_structure_fixate_field_nearest_int(f, "height", want_height);
        gst_structure_fixate_field_nearest_fraction(f, "framerate",
                                                    static_cast<int>(MODE_FULL_RATE), 1);
        gst_structure_fixate(f);
        Mode m = {f, 0, 0, 0, raw};
        int num = 0;
        int den = 1;
        if (!gst_structure_get_int(f, "width", &m.width) ||
            !gst_structure_get_int(f, "height", &m.height) || m.width <= 0 || m.height <= 0) {
            gst_structure_free(f);
            continue;
        }
        if (gst_structure_get_fraction(f, "framerate", &num, &den) && den > 0) {
            m.rate = static_cast<double>(num) / den;
        }
        if (best.fixed == nullptr ||
            better(m, best, want_width, want_height, whole_width, whole_height)) {
            if (best.fixed != nullptr) {
                gst_structure_free(best.fixed);
            }
            best = m;
        } else {
            gst_structure_free(f);
        }
    }
    if (best.fixed == nullptr) {
        return nullptr;
    }
    GstCaps* chosen = gst_caps_new_empty();
    gst_caps_append_structure(chosen, best.fixed);
    return chosen;
}
