// The capture class's answers about its frames, shared by the backends.
#include "platform/capture/capture_format.h"

// When the source is not ready, returns before any output is touched. Otherwise a null pointer
// means that the value is not wanted. A top-down 640 x 480 frame gives a height of -480.
HRESULT capture_media_format(bool ready, const CaptureFormat& format, LONG* frame_width,
                             LONG* frame_height, double* frames_per_second,
                             PIXELFORMAT* pixel_format) {
    if (!ready) {
        return E_FAIL;
    }
    if (frame_width != nullptr) {
        *frame_width = format.width;
    }
    if (frame_height != nullptr) {
        *frame_height = format.top_down ? -format.height : format.height;
    }
    if (frames_per_second != nullptr) {
        *frames_per_second = format.frames_per_second;
    }
    if (pixel_format != nullptr) {
        *pixel_format = PIXELFORMAT_RGB32;
    }
    return S_OK;
}

// Has no ready flag, so the caller must know that the format is valid. The height stays positive
// here even for top-down rows.
void capture_checkout_format(const CaptureFormat& format, unsigned int* width, unsigned int* height,
                             PIXELFORMAT* pixel_format) {
    if (width != nullptr) {
        *width = static_cast<unsigned int>(format.width);
    }
    if (height != nullptr) {
        *height = static_cast<unsigned int>(format.height);
    }
    if (pixel_format != nullptr) {
        *pixel_format = PIXELFORMAT_RGB32;
    }
}

HRESULT capture_enable_pool(bool ready, FramePool& pool, const CaptureFormat& format,
                            unsigned int concurrent_clients, unsigned int buffer_count,
                            PoolMemory memory) {
    if (!ready) {
        return E_FAIL;
    }
    // A repeated call has to succeed, but FramePool::enable answers E_INVALIDARG for a pool
    // already sized, so that case is settled first.
    if (pool.enabled()) {
        return S_OK;
    }
    return pool.enable(format.width, format.height, concurrent_clients, buffer_count, memory);
}
