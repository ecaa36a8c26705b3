// flarewake --render: a video file through the effect into another, as fast
// as it decodes and encodes, never in real time.
#pragma once

#include <cstdint>

#include "effect/effect.h"

// A render cut short by Ctrl+C, SIGTERM or SIGHUP ends with the status a shell
// gives a program ended by SIGINT.
constexpr int RENDER_INTERRUPTED_STATUS = 130;
// Any other failure: the input, the output's kind, a missing encoder or
// decoder, an error while it runs.
constexpr int RENDER_FAILED_STATUS = 1;

// Renders input (any file GStreamer plays, turned as its orientation tag
// says) into output, whose extension chooses the encoding: the trail at
// the picture's own size as shown, or at width x height when width is not
// 0; with audio, the input's sound too (copied where the file takes it,
// else encoded), none without.  A still picture is refused.  Frames
// without usable times get them from their durations or the frame rate.
// Progress goes to stderr while it runs.  Output must not be the input,
// and must not exist unless overwrite.  The file is written under a
// temporary name of its own and renamed once complete, so no failure
// leaves a file named output.  The effect runs pass_rate passes per second
// of the input's running time (0: one per frame) with the controls
// settings.  Gives the exit status: 0 on success.
int render_file(const char* input, const char* output, int32_t width, int32_t height,
                int32_t pass_rate, bool audio, bool overwrite, const EffectSettings& settings);
