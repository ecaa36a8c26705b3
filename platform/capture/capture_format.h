// What every camera backend answers about the frames it delivers once their
// size is known: each frame width x height RGB32 pixels, rows stored
// bottom-up or, where the backend hands its frames over as they came,
// top-down.  The accessors of
// the capture class fill their outputs from it alike, whatever delivers the
// frames.
#pragma once

#include <DSVL.h>

#include <cstdint>

#include "platform/capture/frame_pool.h"

struct CaptureFormat {
    int32_t width;
    int32_t height;
    // 0 when the source does not say.
    double frames_per_second;
    // Rows stored top-down: the format's height is then given negative, as
    // a top-down DIB's biHeight is.
    bool top_down = false;
};

// GetCurrentMediaFormat: E_FAIL unless the source is ready (built and not
// faulted); otherwise each output that is asked for, S_OK.  The height is
// negative for rows stored top-down.
HRESULT capture_media_format(bool ready, const CaptureFormat& format, LONG* frame_width,
                             LONG* frame_height, double* frames_per_second,
                             PIXELFORMAT* pixel_format);
// A successful check-out's size (the height a number of rows, whatever
// their order) and pixels, into each output asked for.
void capture_checkout_format(const CaptureFormat& format, unsigned int* width, unsigned int* height,
                             PIXELFORMAT* pixel_format);
// EnableMemoryBuffer: E_FAIL unless the source is ready; a pool sized
// already stays as it is; otherwise the pool sized for the format (E_OUTOFMEMORY
// for the caller to tell: the process cannot go on).
HRESULT capture_enable_pool(bool ready, FramePool& pool, const CaptureFormat& format,
                            unsigned int concurrent_clients, unsigned int buffer_count,
                            PoolMemory memory = PoolMemory::own);
