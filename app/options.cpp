// The command line: its parse and its texts.
#include "app/options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#ifndef FLAREWAKE_VERSION
// Must be a string literal, because options_print_version joins it to its neighbours by literal
// concatenation.
#define FLAREWAKE_VERSION "unknown"
#endif

namespace {

// The values double as indexes into the seen array of options_parse, so they must stay consecutive
// from 0. A new flag goes before no_audio, from which FLAG_COUNT is taken, or that line must
// change with it.
enum class Flag {
    help,
    version,
    list_cameras,
    render,
    size,
    record,
    output,
    virtual_camera,
    pass_rate,
    overwrite,
    trail,
    sensitivity,
    motion,
    colour,
    mirror,
    zoom,
    background,
    background_strength,
    no_audio,
};
constexpr int FLAG_COUNT = static_cast<int>(Flag::no_audio) + 1;

// One spelling of an option. Two spellings of the same option are two entries with the same flag.
struct FlagName {
    const char* name;
    Flag flag;
    int values;  // the arguments that always follow it
};

}  // namespace

// Spellings that share a Flag count as one option, so -y after --overwrite is refused as given
// twice. The long spelling comes first because flag_spelling returns the first match. Every Flag
// needs an entry here, and its values count decides how many arguments parse_flags requires and
// skips.
static const FlagName FLAGS[] = {
    {"--help", Flag::help, 0},
    {"-h", Flag::help, 0},
    {"--version", Flag::version, 0},
    {"--list-cameras", Flag::list_cameras, 0},
    {"--render", Flag::render, 2},
    {"--size", Flag::size, 1},
    {"--record", Flag::record, 1},
    {"--output", Flag::output, 1},
    // Its NAME may be left out (parse_camera_name).
    {"--virtual-camera", Flag::virtual_camera, 0},
    {"--pass-rate", Flag::pass_rate, 1},
    {"--no-audio", Flag::no_audio, 0},
    {"--overwrite", Flag::overwrite, 0},
    {"-y", Flag::overwrite, 0},
    {"--trail", Flag::trail, 1},
    {"--sensitivity", Flag::sensitivity, 1},
    {"--motion", Flag::motion, 1},
    {"--colour", Flag::colour, 1},
    {"--mirror", Flag::mirror, 1},
    {"--zoom", Flag::zoom, 1},
    {"--background", Flag::background, 1},
    {"--background-strength", Flag::background_strength, 1},
};

// The names of the colour ramps and the backgrounds, in the engine's order.
static const char* const COLOUR_NAMES[EFFECT_COLOUR_COUNT] = {"green", "fire", "ice", "white"};
// An index into this table is stored as the setting itself, so reordering the names would change
// what each one selects.
static const char* const BACKGROUND_NAMES[EFFECT_BACKGROUND_COUNT] = {"none", "picture"};

