// The effect as a frei0r filter, flarewake.so: each frei0r instance holds
// an instance of the effect engine of its own, for frames of one size in
// frei0r's RGBA8888.  As in the GStreamer element, a frame of any size is
// fitted into the effect's 320 x 240 analysis picture keeping its shape
// (its pixels taken as square: frei0r says nothing of their shape), the
// effect's passes follow the pass clock of the host's time, and the trail
// is drawn at the frame's own size, bars cropped.
//
// The controls are frei0r parameters.  frei0r's doubles run from 0 to 1 by
// convention, so each control's range is laid onto 0..1 (the table below
// and the README give the mapping); the mirror is a bool, the colour and
// the background are strings naming their choice.
#include <dlfcn.h>

// frei0r's header declares C functions without saying so to C++.
extern "C" {
#include <frei0r.h>
}

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "effect/effect.h"
#include "effect/pass_clock.h"
#include "effect/picture.h"

namespace {

enum FilterParam : int {
    PARAM_TRAIL,
    PARAM_SENSITIVITY,
    PARAM_MOTION,
    PARAM_COLOUR,
    PARAM_MIRROR,
    PARAM_ZOOM,
    PARAM_BACKGROUND,
    PARAM_STRENGTH,
    PARAM_COUNT,
};

struct ParamInfo {
    const char* name;
    int type;
    const char* explanation;
};

const ParamInfo PARAMS[PARAM_COUNT] = {
    {"trail", F0R_PARAM_DOUBLE,
     "How long the trail lasts: 0 is 0.1 s, 1 is 6.4 s, linearly (the effect's own 2.18 s is "
     "0.331)"},
    {"sensitivity", F0R_PARAM_DOUBLE,
     "How bright a light must be to count, as a grey level: 0 to 1 is level 0 to 255 (the "
     "effect's own 129.1 is 0.506)"},
    {"motion", F0R_PARAM_DOUBLE,
     "How much a pixel must change to count as moving, as a grey level: 0 to 1 is 0 to 255 (the "
     "effect's own 40.8 is 0.160)"},
    {"colour", F0R_PARAM_STRING,
     "The trail's colours from faint to bright: green (the effect's own), fire, ice or white"},
    {"mirror", F0R_PARAM_BOOL, "Show the picture mirrored left to right, as a looking-glass"},
    {"zoom", F0R_PARAM_DOUBLE,
     "0: swing slowly between 1.2 and 2.8 (the effect's own); above 0, a fixed zoom from 1.0 to "
     "2.8, linearly (0.5 is 1.9)"},
    {"background", F0R_PARAM_STRING,
     "What is drawn under the trail: none (black, the effect's own) or picture (the video, "
     "lightened by the trail)"},
    {"background-strength", F0R_PARAM_DOUBLE,
     "How strongly the picture under the trail shows: 0 to 1 is 0 to 100 percent"},
};

// The choices of the string parameters, in the engine's order.
const char* const COLOUR_NAMES[EFFECT_COLOUR_COUNT] = {"green", "fire", "ice", "white"};
const char* const BACKGROUND_NAMES[EFFECT_BACKGROUND_COUNT] = {"none", "picture"};

// A bool parameter is on from one half up, as frei0r's hosts write it.
constexpr double BOOL_ON = 0.5;

// The host's time in ns of the pass clock's running time: seconds, as
// frei0r says, or milliseconds, which FFmpeg's frei0r filter passes
// instead.  A time a whisker below a whole ns (a sum of frames' lengths in
// binary fractions) counts as that ns.
constexpr double NS_PER_SECOND = 1e9;
constexpr double NS_PER_MS = 1e6;
constexpr double TIME_WHISKER_NS = 0.01;

// A frame more than this after the last, or before it, is a seek: the
// trail starts afresh there, as the element's does at a new segment,
// instead of running the passes of the time between.
constexpr int64_t SEEK_GAP_NS = PASS_CLOCK_NS_PER_S;

struct Instance {
    Effect* effect;
    PassClock clock;
    int32_t width;
    int32_t height;
    // The frame is the effect's own 320 x 240 picture, drawn as the
    // window draws it.
    bool screen_sized;
    EffectSettings settings;
    bool settings_changed;
    // ns of running time per unit of the host's time, known at the first
    // frame (from the library that calls us), 0 before.
    double ns_per_unit;
    // The last frame's time, and the shortest time between two frames
    // since the trail started (the frames' length, which frei0r does not
    // give), each PASS_CLOCK_NONE while not known.
    int64_t last_ns;
    int64_t frame_ns;
    PictureFit fit;
    ComposeScaled scaled;
    // The analysis picture in the effect's 0x00RRGGBB.
    uint32_t analysis[EFFECT_PIXELS];
};

double clamp_unit(double value) {
    return value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
}

// ---- the controls on 0..1 ---------------------------------------------------

double trail_of(double p) {
    return EFFECT_TRAIL_MIN + p * (EFFECT_TRAIL_MAX - EFFECT_TRAIL_MIN);
}
double trail_unit(double trail) {
    return (trail - EFFECT_TRAIL_MIN) / (EFFECT_TRAIL_MAX - EFFECT_TRAIL_MIN);
}
double level_of(double p) {
    return EFFECT_LEVEL_MIN + p * (EFFECT_LEVEL_MAX - EFFECT_LEVEL_MIN);
}
double level_unit(double level) {
    return (level - EFFECT_LEVEL_MIN) / (EFFECT_LEVEL_MAX - EFFECT_LEVEL_MIN);
}
double zoom_of(double p) {
    return p == 0.0 ? EFFECT_ZOOM_SWING : EFFECT_ZOOM_MIN + p * (EFFECT_ZOOM_MAX - EFFECT_ZOOM_MIN);
}
double zoom_unit(double zoom) {
    return zoom == EFFECT_ZOOM_SWING
               ? 0.0
               : (zoom - EFFECT_ZOOM_MIN) / (EFFECT_ZOOM_MAX - EFFECT_ZOOM_MIN);
}
int32_t strength_of(double p) {
    return static_cast<int32_t>(std::lround(p * EFFECT_STRENGTH_MAX));
}

// The index of name among count names, -1 if none.
int32_t name_index(const char* name, const char* const* names, int32_t count) {
    for (int32_t k = 0; name != nullptr && k < count; ++k) {
        if (std::strcmp(name, names[k]) == 0) {
            return k;
        }
    }
    return -1;
}

// Sets one parameter into settings from the host's value; a string that
// names no choice, or a number that is not one, leaves it as it was.
void set_param(EffectSettings& settings, int index, const void* value) {
    if (index == PARAM_COLOUR || index == PARAM_BACKGROUND) {
        const char* name = *static_cast<const char* const*>(value);
        const bool colour = index == PARAM_COLOUR;
        const int32_t k = colour ? name_index(name, COLOUR_NAMES, EFFECT_COLOUR_COUNT)
                                 : name_index(name, BACKGROUND_NAMES, EFFECT_BACKGROUND_COUNT);
        if (k >= 0) {
            (colour ? settings.colour : settings.background) = k;
        }
        return;
    }
    const double raw = *static_cast<const double*>(value);
    if (std::isnan(raw)) {
        return;
    }
    const double p = clamp_unit(raw);
    switch (index) {
        case PARAM_TRAIL:
            settings.trail = trail_of(p);
            break;
        case PARAM_SENSITIVITY:
            settings.sensitivity = level_of(p);
            break;
        case PARAM_MOTION:
            settings.motion = level_of(p);
            break;
        case PARAM_MIRROR:
            settings.mirror = raw >= BOOL_ON;
            break;
        case PARAM_ZOOM:
            settings.zoom = zoom_of(p);
            break;
        case PARAM_STRENGTH:
            settings.strength = strength_of(p);
            break;
        default:
            break;
    }
}

void get_param(const EffectSettings& settings, int index, void* value) {
    if (index == PARAM_COLOUR) {
        *static_cast<const char**>(value) = COLOUR_NAMES[settings.colour];
        return;
    }
    if (index == PARAM_BACKGROUND) {
        *static_cast<const char**>(value) = BACKGROUND_NAMES[settings.background];
        return;
    }
    double p = 0.0;
    switch (index) {
        case PARAM_TRAIL:
            p = trail_unit(settings.trail);
            break;
        case PARAM_SENSITIVITY:
            p = level_unit(settings.sensitivity);
            break;
        case PARAM_MOTION:
            p = level_unit(settings.motion);
            break;
        case PARAM_MIRROR:
            p = settings.mirror ? 1.0 : 0.0;
            break;
        case PARAM_ZOOM:
            p = zoom_unit(settings.zoom);
            break;
        case PARAM_STRENGTH:
            p = static_cast<double>(settings.strength) / EFFECT_STRENGTH_MAX;
            break;
        default:
            break;
    }
    *static_cast<double*>(value) = p;
}

// ---- frames -----------------------------------------------------------------

// RGBA8888 is the bytes red, green, blue, alpha: as a little-endian word
// 0xAABBGGRR, the effect's 0x00RRGGBB with red and blue swapped.
uint32_t swap_red_blue(uint32_t p) {
    return (p & 0x00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
}

// The effect's picture of the frame: fitted into the analysis picture
// (the fit reads each channel on its own, so it fits RGBA as it does
// 0x00RRGGBB, red and blue swapped), then put in the effect's order.
EffectFrame analysis_of(Instance& instance, const uint32_t* in) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(in);
    const ptrdiff_t stride = static_cast<ptrdiff_t>(instance.width) * sizeof(uint32_t);
    uint32_t* analysis = instance.analysis;
    if (instance.fit.direct) {
        for (int32_t i = 0; i < EFFECT_PIXELS; ++i) {
            analysis[i] = swap_red_blue(in[i]);
        }
    } else {
        picture_fit_frame(instance.fit, bytes, stride, analysis);
        for (int32_t i = 0; i < EFFECT_PIXELS; ++i) {
            analysis[i] = swap_red_blue(analysis[i]);
        }
    }
    return EffectFrame{reinterpret_cast<const uint8_t*>(analysis),
                       static_cast<ptrdiff_t>(EFFECT_WIDTH * sizeof(uint32_t))};
}

// The trail drawn in the effect's order, turned to RGBA in place, opaque:
// the trail is a picture of its own, not a layer over the frame.
void to_rgba(uint32_t* out, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        out[i] = 0xFF000000u | swap_red_blue(out[i]);
    }
}

