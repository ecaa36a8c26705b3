// The process's entry: the command line, then the program.
#include <DSVL.h>

#include <cstdio>

#include "app/app.h"
#include "app/app_effect.h"
#include "app/app_keys.h"
#include "app/options.h"
#include "app/outputs.h"
#include "app/render.h"
#include "app/snapshot.h"

// The window, with the recording, the live output and the virtual camera
// the command line asks for fed from its loop.
static int run_window(const Options& options) {
    // The outputs are opened before app_main is entered, so a failure ends the process with status
    // 1 before the loop starts. The hooks below are set only once outputs_open has succeeded, so
    // outputs_send and outputs_finish are not installed for outputs that did not open.
    if (options.record_path != nullptr || options.output_sink != nullptr ||
        options.virtual_camera != nullptr) {
        if (!outputs_open(options.record_path, options.overwrite, options.output_sink,
                          options.virtual_camera, options.width, options.height)) {
            return 1;
        }
        app_picture_shown = outputs_send;
        app_pictures_end = outputs_finish;
        app_escape_in_window_only = true;
    }
    app_effect_configure(options.settings);
    app_keys_save_picture = snapshot_save;
    app_main();
}

// Room for the lines of many cameras with many modes.
constexpr unsigned int CAMERA_LIST_SIZE = 64 * 1024;

static int list_cameras() {
    // Static, so that the 64 KiB do not sit on the stack. The one buffer serves both outcomes: the
    // camera lines on success, the reason on a negative count.
    static char text[CAMERA_LIST_SIZE];
    const int count = DSVL_VideoSource::ListDevices(text, sizeof text);
    if (count < 0) {
        std::fprintf(stderr, "flarewake: cannot list the cameras: %s\n", text);
        return 1;
    }
    // Finding no camera is an answer, not a failure: it goes to stdout and the status stays 0.
    std::fputs(count == 0 ? "no camera found\n" : text, stdout);
    return 0;
}

int main(int argc, char** argv) {
    const Options options = options_parse(argc, argv);
    switch (options.command) {
        case Command::window:
            return run_window(options);
        case Command::render:
            return render_file(options.render_input, options.render_output, options.width,
                               options.height, options.pass_rate, !options.no_audio,
                               options.overwrite, options.settings);
        case Command::help:
            options_print_usage(stdout);
            return 0;
        case Command::version:
            options_print_version(stdout);
            return 0;
        case Command::list_cameras:
            return list_cameras();
        case Command::usage_error:
            break;
    }
    // Only usage_error gets here, since every other case returns. The problem's words are phrased
    // to run on into the quoted argument, as in: flarewake: unknown option '--foo'.
    std::fprintf(stderr, "flarewake: %s '%s'\n", options.problem, options.argument);
    options_print_usage(stderr);
    return USAGE_ERROR_STATUS;
}