// The ranges and defaults are written out by hand here and again in the error messages, while the
// checks use the EFFECT_ and OPTIONS_ constants. A changed limit has to be changed in all these
// places.
static const char USAGE[] =
    "usage: flarewake [--record FILE [--overwrite]] [--output \"SINK\"]\n"
    "                 [--virtual-camera [NAME]] [--size WxH] [CONTROLS]\n"
    "       flarewake --render IN OUT [--size WxH] [--pass-rate N] [--no-audio] [--overwrite]\n"
    "                 [CONTROLS]\n"
    "       flarewake --help | --version | --list-cameras\n"
    "\n"
    "Watches a camera for bright light and draws a glowing trail that follows it\n"
    "in a 320 x 240 window.  Escape ends it, whichever window has the focus;\n"
    "while --record, --output or --virtual-camera runs,\n"
    "only an Escape in the window ends it.\n"
    "The window's menu (right mouse button or the Menu key) zooms it and lists\n"
    "its keys: Space clears the trail, S saves the picture as a PNG in your\n"
    "pictures folder, F full screen, M mirror, B the picture under the trail,\n"
    "Z swinging or fixed zoom, [ and ] a shorter and a longer trail.\n"
    "\n"
    "options:\n"
    "  -h, --help                 this text\n"
    "  --version                  the program's version\n"
    "  --list-cameras             the cameras there are: where each is, its name\n"
    "                             and its capture sizes\n"
    "  --render IN OUT            render the video file IN through the effect into OUT,\n"
    "                             as fast as it decodes, without a window, at IN's own\n"
    "                             size as shown, with its sound\n"
    "  --record FILE              record what the window shows, one frame per pass\n"
    "  --output \"SINK\"            send what the window shows to a GStreamer sink, e.g.\n"
    "                             \"video/x-raw,format=YUY2 ! v4l2sink device=/dev/video10\"\n"
    "  --virtual-camera [NAME]    publish what the window shows as a PipeWire camera\n"
    "                             named NAME (default Flarewake) for browsers and\n"
    "                             calls to choose: YUY2, 30 frames a second, 320 x 240\n"
    "                             or --size; needs a running PipeWire\n"
    "  --size WxH                 the size of the picture --render draws, or that\n"
    "                             --record and --virtual-camera scale to\n"
    "                             (nearest neighbour), e.g. 1280x960\n"
    "  --pass-rate N              the effect's passes per second of the video that\n"
    "                             --render runs, as the window's refresh would: 0 to\n"
    "                             1000, 0 for one pass per frame (default 60)\n"
    "  --no-audio                 --render leaves IN's sound out\n"
    "  -y, --overwrite            replace OUT or FILE when it exists (without it an\n"
    "                             existing file is left as it is and nothing is written)\n"
    "  OUT and FILE are chosen by extension: .webm and .mkv (VP8), .mp4 (H.264)\n"
    "\n"
    "controls (the same as the flarewake element's properties):\n"
    "  --trail SECONDS            how long the trail lasts: the time a full glow\n"
    "                             takes to fade out, 0.1 to 6.4 (default 2.18, a\n"
    "                             fade of 250/256 a pass at 60 passes a second)\n"
    "  --sensitivity LEVEL        how bright a light must be to count, as the grey\n"
    "                             level 0 to 255 of the dimmest light that counts:\n"
    "                             higher ignores dimmer light (default 129.1)\n"
    "  --motion LEVEL             how much a pixel must change to count as moving,\n"
    "                             as a change of grey level 0 to 255 (default 40.825)\n"
    "  --colour NAME              the trail's colours: green (default), fire, ice,\n"
    "                             white\n"
    "  --mirror on|off            mirror the picture like a looking-glass (default on)\n"
    "  --zoom swing|FACTOR        swing between 1.2 and 2.8 (default), or a fixed\n"
    "                             zoom of 1.0 to 2.8 (1.0: the trail where the light was)\n"
    "  --background none|picture  the camera's picture under the trail (default none)\n"
    "  --background-strength PERCENT\n"
    "                             how strongly that picture shows, 0 to 100 (default 100)\n"
    "\n"
    "environment:\n"
    "  FLAREWAKE_CAMERA           the source: a device (/dev/video2), a video file,\n"
    "                             or a GStreamer source (\"videotestsrc pattern=ball\");\n"
    "                             unset: the first camera\n"
    "  FLAREWAKE_CAMERA_SIZE      the camera's capture size, WIDTHxHEIGHT\n"
    "  FLAREWAKE_SCREEN_FORMAT    show the window in one of the eight pixel formats:\n"
    "                             xrgb32 xbgr32 rgb24 bgr24 rgb565 bgr565 rgb555 bgr555\n"
    "  FLAREWAKE_VSYNC=0          do not wait for the display's refresh\n"
    "  FLAREWAKE_CPU              the highest processor level whose kernels run:\n"
    "                             plain, mmx, sse2 or avx2 (unset: all there are)\n";

// Only a whole, exact match counts: no abbreviations, and --size=640x480 is not recognised as
// --size.
static const FlagName* flag_named(const char* argument) {
    for (const FlagName& flag : FLAGS) {
        if (std::strcmp(argument, flag.name) == 0) {
            return &flag;
        }
    }
    return nullptr;
}

// The option's name as the usage spells it.
static const char* flag_spelling(Flag flag) {
    for (const FlagName& name : FLAGS) {
        if (name.flag == flag) {
            return name.name;
        }
    }
    // Not reached while every Flag has an entry in FLAGS.
    return "";
}

// Starts from an empty Options, so whatever was parsed before the error is dropped, half-written
// values included. Only the pointers are kept: problem is a literal, and argument is a literal or
// an entry of argv, which outlives the parse.
static Options usage_error(const char* problem, const char* argument) {
    Options options{};
    options.command = Command::usage_error;
    options.problem = problem;
    options.argument = argument;
    return options;
}