// FFmpeg's frei0r filter passes milliseconds where frei0r says seconds;
// the file that calls the update tells which host it is: FFmpeg's filter
// library, or an FFmpeg program that holds it linked in statically.
double ns_per_unit_of_caller(const void* caller) {
    Dl_info info{};
    if (dladdr(caller, &info) == 0 || info.dli_fname == nullptr) {
        return NS_PER_SECOND;
    }
    const char* slash = std::strrchr(info.dli_fname, '/');
    const char* base = slash != nullptr ? slash + 1 : info.dli_fname;
    const bool ffmpeg = std::strstr(base, "libavfilter") != nullptr ||
                        std::strncmp(base, "ffmpeg", 6) == 0 ||
                        std::strncmp(base, "ffplay", 6) == 0;
    return ffmpeg ? NS_PER_MS : NS_PER_SECOND;
}

int64_t time_ns_of(const Instance& instance, double time) {
    const double ns = std::floor(time * instance.ns_per_unit + TIME_WHISKER_NS);
    return ns > 0.0 ? static_cast<int64_t>(ns) : 0;
}

// Starts the trail afresh, and the clock with it.
void restart(Instance& instance) {
    effect_clear(*instance.effect);
    instance.clock = pass_clock_start(PASS_RATE_DEFAULT);
    instance.frame_ns = PASS_CLOCK_NONE;
}

