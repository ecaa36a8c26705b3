// Where the window's picture goes besides the window: a recording to a
// file (--record), a live GStreamer sink (--output) and a PipeWire camera
// (--virtual-camera), each fed one frame per pass.
#pragma once

#include <cstdint>

// Starts the recording to record_path (null for none; replacing a file
// there only with overwrite), the live output into the sink described by
// sink_description (null for none) and the PipeWire camera named
// camera_name (null for none); the recording's and the camera's pictures
// are scaled to width x height when width is not 0.  A recording that
// cannot start is said on stderr and gives false; a live output or a
// camera that cannot start within 2 s is said and left out, and the
// window goes on without it.
bool outputs_open(const char* record_path, bool overwrite, const char* sink_description,
                  const char* camera_name, int32_t width, int32_t height);
// Hands a pass's finished screen, shown at elapsed_ms, to every output
// still running, without waiting: an output whose queue is full loses the
// frame.  An output that fails, or that takes no frame for 2 s, is said on
// stderr and left out.
void outputs_send(const uint32_t* screen, int32_t elapsed_ms);
// Ends every output, each within a bound: the recording through
// end-of-stream to a complete file under its own name, the live output and
// the camera at once; the frames each dropped are said with their count.
void outputs_finish();