// One side of WxH: a positive even number (the encoders' colour planes
// are half the size) no larger than limit; 0 when it is not one.
static int32_t size_side(const char* text, const char** end, int32_t limit) {
    // strtol would skip blanks and accept a sign, so the first character is checked here. This
    // also refuses 0 and leading zeros. On this path end is not written.
    if (*text < '1' || *text > '9') {
        return 0;
    }
    char* after = nullptr;
    // A number too large for long comes back as LONG_MAX and then fails the limit below.
    const long value = std::strtol(text, &after, 10);
    *end = after;
    // 0 can stand for failure because no valid side is 0. With a limit of 7680, 1280 is returned
    // as it is, while 641 (odd) and 7682 (too large) both give 0.
    return value <= limit && value % 2 == 0 ? static_cast<int32_t>(value) : 0;
}

// --pass-rate's value: digits only, at most OPTIONS_MAX_PASS_RATE.
static bool parse_pass_rate(const char* text, Options& options) {
    // Unlike a side of --size, 0 is a valid value here, meaning one pass per frame. Signs and
    // leading blanks are refused before strtol could accept them.
    if (*text < '0' || *text > '9') {
        return false;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Text left after the digits is refused, so 29.97 fails at its point instead of being taken as
    // 29.
    if (*end != '\0' || value > OPTIONS_MAX_PASS_RATE) {
        return false;
    }
    options.pass_rate = static_cast<int32_t>(value);
    return true;
}

// A decimal number, the whole text, from low to high; false otherwise.
static bool parse_number(const char* text, double low, double high, double& value) {
    // strtod reads nothing from an empty text and leaves end at its terminator, which would pass
    // the check below as a valid 0.
    if (*text == '\0') {
        return false;
    }
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    // strtod also reads "nan" and "inf". NaN compares false with both bounds and would slip
    // through the range check, hence isfinite. Both bounds are themselves allowed.
    if (*end != '\0' || !std::isfinite(number) || number < low || number > high) {
        return false;
    }
    // Written only on success; after a failure the caller's value is unchanged.
    value = number;
    return true;
}

// One of names (count of them); its index, or -1.
static int32_t parse_name(const char* text, const char* const* names, int32_t count) {
    // The comparison is case-sensitive, so "Fire" is not "fire".
    for (int32_t k = 0; k < count; ++k) {
        if (std::strcmp(text, names[k]) == 0) {
            return k;
        }
    }
    return -1;
}

// The value of one control into settings; the problem's words when it is
// not one, null when it is.
static const char* parse_control(Flag flag, const char* text, EffectSettings& s) {
    // Each message ends so that the refused text can follow it in quotes, as main prints it:
    // --mirror is on or off, not 'maybe'.
    double number = 0;
    switch (flag) {
        case Flag::trail:
            if (!parse_number(text, EFFECT_TRAIL_MIN, EFFECT_TRAIL_MAX, number)) {
                return "--trail is a number of seconds from 0.1 to 6.4, not";
            }
            s.trail = number;
            return nullptr;
        case Flag::sensitivity:
        case Flag::motion:
            // Both controls are grey levels with the same limits, so they share the parse and
            // differ only in the message and the field written.
            if (!parse_number(text, EFFECT_LEVEL_MIN, EFFECT_LEVEL_MAX, number)) {
                return flag == Flag::motion ? "--motion is a grey level from 0 to 255, not"
                                            : "--sensitivity is a grey level from 0 to 255, not";
            }
            (flag == Flag::motion ? s.motion : s.sensitivity) = number;
            return nullptr;
        case Flag::colour:
            // An unknown name leaves -1 in the setting. It goes no further, because parse_flags
            // then replaces the whole Options with a usage error. The background below works the
            // same way.
            s.colour = parse_name(text, COLOUR_NAMES, EFFECT_COLOUR_COUNT);
            return s.colour >= 0 ? nullptr : "--colour is green, fire, ice or white, not";
        case Flag::mirror:
            if (std::strcmp(text, "on") != 0 && std::strcmp(text, "off") != 0) {
                return "--mirror is on or off, not";
            }
            s.mirror = std::strcmp(text, "on") == 0;
            return nullptr;
        case Flag::zoom:
            // The swing has no number of its own on the command line; a special value in the same
            // field stands for it. It is tested first because parse_number would refuse the word.
            if (std::strcmp(text, "swing") == 0) {
                s.zoom = EFFECT_ZOOM_SWING;
                return nullptr;
            }
            if (!parse_number(text, EFFECT_ZOOM_MIN, EFFECT_ZOOM_MAX, number)) {
                return "--zoom is swing or a factor from 1.0 to 2.8, not";
            }
            s.zoom = number;
            return nullptr;
        case Flag::background:
            s.background = parse_name(text, BACKGROUND_NAMES, EFFECT_BACKGROUND_COUNT);
            return s.background >= 0 ? nullptr : "--background is none or picture, not";
        case Flag::background_strength:
            // The value is read as a decimal and then required to be whole, so 50 and 50.0 are
            // accepted and 50.5 is refused. The conversion to int32_t below therefore loses
            // nothing.
            if (!parse_number(text, 0, EFFECT_STRENGTH_MAX, number) ||
                number != std::floor(number)) {
                return "--background-strength is a whole percent from 0 to 100, not";
            }
            s.strength = static_cast<int32_t>(number);
            return nullptr;
        // parse_flags gives each flag that is not a control a case of its own, so this is reached
        // only if a new Flag is added without one.
        default:
            return "not a control:";
    }
}

// For 1280x960 the first call reads 1280 and leaves end at the x; the second starts after it,
// reads 960 and must end at the terminator. Only a lower-case x separates the sides. A failure may
// leave the width already stored, which the caller's usage error discards.
static bool parse_size(const char* text, Options& options) {
    const char* end = text;
    options.width = size_side(text, &end, OPTIONS_MAX_WIDTH);
    // The width is tested first, because end says where the number stopped only when size_side got
    // as far as reading one.
    if (options.width == 0 || *end != 'x') {
        return false;
    }
    options.height = size_side(end + 1, &end, OPTIONS_MAX_HEIGHT);
    return options.height != 0 && *end == '\0';
}

// --virtual-camera's NAME, the argument after it (argv[i]) unless that is
// an option or there is none: then the default name.  Past a NAME, i is
// the NAME's index.  False, with the usage error in options, for a NAME
// that is empty or too long to show.
static bool parse_camera_name(int argc, char** argv, int& i, Options& options) {
    options.virtual_camera = OPTIONS_DEFAULT_CAMERA_NAME;
    // An argument that begins with a dash is left for parse_flags to read as the next option, so
    // --virtual-camera --size 640x480 uses the default name. A NAME therefore cannot begin with a
    // dash.
    if (i + 1 >= argc || argv[i + 1][0] == '-') {
        return true;
    }
    // Moves the caller's loop index onto the NAME. The table gives this option 0 values, so the
    // loop's own increment then steps past it.
    const char* name = argv[++i];
    // strlen counts bytes, not characters, so a name with accented letters in UTF-8 reaches the
    // limit sooner.
    if (name[0] == '\0' || std::strlen(name) > OPTIONS_MAX_CAMERA_NAME) {
        options = usage_error("--virtual-camera's NAME is 1 to 100 bytes, not", name);
        return false;
    }
    options.virtual_camera = name;
    return true;
}

// The options after the program's name, each once; a problem found is
// left in options as a usage error.
static void parse_flags(int argc, char** argv, Options& options, bool (&seen)[FLAG_COUNT]) {
    // The first problem found ends the parse. seen records which options were given, which
    // options_parse needs afterwards to judge the combinations.
    for (int i = 1; i < argc && options.command != Command::usage_error; ++i) {
        const FlagName* flag = flag_named(argv[i]);
        if (flag == nullptr) {
            options =
                usage_error(argv[i][0] == '-' ? "unknown option" : "unexpected argument", argv[i]);
            return;
        }
        // A reference into seen, so setting it below marks the option under all its spellings.
        bool& once = seen[static_cast<int>(flag->flag)];
        if (once) {
            options = usage_error("given twice:", argv[i]);
            return;
        }
        once = true;
        // All the values must lie before argc: for --render a, argc is 3, i is 1 and values is 2,
        // so 3 >= 3 reports the missing argument. After this check argv[i + 1] and, for --render,
        // argv[i + 2] can be read. Values are taken whatever they look like, so --motion -5 is
        // reported as out of range, not as an unknown option.
        if (i + flag->values >= argc) {
            options =
                usage_error(flag->values == 1 ? "needs a value:" : "needs IN and OUT:", argv[i]);
            return;
        }
        switch (flag->flag) {
            // Nothing to store: the mark in seen is enough for options_parse to choose the
            // command.
            case Flag::help:
            case Flag::version:
            case Flag::list_cameras:
                break;
            case Flag::overwrite:
                options.overwrite = true;
                break;
            case Flag::no_audio:
                options.no_audio = true;
                break;
            case Flag::render:
                options.render_input = argv[i + 1];
                options.render_output = argv[i + 2];
                break;
            case Flag::size:
                if (!parse_size(argv[i + 1], options)) {
                    options = usage_error(
                        "--size is WIDTHxHEIGHT, each even, at most 7680x4320, not", argv[i + 1]);
                    return;
                }
                break;
            case Flag::record:
                options.record_path = argv[i + 1];
                break;
            case Flag::output:
                options.output_sink = argv[i + 1];
                break;
            case Flag::virtual_camera:
                if (!parse_camera_name(argc, argv, i, options)) {
                    return;
                }
                break;
            case Flag::pass_rate:
                if (!parse_pass_rate(argv[i + 1], options)) {
                    options = usage_error("--pass-rate is a whole number from 0 to 1000, not",
                                          argv[i + 1]);
                    return;
                }
                break;
            default:
                // Every flag without a case above is a control with one value. A non-null result
                // is the message for a value that was refused.
                if (const char* problem =
                        parse_control(flag->flag, argv[i + 1], options.settings)) {
                    options = usage_error(problem, argv[i + 1]);
                    return;
                }
                break;
        }
        // Skips the values just used; the loop's increment skips the option itself.
        i += flag->values;
    }
}

// Works in two steps: parse_flags reads each option by itself, then the checks here decide the
// command and refuse options that do not go together. They come second because the order on the
// command line must not matter: --size may stand before the --render it belongs to. Nothing is
// printed; a problem is returned as the command usage_error.
Options options_parse(int argc, char** argv) {
    Options options{};
    options.command = Command::window;
    options.pass_rate = OPTIONS_DEFAULT_PASS_RATE;
    // The defaults go in before the parse, which overwrites only the controls that are given.
    options.settings = EFFECT_SETTINGS_DEFAULT;
    bool seen[FLAG_COUNT] = {};
    parse_flags(argc, argv, options, seen);
    // Errors in single options win over bad combinations, so --help --foo complains about --foo.
    if (options.command == Command::usage_error) {
        return options;
    }
    const auto given = [&seen](Flag flag) { return seen[static_cast<int>(flag)]; };
    // --help, --version and --list-cameras are commands of their own:
    // none combines with another option.
    const auto alone = [](Flag flag) {
        return flag == Flag::help || flag == Flag::version || flag == Flag::list_cameras;
    };
    // argc counts the program's name too, so more than 2 means that something accompanies the
    // option.
    if ((given(Flag::help) || given(Flag::version) || given(Flag::list_cameras)) && argc > 2) {
        // The parse succeeded, so argv[1] is a known option and flag_named cannot return null. The
        // message names the other option: --help --overwrite reports --overwrite, and so does
        // --overwrite --help. These commands take no values, so when one comes first, argv[2] is
        // an option as well.
        const bool first_alone = alone(flag_named(argv[1])->flag);
        return usage_error("one option at a time, not also", first_alone ? argv[2] : argv[1]);
    }
    if (given(Flag::help)) {
        options.command = Command::help;
    } else if (given(Flag::version)) {
        options.command = Command::version;
    } else if (given(Flag::list_cameras)) {
        options.command = Command::list_cameras;
    } else if (given(Flag::render)) {
        // When several of these are given, the first in this list is named, whatever their order
        // on the command line.
        for (const Flag window_only : {Flag::record, Flag::output, Flag::virtual_camera}) {
            if (given(window_only)) {
                return usage_error("--render opens no window, so it takes no",
                                   flag_spelling(window_only));
            }
        }
        options.command = Command::render;
    } else if (given(Flag::size) && !given(Flag::record) && !given(Flag::virtual_camera)) {
        // --output alone does not make --size valid: its picture is not scaled by this option.
        return usage_error("--size goes with --render, --record or --virtual-camera:", "--size");
    }
    // Only a render and a recording write a file that could already exist.
    if (given(Flag::overwrite) && !given(Flag::render) && !given(Flag::record)) {
        return usage_error("--overwrite goes with --render or --record:", "--overwrite");
    }
    // The window's passes follow its own refresh.
    if (given(Flag::pass_rate) && options.command != Command::render) {
        return usage_error("--pass-rate goes with --render:", "--pass-rate");
    }
    if (given(Flag::no_audio) && options.command != Command::render) {
        return usage_error("--no-audio goes with --render:", "--no-audio");
    }
    return options;
}

// The caller picks the stream: stdout when the text was asked for, stderr after a usage error.
void options_print_usage(std::FILE* out) {
    std::fputs(USAGE, out);
}

void options_print_version(std::FILE* out) {
    std::fputs("flarewake " FLAREWAKE_VERSION "\n", out);
}
