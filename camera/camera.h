// Camera capture: sets up the capture object from its fixed configuration,
// starts the two threads that hold buffers, and keeps what the frame
// ingestion reads.
#pragma once

#include <DSVL.h>

#include <cstddef>
#include <cstdint>

// The smallest frame the effect can read: it takes the top-left 320 x 240
// of the picture.
constexpr int32_t CAMERA_MIN_WIDTH = 320;
constexpr int32_t CAMERA_MIN_HEIGHT = 240;

// Written once by camera_open before any holder thread starts; only read
// afterwards, by all three threads.
extern DSVL_VideoSource* camera_source;
// The frame size from the first format query (the height a number of
// rows); 0 until then.
extern int32_t camera_width;
extern int32_t camera_height;
// The frames' rows are stored top-down, as the format query said by a
// negative height; otherwise bottom-up, the capture library's own order.
extern bool camera_rows_top_down;
// The main thread's checked-out frame, held only inside ingest_frame.
extern MemoryBufferHandle camera_frame_handle;
extern BYTE* camera_frame_pixels;

// What camera_open made of the camera.  Without one the program runs on
// and every pass has no new frame; without the memory for its frames the
// process cannot go on.
enum CameraOpen { CAMERA_OPENED, CAMERA_UNAVAILABLE, CAMERA_OUT_OF_MEMORY };

CameraOpen camera_open();

// Where a checked-out frame's picture starts and how its rows follow: the
// top row of the picture, and the bytes from each row to the one below it
// (negative for rows stored bottom-up).
struct CameraRows {
    const uint8_t* top_row;
    ptrdiff_t stride;
};
CameraRows camera_frame_rows(const BYTE* pixels);
// Stops capture and gives the capture objects back, for the end of the
// process: a DirectShow graph still alive at ExitProcess can crash the
// process's end.  The holder threads then wait for frames that do not
// come, and end with the process.
void camera_close();
// The camera in words, for the start-up line ("camera /dev/video0 (HD
// Webcam) 640x480 at 30 fps, scaled to 320x240"), or "no camera" when it
// could not be set up.
void camera_describe(char* text, uint32_t size);
// Thread routine: waits for each new sample, checks a buffer out, holds it
// for hold_ms milliseconds (the start parameter) and checks it back in.
DWORD WINAPI camera_hold_thread(LPVOID hold_ms);
