// Camera set-up and the two threads that hold capture buffers.
#include "camera/camera.h"

#include <objbase.h>
#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <new>

DSVL_VideoSource* camera_source = nullptr;
int32_t camera_width = 0;
int32_t camera_height = 0;
bool camera_rows_top_down = false;
MemoryBufferHandle camera_frame_handle;
BYTE* camera_frame_pixels = nullptr;

// Asks for the capture device's format dialog and 32-bit RGB pixels.
static const char CAMERA_CONFIG[] =
    "<?xml version=\"1.0\"?><dsvl_input><camera show_format_dialog=\"true\"><pixel_format>"
    "<RGB32/></pixel_format></camera></dsvl_input>";
static_assert(sizeof CAMERA_CONFIG == 126 + 1, "the configuration is 126 characters");
// The library takes the text in a modifiable buffer.
constexpr size_t CAMERA_CONFIG_BUFFER = 128;

// Buffers the library keeps for its clients, and how many clients there
// are: the main loop and the two holder threads.
constexpr unsigned int CAMERA_CLIENTS = 3;
constexpr unsigned int CAMERA_BUFFERS = 3;

// The holder threads keep a buffer for these times after each sample, so
// that the library always has buffers out on loan of different ages.
constexpr uintptr_t CAMERA_HOLD_SHORT_MS = 30;
constexpr uintptr_t CAMERA_HOLD_LONG_MS = 157;

CameraOpen camera_open() {
    char config[CAMERA_CONFIG_BUFFER];
    std::memcpy(config, CAMERA_CONFIG, sizeof CAMERA_CONFIG);

    CoInitialize(nullptr);
    camera_source = new (std::nothrow) DSVL_VideoSource();
    if (camera_source == nullptr) {
        return CAMERA_OUT_OF_MEMORY;
    }
    const HRESULT built = camera_source->BuildGraphFromXMLString(config);
    if (built == E_OUTOFMEMORY) {
        return CAMERA_OUT_OF_MEMORY;
    }
    if (built < 0) {
        return CAMERA_UNAVAILABLE;
    }

    LONG width = 0;
    LONG height = 0;
    double frames_per_second = 0;
    if (camera_source->GetCurrentMediaFormat(&width, &height, &frames_per_second, nullptr) < 0) {
        return CAMERA_UNAVAILABLE;
    }
    camera_width = width;
    camera_rows_top_down = height < 0;
    camera_height = static_cast<int32_t>(camera_rows_top_down ? -height : height);
    // The effect reads the top-left 320 x 240 of every frame; a smaller
    // format would have it read past the buffer, so it is refused here and
    // the ingestion reads no frame of it.
    if (camera_width < CAMERA_MIN_WIDTH || camera_height < CAMERA_MIN_HEIGHT) {
        std::fprintf(stderr,
                     "flarewake: the camera delivers %d x %d frames, smaller than the %d x %d "
                     "the effect needs; choose another camera or size\n",
                     static_cast<int>(camera_width), static_cast<int>(camera_height),
                     static_cast<int>(CAMERA_MIN_WIDTH), static_cast<int>(CAMERA_MIN_HEIGHT));
        return CAMERA_UNAVAILABLE;
    }

    PIXELFORMAT pixel_format;
    if (camera_source->GetCurrentMediaFormat(&width, &height, &frames_per_second, &pixel_format) <
        0) {
        return CAMERA_UNAVAILABLE;
    }
    const HRESULT enabled = camera_source->EnableMemoryBuffer(CAMERA_CLIENTS, CAMERA_BUFFERS);
    if (enabled == E_OUTOFMEMORY) {
        return CAMERA_OUT_OF_MEMORY;
    }
    if (enabled < 0) {
        return CAMERA_UNAVAILABLE;
    }
    if (camera_source->Run() < 0) {
        return CAMERA_UNAVAILABLE;
    }

    CreateThread(nullptr, 0, camera_hold_thread, reinterpret_cast<LPVOID>(CAMERA_HOLD_SHORT_MS), 0,
                 nullptr);
    CreateThread(nullptr, 0, camera_hold_thread, reinterpret_cast<LPVOID>(CAMERA_HOLD_LONG_MS), 0,
                 nullptr);
    return CAMERA_OPENED;
}

CameraRows camera_frame_rows(const BYTE* pixels) {
    const ptrdiff_t row_bytes = static_cast<ptrdiff_t>(camera_width) * sizeof(uint32_t);
    if (camera_rows_top_down) {
        return CameraRows{pixels, row_bytes};
    }
    // Stored bottom-up: the top of the picture is the last row in memory,
    // and each row below it comes before the one above.
    return CameraRows{pixels + (static_cast<ptrdiff_t>(camera_height) - 1) * row_bytes, -row_bytes};
}

void camera_close() {
    if (camera_source != nullptr) {
        camera_source->Stop();
    }
}

void camera_describe(char* text, uint32_t size) {
    if (size == 0) {
        return;
    }
    if (camera_source == nullptr || camera_source->GetSourceDescription(text, size) < 0) {
        std::snprintf(text, size, "no camera");
    }
}

DWORD WINAPI camera_hold_thread(LPVOID hold_ms) {
    const DWORD hold = static_cast<DWORD>(reinterpret_cast<uintptr_t>(hold_ms));
    for (;;) {
        if (camera_source->WaitForNextSample(-1) != WAIT_OBJECT_0) {
            continue;
        }
        MemoryBufferHandle handle;
        BYTE* pixels;
        if (camera_source->CheckoutMemoryBuffer(&handle, &pixels, nullptr, nullptr, nullptr,
                                                nullptr) < 0) {
            continue;
        }
        Sleep(hold);
        camera_source->CheckinMemoryBuffer(handle, false);
    }
}
