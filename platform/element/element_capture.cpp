// The capture class over one frame that the host hands in.  Every object
// shares that frame: a process runs one effect, so it has one camera.
#include "element_capture.h"

#include <objbase.h>

#include <cstdio>
#include <cstring>

struct DSVL_VideoSource::Impl {};

namespace {

constexpr int32_t CAPTURE_ROW_BYTES = ELEMENT_CAPTURE_WIDTH * 4;

uint32_t capture_frame[ELEMENT_CAPTURE_WIDTH * ELEMENT_CAPTURE_HEIGHT];
// False until a frame is taken, and again once it is forgotten.
bool capture_has_frame = false;

}  // namespace

void element_capture_take(const uint8_t* top_row, int32_t stride) {
    // The picture's top row is the frame's last: the rows are stored
    // bottom-up.
    auto* frame = reinterpret_cast<uint8_t*>(capture_frame);
    for (int32_t y = 0; y < ELEMENT_CAPTURE_HEIGHT; ++y) {
        const int32_t stored = ELEMENT_CAPTURE_HEIGHT - 1 - y;
        std::memcpy(frame + stored * CAPTURE_ROW_BYTES, top_row + y * stride, CAPTURE_ROW_BYTES);
    }
    capture_has_frame = true;
}

void element_capture_forget() {
    capture_has_frame = false;
}

DSVL_VideoSource::DSVL_VideoSource() : impl(nullptr) {}

DSVL_VideoSource::~DSVL_VideoSource() {}

HRESULT DSVL_VideoSource::BuildGraphFromXMLString(char*) {
    return S_OK;
}

HRESULT DSVL_VideoSource::GetCurrentMediaFormat(LONG* frame_width, LONG* frame_height,
                                                double* frames_per_second,
                                                PIXELFORMAT* pixel_format) {
    if (frame_width != nullptr) {
        *frame_width = ELEMENT_CAPTURE_WIDTH;
    }
    if (frame_height != nullptr) {
        *frame_height = ELEMENT_CAPTURE_HEIGHT;
    }
    // Frames come when the host has them: there is no rate of its own.
    if (frames_per_second != nullptr) {
        *frames_per_second = 0;
    }
    if (pixel_format != nullptr) {
        *pixel_format = PIXELFORMAT_RGB32;
    }
    return S_OK;
}

HRESULT DSVL_VideoSource::GetSourceDescription(char* text, unsigned int size) {
    if (size > 0) {
        std::snprintf(text, size, "frames handed in by the host, %dx%d", ELEMENT_CAPTURE_WIDTH,
                      ELEMENT_CAPTURE_HEIGHT);
    }
    return S_OK;
}

// The host is the only camera there is.
int DSVL_VideoSource::ListDevices(char* text, unsigned int size) {
    if (size > 0) {
        text[0] = '\0';
    }
    return 0;
}

HRESULT DSVL_VideoSource::EnableMemoryBuffer(unsigned int, unsigned int) {
    return S_OK;
}

HRESULT DSVL_VideoSource::Run() {
    return S_OK;
}

DWORD DSVL_VideoSource::WaitForNextSample(LONG) {
    return WAIT_OBJECT_0;
}

HRESULT DSVL_VideoSource::CheckoutMemoryBuffer(MemoryBufferHandle* handle, BYTE** buffer,
                                               unsigned int* width, unsigned int* height,
                                               PIXELFORMAT* pixel_format,
                                               REFERENCE_TIME* timestamp) {
    if (!capture_has_frame) {
        return E_FAIL;
    }
    if (handle != nullptr) {
        *handle = MemoryBufferHandle{1, 0};
    }
    if (buffer != nullptr) {
        *buffer = reinterpret_cast<BYTE*>(capture_frame);
    }
    if (width != nullptr) {
        *width = ELEMENT_CAPTURE_WIDTH;
    }
    if (height != nullptr) {
        *height = ELEMENT_CAPTURE_HEIGHT;
    }
    if (pixel_format != nullptr) {
        *pixel_format = PIXELFORMAT_RGB32;
    }
    if (timestamp != nullptr) {
        *timestamp = 0;
    }
    return S_OK;
}

HRESULT DSVL_VideoSource::CheckinMemoryBuffer(MemoryBufferHandle, bool) {
    return S_OK;
}

// The host's frames are the host's: there is nothing of the system's to
// give back.
HRESULT DSVL_VideoSource::Stop() {
    return S_OK;
}
