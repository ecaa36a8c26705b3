// The command line: its parse and its texts.
#include "app/options.h"

#include <cstring>

#ifndef FLAREWAKE_VERSION
#define FLAREWAKE_VERSION "unknown"
#endif

namespace {
struct Flag {
    const char* name;
    Command command;
};
}  // namespace

static const Flag FLAGS[] = {
    {"--help", Command::help},
    {"-h", Command::help},
    {"--version", Command::version},
    {"--list-cameras", Command::list_cameras},
};

static const char USAGE[] =
    "usage: flarewake [--help | --version | --list-cameras]\n"
    "\n"
    "Watches a camera for bright light and draws a glowing trail that follows it\n"
    "in a 320 x 240 window.  Escape ends it, whichever window has the focus; the\n"
    "window's menu (right mouse button or the Menu key) zooms it.\n"
    "\n"
    "options:\n"
    "  -h, --help                 this text\n"
    "  --version                  the program's version\n"
    "  --list-cameras             the cameras there are: where each is, its name\n"
    "                             and its capture sizes\n"
    "\n"
    "environment:\n"
    "  FLAREWAKE_CAMERA           the source: a device (/dev/video2), a video file,\n"
    "                             or a GStreamer source (\"videotestsrc pattern=ball\");\n"
    "                             unset: the first camera\n"
    "  FLAREWAKE_CAMERA_SIZE      the camera's capture size, WIDTHxHEIGHT\n"
    "  FLAREWAKE_SCREEN_FORMAT    show the window in one of the eight pixel formats:\n"
    "                             xrgb32 xbgr32 rgb24 bgr24 rgb565 bgr565 rgb555 bgr555\n"
    "  FLAREWAKE_VSYNC=0          do not wait for the display's refresh\n";

static const Flag* flag_named(const char* argument) {
    for (const Flag& flag : FLAGS) {
        if (std::strcmp(argument, flag.name) == 0) {
            return &flag;
        }
    }
    return nullptr;
}

Options options_parse(int argc, char** argv) {
    if (argc <= 1) {
        return Options{Command::window, nullptr, nullptr};
    }
    for (int i = 1; i < argc; ++i) {
        if (flag_named(argv[i]) == nullptr) {
            const char* problem = argv[i][0] == '-' ? "unknown option" : "unexpected argument";
            return Options{Command::usage_error, problem, argv[i]};
        }
    }
    // Each option is a command of its own: none combines with another.
    if (argc > 2) {
        return Options{Command::usage_error, "one option at a time, not also", argv[2]};
    }
    return Options{flag_named(argv[1])->command, nullptr, nullptr};
}

void options_print_usage(std::FILE* out) {
    std::fputs(USAGE, out);
}

void options_print_version(std::FILE* out) {
    std::fputs("flarewake " FLAREWAKE_VERSION "\n", out);
}