// The passes of the frame at time_ns: those of the pass clock's ticks in
// the frame's length from its time on, the length being the shortest
// time between frames seen; the first frame, whose length is not known
// yet, takes one pass.  A frame again at the last one's time runs none.
void run_frame(Instance& instance, const EffectFrame& frame, int64_t time_ns) {
    const int64_t last = instance.last_ns;
    if (last != PASS_CLOCK_NONE && time_ns == last) {
        return;
    }
    if (last != PASS_CLOCK_NONE && (time_ns < last || time_ns - last > SEEK_GAP_NS)) {
        restart(instance);
    } else if (last != PASS_CLOCK_NONE) {
        const int64_t gap = time_ns - last;
        instance.frame_ns = instance.frame_ns == PASS_CLOCK_NONE || gap < instance.frame_ns
                                ? gap
                                : instance.frame_ns;
    }
    instance.last_ns = time_ns;
    effect_run_passes(*instance.effect, instance.clock, frame, time_ns, instance.frame_ns);
}

}  // namespace

extern "C" {

int f0r_init() {
    return 1;
}

void f0r_deinit() {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    info->name = "flarewake";
    info->author = "The Flarewake developers";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = FLAREWAKE_VERSION_MAJOR;
    info->minor_version = FLAREWAKE_VERSION_MINOR;
    info->num_params = PARAM_COUNT;
    info->explanation =
        "Draws a glowing trail that follows moving bright light: faint parts green, bright parts "
        "toward white, mirrored, slowly zooming in and out. Licence: MIT.";
}

void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (index < 0 || index >= PARAM_COUNT) {
        return;
    }
    info->name = PARAMS[index].name;
    info->type = PARAMS[index].type;
    info->explanation = PARAMS[index].explanation;
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    if (width < 1 || height < 1 || width > PICTURE_MAX_WIDTH || height > PICTURE_MAX_HEIGHT) {
        return nullptr;
    }
    auto* instance = static_cast<Instance*>(std::calloc(1, sizeof(Instance)));
    Effect* effect = effect_create(nullptr);
    if (instance == nullptr || effect == nullptr) {
        std::free(instance);
        effect_destroy(effect);
        return nullptr;
    }
    instance->effect = effect;
    instance->width = static_cast<int32_t>(width);
    instance->height = static_cast<int32_t>(height);
    instance->screen_sized = width == EFFECT_WIDTH && height == EFFECT_HEIGHT;
    instance->settings = EFFECT_SETTINGS_DEFAULT;
    instance->last_ns = PASS_CLOCK_NONE;
    restart(*instance);
    picture_fit_plan(instance->fit, instance->width, instance->height, PictureOrientation::identity,
                     instance->width, instance->height);
    compose_scaled_plan(instance->scaled, instance->fit.box, instance->width, instance->height, 1,
                        1);
    return instance;
}

