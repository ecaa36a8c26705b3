// The capture library's class: a camera set up from an XML configuration
// text, delivering frames of 32-bit pixels (rows stored bottom-up, or
// top-down where the format's height is negative), into
// a pool of memory buffers that several threads may check out and back in
// at the same time.
//
// Contract kept by every implementation (platform/gstreamer for a camera
// on Linux, platform/directshow on Windows, platform/fake for the tests):
// - BuildGraphFromXMLString accepts the program's configuration text
//   unchanged; a text it cannot parse, or one asking for another pixel
//   format than RGB32, gives a negative status.
// - GetCurrentMediaFormat gives the size of every frame later checked out,
//   and the order of its rows the way a DIB's biHeight does: a positive
//   height for rows stored bottom-up, a negative one for rows stored
//   top-down (where the backend hands frames over as they came, without
//   turning them).
// - A checked-out buffer holds width x height pixels, bytes blue, green,
//   red, unused, rows of width pixels with no gap, in that order; it stays
//   valid and unchanged until its check-in.  The check-out's height is the
//   number of rows.
// - All of it may be called from three threads at once.
//
// The one declaration of the platform that is the program's own on every
// system: on Windows it sits beside the system's headers, here beside ours.
#pragma once

#include <windows.h>

#include <cstdint>

typedef int64_t REFERENCE_TIME;

enum PIXELFORMAT {
    PIXELFORMAT_UNKNOWN = 0,
    PIXELFORMAT_UYVY,
    PIXELFORMAT_YUY2,
    PIXELFORMAT_RGB565,
    PIXELFORMAT_RGB555,
    PIXELFORMAT_RGB24,
    PIXELFORMAT_RGB32,
    PIXELFORMAT_INVALID,
};

// Names one checked-out buffer; opaque to the caller, who keeps it from the
// check-out to the check-in and passes it back by value.
struct MemoryBufferHandle {
    uint64_t n;
    int64_t t;
};
static_assert(sizeof(MemoryBufferHandle) == 16, "the handle is a 16-byte record");

class DSVL_VideoSource {
public:
    DSVL_VideoSource();
    ~DSVL_VideoSource();
    DSVL_VideoSource(const DSVL_VideoSource&) = delete;
    DSVL_VideoSource& operator=(const DSVL_VideoSource&) = delete;

    HRESULT BuildGraphFromXMLString(char* xml_string);
    HRESULT GetCurrentMediaFormat(LONG* frame_width, LONG* frame_height, double* frames_per_second,
                                  PIXELFORMAT* pixel_format);
    HRESULT EnableMemoryBuffer(unsigned int concurrent_clients, unsigned int buffer_count);
    HRESULT Run();
    // Blocks until a sample newer than the calling thread's last one has
    // arrived (or the time-out in milliseconds, -1 for none, has passed);
    // WAIT_OBJECT_0 (0) means the caller may go on to check a buffer out.
    DWORD WaitForNextSample(LONG timeout_ms);
    HRESULT CheckoutMemoryBuffer(MemoryBufferHandle* handle, BYTE** buffer, unsigned int* width,
                                 unsigned int* height, PIXELFORMAT* pixel_format,
                                 REFERENCE_TIME* timestamp);
    HRESULT CheckinMemoryBuffer(MemoryBufferHandle handle, bool force_release);
    // Stops capture and gives the system's capture objects back before the
    // process ends, where the system needs that (DirectShow's graph must not
    // be alive at ExitProcess).  From then on every check-out fails and a
    // wait blocks until the process ends; buffers out may still come back.
    HRESULT Stop();

    // Beside the library's own interface, for the program's start-up line:
    // the source in words, with its picture's size and rate and what it is
    // scaled to ("camera /dev/video0 (HD Webcam) 640x480 at 30 fps, scaled to
    // 320x240"), cut to size bytes with the terminating zero.  A negative
    // status before a successful BuildGraphFromXMLString or after a fault.
    HRESULT GetSourceDescription(char* text, unsigned int size);

    // Beside the library's own interface, for `flarewake --list-cameras`:
    // one line per camera the system offers (where it is, its name, its
    // modes) into text, cut to size bytes with the terminating zero.  The
    // number of cameras, or -1 when they cannot be listed (text then says
    // why).
    static int ListDevices(char* text, unsigned int size);

    // Each backend defines its own state behind this pointer.
    struct Impl;

private:
    Impl* impl;
};
