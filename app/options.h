// The command line.  Run without arguments the program opens its window
// and runs the effect; the options add what a user of such a program
// expects beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "effect/effect.h"

enum class Command {
    window,        // no arguments, or --record / --output / --virtual-camera: the window
    render,        // --render IN OUT: a video file through the effect, no window
    help,          // --help, -h: the usage on stdout, status 0
    version,       // --version: the version on stdout, status 0
    list_cameras,  // --list-cameras: the cameras the system offers, on stdout
    usage_error,   // anything else: what is wrong and the usage on stderr, status 2
};

struct Options {
    Command command;
    // For usage_error: what is wrong, and the argument it is about.
    const char* problem;
    const char* argument;
    // For render: the file read and the file written.
    const char* render_input;
    const char* render_output;
    // For window: the file the window's picture is recorded to, and the
    // GStreamer sink it is sent to; null when not asked for.
    const char* record_path;
    const char* output_sink;
    // For window: the name of the PipeWire camera the window's picture is
    // published as (--virtual-camera), null when not asked for.
    const char* virtual_camera;
    // --size: the written picture's size, for render, record and the
    // virtual camera; 0 when it is the render's input's own size as shown,
    // or the window's 320 x 240 for a recording and the camera.
    int32_t width;
    int32_t height;
    // --pass-rate: the render's passes per second of the video's running
    // time, 0 for one pass per frame.
    int32_t pass_rate;
    // --overwrite, -y: the file written by render or record may replace
    // one already there.
    bool overwrite;
    // The effect's controls, for the window and the render:
    // EFFECT_SETTINGS_DEFAULT with what --trail, --sensitivity, --motion,
    // --colour, --mirror, --zoom, --background and --background-strength
    // changed.
    EffectSettings settings;
    // --no-audio: the render leaves the input's sound out.
    bool no_audio;
};

Options options_parse(int argc, char** argv);
void options_print_usage(std::FILE* out);
void options_print_version(std::FILE* out);

// The status a usage error ends with, as command-line tools give it.
constexpr int USAGE_ERROR_STATUS = 2;
// The largest picture --size asks for: 8K UHD.
constexpr int32_t OPTIONS_MAX_WIDTH = 7680;
constexpr int32_t OPTIONS_MAX_HEIGHT = 4320;
// The render's passes follow a window refreshing at 60 Hz unless told.
constexpr int32_t OPTIONS_DEFAULT_PASS_RATE = 60;
constexpr int32_t OPTIONS_MAX_PASS_RATE = 1000;
// The virtual camera's name unless one is given, and the longest one taken
// (programs show it in a list of cameras).
constexpr char OPTIONS_DEFAULT_CAMERA_NAME[] = "Flarewake";
constexpr size_t OPTIONS_MAX_CAMERA_NAME = 100;