void f0r_destruct(f0r_instance_t handle) {
    auto* instance = static_cast<Instance*>(handle);
    if (instance == nullptr) {
        return;
    }
    effect_destroy(instance->effect);
    std::free(instance);
}

void f0r_set_param_value(f0r_instance_t handle, f0r_param_t param, int index) {
    auto* instance = static_cast<Instance*>(handle);
    if (instance == nullptr || param == nullptr || index < 0 || index >= PARAM_COUNT) {
        return;
    }
    EffectSettings changed = instance->settings;
    set_param(changed, index, param);
    // Every mapped value lies in its control's range.
    if (effect_settings_valid(changed)) {
        instance->settings = changed;
        instance->settings_changed = true;
    }
}

void f0r_get_param_value(f0r_instance_t handle, f0r_param_t param, int index) {
    const auto* instance = static_cast<const Instance*>(handle);
    if (instance == nullptr || param == nullptr || index < 0 || index >= PARAM_COUNT) {
        return;
    }
    get_param(instance->settings, index, param);
}

void f0r_update(f0r_instance_t handle, double time, const uint32_t* inframe, uint32_t* outframe) {
    auto* instance = static_cast<Instance*>(handle);
    if (instance == nullptr || inframe == nullptr || outframe == nullptr) {
        return;
    }
    if (instance->ns_per_unit == 0.0) {
        instance->ns_per_unit = ns_per_unit_of_caller(__builtin_return_address(0));
    }
    if (instance->settings_changed) {
        effect_set_controls(*instance->effect, instance->settings);
        instance->settings_changed = false;
    }
    const EffectFrame frame = analysis_of(*instance, inframe);
    run_frame(*instance, frame, time_ns_of(*instance, time));
    if (instance->screen_sized) {
        effect_draw(*instance->effect, outframe, instance->width);
    } else {
        glow_compose_scaled(*instance->effect, instance->scaled, outframe, instance->width);
    }
    to_rgba(outframe, static_cast<size_t>(instance->width) * instance->height);
}

}  // extern "C"
