// The capture class over DirectShow, for the program on Windows: the first
// video input device (or FLAREWAKE_CAMERA: a device's name or a video
// file) → Sample Grabber taking RGB32 → Null Renderer.  Every sample is
// scaled, nearest neighbour, to the 320 x 240 the effect reads, rows
// bottom-up, into the frame pool that the clients check buffers out of.
#include <DSVL.h>
#include <windows.h>

#include <dshow.h>
#include <objbase.h>
#include <ole2.h>
#include <olectl.h>
#include <qedit.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/capture/capture_config.h"
#include "platform/capture/capture_format.h"
#include "platform/capture/frame_pool.h"

// In MinGW's libstrmiids.a, but in none of its headers.
extern "C" const CLSID CLSID_SampleGrabber;
extern "C" const CLSID CLSID_NullRenderer;

namespace {

// The picture the effect reads; every frame is delivered at this size.
constexpr int32_t DELIVERED_WIDTH = 320;
constexpr int32_t DELIVERED_HEIGHT = 240;
// A user's value in a fault line is cut to this many characters.
constexpr size_t FAULT_VALUE_MAX = 200;
// How often the event thread looks at the graph's events.
constexpr long EVENT_WAIT_MS = 100;
// fault() appends this only while no camera has been opened and none was asked for by name.
constexpr char SOURCE_HINT[] =
    "choose a source with FLAREWAKE_CAMERA: a camera's name (as the system lists it) or a "
    "video file";

// A user's value in quotes, with its control characters written out, so
// that a fault stays one line.
std::string quoted(const std::string& value) {
    // The limit counts bytes of the value, not of the result: a tab is one byte read but four
    // characters written, \x09. A value of 250 bytes gives its first 200 and then three dots
    // before the closing quote. Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable.
    std::string text = "\"";
    for (size_t i = 0; i < value.size() && i < FAULT_VALUE_MAX; i++) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            text += escape;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text + (value.size() > FAULT_VALUE_MAX ? "...\"" : "\"");
}

// DirectShow's own results, whose texts are not in the system's message
// table (quartz.dll holds them): the ones a camera or a file's graph gives.
struct DirectShowText {
    DWORD code;
    const char* text;
};
constexpr DirectShowText DIRECTSHOW_TEXTS[] = {
    {0x80040200, "the media type is not valid"},
    {0x80040207, "the filters have no media type in common"},
    {0x80040209, "a pin is not connected"},
    {0x80040216, "an object or name was not found"},
    {0x80040217, "no combination of filters could be found to make the connection"},
    {0x80040218, "no combination of filters could be found to play the stream"},
    {0x80040226, "the graph is not running"},
    {0x80040227, "the operation is not valid in the graph's present state"},
    {0x8004022A, "the media type is not accepted"},
    {0x8004022F, "the file's format is not valid"},
    {0x80040240, "the file's media type is not recognised"},
    {0x80040241, "the source filter for the file could not be loaded"},
    {0x80040265, "the file's format is not supported"},
    {0x80040275, "there is no capture hardware"},
};

// Returns null for a code that is not in the table, which sends result_words on to the system's
// own texts. The cast is needed because HRESULT is signed and the table's codes have the top bit
// set.
const char* directshow_text(HRESULT result) {
    for (const DirectShowText& entry : DIRECTSHOW_TEXTS) {
        if (entry.code == static_cast<DWORD>(result)) {
            return entry.text;
        }
    }
    return nullptr;
}

// The system's text for a result code, as one line without its full stop.
std::string result_words(HRESULT result) {
    char text[512] = "";
    char code[32];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    if (const char* words = directshow_text(result)) {
        return std::string(words) + " (" + code + ")";
    }
    // Inserts are ignored because no arguments are passed for them. A length of 0 means the system
    // has no text, and the result becomes "error " and the code.
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(result), 0, text, sizeof text, nullptr);
    // System messages end in a full stop and a line break. "Access is denied." with its line break
    // becomes "Access is denied (0x80070005)", which can stand inside a longer fault line.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == '.' || text[length - 1] == ' ')) {
        --length;
    }
    text[length < sizeof text ? length : sizeof text - 1] = '\0';
    return length > 0 ? std::string(text) + " (" + code + ")" : std::string("error ") + code;
}

// Converts to UTF-8. The length of -1 makes the call convert the terminator too, so text is a
// complete string on success. A name that does not fit the 512 bytes makes the call fail and comes
// back empty, not cut.
std::string narrow(const wchar_t* wide) {
    char text[512];
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return length > 0 ? std::string(text) : std::string();
}

// Takes the pointer by reference and clears it, so a second call on the same pointer does nothing.
// That lets release_graph run for Stop and again for the destructor.
template <typename T>
void release(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// Frees what the structure owns, not the structure itself, which its caller keeps on the stack.
// The cleared fields make a repeated call harmless.
void free_media_type(AM_MEDIA_TYPE& type) {
    if (type.cbFormat != 0) {
        CoTaskMemFree(type.pbFormat);
        type.cbFormat = 0;
        type.pbFormat = nullptr;
    }
    release(type.pUnk);
}

// The video input devices, one after another; the callback's true stops.
template <typename Visit>
HRESULT for_each_device(Visit visit) {
    ICreateDevEnum* devices = nullptr;
    HRESULT r = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_ICreateDevEnum, reinterpret_cast<void**>(&devices));
    if (FAILED(r)) {
        return r;
    }
    IEnumMoniker* monikers = nullptr;
    r = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
    devices->Release();
    // S_FALSE: the category is empty.
    if (r != S_OK) {
        return FAILED(r) ? r : S_OK;
    }
    IMoniker* moniker = nullptr;
    bool done = false;
    // done is tested before Next, so no further moniker is fetched, and none left unreleased, once
    // the visitor has stopped the loop.
    while (!done && monikers->Next(1, &moniker, nullptr) == S_OK) {
        std::string name;
        IPropertyBag* bag = nullptr;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                             reinterpret_cast<void**>(&bag)))) {
            VARIANT value;
            // Read takes the variant's type as the type wanted, so it must start out empty.
            // VariantClear below frees the string, which narrow has copied by then.
            VariantInit(&value);
            if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR) {
                name = narrow(value.bstrVal);
            }
            VariantClear(&value);
            bag->Release();
        }
        done = visit(moniker, name);
        moniker->Release();
    }
    monikers->Release();
    return S_OK;
}

// The pin returned carries a reference that the caller must release. Null means that the filter
// has no pin in this direction or that its pins could not be listed.
IPin* first_pin(IBaseFilter* filter, PIN_DIRECTION direction) {
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins))) {
        return nullptr;
    }
    IPin* pin = nullptr;
    IPin* found = nullptr;
    while (found == nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION its;
        if (SUCCEEDED(pin->QueryDirection(&its)) && its == direction) {
            found = pin;
        } else {
            pin->Release();
        }
    }
    pins->Release();
    return found;
}

}  // namespace

struct DSVL_VideoSource::Impl : ISampleGrabberCB {
    // Once set, this refuses a further BuildGraphFromXMLString, also after a build that failed
    // halfway; release_graph clears it.
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IMediaEventEx* events = nullptr;
    // May stay null, as the graph need not offer seeking; watch_events checks it before rewinding
    // a file.
    IMediaSeeking* seeking = nullptr;
    IBaseFilter* source = nullptr;
    IBaseFilter* grabber_filter = nullptr;
    ISampleGrabber* grabber = nullptr;
    IBaseFilter* renderer = nullptr;
    // The system's thread, which says when it cannot be had instead of
    // throwing.
    HANDLE event_thread = nullptr;
    // Set by release_graph and read by the event thread without the mutex, hence atomic.
    std::atomic<bool> event_stop{false};

    FramePool pool;
    // Guards built and faulted, which the clients' calls and the event thread share. It is not
    // recursive, so fault() must not be called while it is held.
    std::mutex mutex;
    // Set as the last step of a successful build. The source's fields below are complete by then,
    // and the describing calls check this flag before they rely on them.
    bool built = false;
    bool faulted = false;
    bool is_file = false;
    // Names the source in messages, and its exact form matters: fault() compares it with "the
    // first camera", open_source tests it for being empty, and connect cuts the leading "file "
    // off.
    std::string source_words;
    // The source's own picture, as the grabber takes it.
    int32_t source_width = 0;
    int32_t source_height = 0;
    bool source_top_down = false;
    // Zero when the source does not state a rate.
    double frames_per_second = 0;

    // Deleted as the capture class's state, never through the interface.
    virtual ~Impl() = default;
    void fault(const std::string& what, bool about_source = true);
    bool open_source(std::string* error);
    bool connect(bool show_format_dialog, std::string* error);
    void watch_events();
    void release_graph();

    // ISampleGrabberCB, called on DirectShow's streaming thread.  The object
    // lives as long as the capture class; its count is not what frees it.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_ISampleGrabberCB) {
            *object = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SampleCB(double time, IMediaSample* sample) override;
    // Not reached through the grabber, since connect registers the callback with method 0, which
    // selects SampleCB.
    STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }
};

// Only the first fault is reported; later ones, often consequences of the first, return at once.
// The flag is set under the mutex, so two threads failing together print one line. Printing and
// failing the pool happen after the lock is dropped.
void DSVL_VideoSource::Impl::fault(const std::string& what, bool about_source) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (faulted) {
            return;
        }
        faulted = true;
    }
    std::string line = "flarewake: camera: " + what;
    // open_source replaces "the first camera" as soon as a device has been bound, so the hint
    // appears when none could be, for example when no camera is found.
    if (about_source && !is_file && source_words == "the first camera") {
        line += std::string("; ") + SOURCE_HINT;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    pool.fail();
}

// FLAREWAKE_CAMERA: unset or empty for the first video input device; an
// existing file; otherwise the name of a device as the system lists it.
bool DSVL_VideoSource::Impl::open_source(std::string* error) {
    const char* env = std::getenv("FLAREWAKE_CAMERA");
    const std::string value = env != nullptr ? env : "";
    HRESULT r;
    // A value of blanks, tabs and line feeds alone counts as unset.
    if (value.find_first_not_of(" \t\n") == std::string::npos) {
        source_words = "the first camera";
        // A camera that cannot be bound returns false, and the search goes on to the next one. The
        // first camera is thus the first that can be opened, not simply the first listed.
        r = for_each_device([this](IMoniker* moniker, const std::string& name) {
            if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                             reinterpret_cast<void**>(&source)))) {
                return false;
            }
            source_words = "camera " + quoted(name);
            return true;
        });
        if (FAILED(r)) {
            *error = "the cameras cannot be listed: " + result_words(r);
            return false;
        }
        // Reached with a successful result both when the list is empty and when no listed camera
        // could be bound.
        if (source == nullptr) {
            *error = "no camera found";
            return false;
        }
        r = graph->AddFilter(source, L"Camera");
        if (FAILED(r)) {
            *error = source_words + " cannot be opened as a camera: " + result_words(r);
            return false;
        }
        return true;
    }
    // The file test comes before the search by name, so a file called the same as a camera wins. A
    // directory is not taken as a file and falls through to the device names.
    const DWORD attributes = GetFileAttributesA(value.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        is_file = true;
        source_words = "file " + quoted(value);
        wchar_t path[MAX_PATH];
        // The terminator is converted as well, so the path must fit MAX_PATH characters including
        // it; the call returns 0 when it does not.
        if (MultiByteToWideChar(CP_UTF8, 0, value.c_str(), -1, path, MAX_PATH) == 0) {
            *error = "FLAREWAKE_CAMERA=" + quoted(value) + " is a path too long to open";
            return false;
        }
        // This both creates the source filter and adds it to the graph, so the file branch needs
        // no AddFilter as the camera branches do.
        r = graph->AddSourceFilter(path, L"File", &source);
        if (FAILED(r)) {
            *error = quoted(value) + " is not a video file that can be read: " + result_words(r);
            return false;
        }
        return true;
    }
    r = for_each_device([&](IMoniker* moniker, const std::string& name) {
        // The name must match exactly, letter case included. If two cameras share a name, the
        // first listed is taken.
        if (name != value) {
            return false;
        }
        // Set before the bind, so that below a filled source_words with a null source means the
        // camera exists but could not be opened, and an empty one that the name was not found.
        source_words = "camera " + quoted(name);
        r = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&source));
        return true;
    });
    if (source == nullptr) {
        *error = source_words.empty()
                     ? "FLAREWAKE_CAMERA=" + quoted(value) + ": no such camera or file"
                     : quoted(value) + " cannot be opened as a camera: " + result_words(r);
        return false;
    }
    r = graph->AddFilter(source, L"Camera");
    if (FAILED(r)) {
        *error = quoted(value) + " cannot be opened as a camera: " + result_words(r);
        return false;
    }
    return true;
}

// Source → Sample Grabber (RGB32) → Null Renderer; for a file the graph
// puts the splitter and decoder in between.  A camera shows its driver's
// format dialog first when asked, while its pin is still free to change.
bool DSVL_VideoSource::Impl::connect(bool show_format_dialog, std::string* error) {
    // Each step runs only if the one before it succeeded, so r holds the first failure and one
    // message serves all three. Whatever was created stays in the members for release_graph to
    // free.
    HRESULT r = CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IBaseFilter, reinterpret_cast<void**>(&grabber_filter));
    if (SUCCEEDED(r)) {
        r = grabber_filter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber));
    }
    if (SUCCEEDED(r)) {
        r = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(&renderer));
    }
    if (FAILED(r)) {
        *error = "DirectShow's sample grabber is not installed: " + result_words(r);
        return false;
    }
    // The type must be set before the pins are connected, because it limits what the grabber
    // accepts. FORMAT_VideoInfo is asked for so that the connected type carries the
    // VIDEOINFOHEADER read below.
    AM_MEDIA_TYPE wanted = {};
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = MEDIASUBTYPE_RGB32;
    wanted.formattype = FORMAT_VideoInfo;
    grabber->SetMediaType(&wanted);
    // No copy of the samples is kept in the grabber, as SampleCB reads each one directly; with
    // one-shot off the graph does not stop after the first.
    grabber->SetBufferSamples(FALSE);
    grabber->SetOneShot(FALSE);
    // Method 0 selects SampleCB. The grabber's reference does not keep this object alive, so
    // release_graph must take the callback back before the object is deleted.
    grabber->SetCallback(this, 0);
    // Both filters must be in the graph before their pins can be connected.
    graph->AddFilter(grabber_filter, L"Sample Grabber");
    graph->AddFilter(renderer, L"Null Renderer");

    IPin* out = first_pin(source, PINDIR_OUTPUT);
    IPin* in = first_pin(grabber_filter, PINDIR_INPUT);
    // Either pin may be the missing one; release() skips a null, so both can be passed to it.
    if (out == nullptr || in == nullptr) {
        release(out);
        release(in);
        *error = source_words + " has no picture to give";
        return false;
    }
    if (show_format_dialog && !is_file) {
        ISpecifyPropertyPages* pages = nullptr;
        if (SUCCEEDED(
                out->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)))) {
            CAUUID ids = {};
            if (SUCCEEDED(pages->GetPages(&ids)) && ids.cElems > 0) {
                IUnknown* object = out;
                // The dialog is modal: the call returns when the user closes it, and the
                // connection below then uses the format chosen.
                OleCreatePropertyFrame(nullptr, 0, 0, L"Flarewake camera", 1, &object, ids.cElems,
                                       ids.pElems, 0, 0, nullptr);
            }
            // GetPages allocates the array and leaves freeing it to the caller. ids starts zeroed,
            // so after a failed call this frees a null pointer, which does nothing.
            CoTaskMemFree(ids.pElems);
            pages->Release();
        }
    }
    // Connect may insert further filters, such as a decoder or a colour converter, to reach RGB32.
    // This is why a source with another native format can still be used.
    r = graph->Connect(out, in);
    out->Release();
    in->Release();
    if (FAILED(r)) {
        // The file's words are "file" and its quoted path: quoted once.
        *error = (is_file ? source_words.substr(5) + " is not a video file that can be read"
                          : source_words + " gives no picture that can be turned into RGB32") +
                 ": " + result_words(r);
        return false;
    }
    out = first_pin(grabber_filter, PINDIR_OUTPUT);
    in = first_pin(renderer, PINDIR_INPUT);
    // E_FAIL stands in for a missing pin, so that both failures take the same path below.
    r = out != nullptr && in != nullptr ? graph->Connect(out, in) : E_FAIL;
    release(out);
    release(in);
    if (FAILED(r)) {
        *error = "the sample grabber cannot be connected: " + result_words(r);
        return false;
    }

    // Zeroed because free_media_type also runs when the call below fails, and it must then find
    // nothing to free.
    AM_MEDIA_TYPE got = {};
    r = grabber->GetConnectedMediaType(&got);
    // The format block is checked for its kind and its size before it is read as a
    // VIDEOINFOHEADER.
    if (FAILED(r) || got.formattype != FORMAT_VideoInfo || got.cbFormat < sizeof(VIDEOINFOHEADER)) {
        free_media_type(got);
        *error = source_words + " gives a picture of no known size";
        return false;
    }
    // Points into the block that got owns, so everything needed is copied out before
    // free_media_type.
    const VIDEOINFOHEADER* info = reinterpret_cast<const VIDEOINFOHEADER*>(got.pbFormat);
    source_width = info->bmiHeader.biWidth;
    // A positive height is a picture stored bottom-up, as DIBs are.
    source_top_down = info->bmiHeader.biHeight < 0;
    // The height is stored without its sign, the direction going into source_top_down: a biHeight
    // of -480 gives 480 rows, top-down.
    source_height = source_top_down ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
    // AvgTimePerFrame counts units of 100 nanoseconds: 400000 gives 1e7 / 400000 = 25 frames per
    // second. Zero means no rate is stated and must not be divided by.
    frames_per_second = info->AvgTimePerFrame > 0 ? 1e7 / info->AvgTimePerFrame : 0;
    free_media_type(got);
    if (source_width <= 0 || source_height <= 0) {
        *error = source_words + " gives an empty picture";
        return false;
    }
    // The results are judged by the pointers: control and events are required, seeking may be
    // absent.
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
    graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    if (control == nullptr || events == nullptr) {
        *error = "the capture graph cannot be run";
        return false;
    }
    return true;
}

// Runs once for each sample and returns S_OK even when it drops one, so a single bad or unwanted
// sample does not disturb the stream.
STDMETHODIMP DSVL_VideoSource::Impl::SampleCB(double time, IMediaSample* sample) {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) {
        return S_OK;
    }
    // RGB32 takes four bytes a pixel, so rows are already multiples of four bytes and have no
    // padding between them.
    const size_t row_bytes = static_cast<size_t>(source_width) * 4;
    // A sample shorter than a full picture is dropped before a pool buffer is taken, since the
    // loops below read every row position without further checks.
    if (static_cast<size_t>(sample->GetActualDataLength()) < row_bytes * source_height) {
        return S_OK;
    }
    uint8_t* frame = pool.begin_write();
    // Without a buffer to write into the frame is skipped, so the streaming thread does not wait
    // here for the clients.
    if (frame == nullptr) {
        return S_OK;
    }
    // Row y counts from the bottom of the picture in both; a top-down
    // source has that row at the mirrored index.
    uint32_t* out = reinterpret_cast<uint32_t*>(frame);
    for (int32_t y = 0; y < DELIVERED_HEIGHT; y++) {
        // With 480 source rows, y = 239 reads row 239 * 480 / 240 = 478; a top-down source has it
        // at 480 - 1 - 478 = 1. As y stays below 240 the result stays below source_height. The
        // product is taken in 64 bits so that a large source cannot overflow it.
        int32_t from =
            static_cast<int32_t>(static_cast<int64_t>(y) * source_height / DELIVERED_HEIGHT);
        if (source_top_down) {
            from = source_height - 1 - from;
        }
        const uint32_t* in = reinterpret_cast<const uint32_t*>(data + row_bytes * from);
        for (int32_t x = 0; x < DELIVERED_WIDTH; x++) {
            // The same rule across the row: with 640 source columns, x = 319 reads column 638. A
            // source narrower than 320 has columns repeated.
            out[x] = in[static_cast<int64_t>(x) * source_width / DELIVERED_WIDTH];
        }
        out += DELIVERED_WIDTH;
    }
    // The grabber gives the time in seconds, while REFERENCE_TIME counts 100 nanoseconds: 0.5 s
    // becomes 5000000.
    pool.end_write(static_cast<REFERENCE_TIME>(time * 1e7));
    return S_OK;
}

// The graph's events, away from the clients: a file played to its end
// starts again from its beginning; an error or a lost device is a fault.
void DSVL_VideoSource::Impl::watch_events() {
    // COM is initialised per thread, so this one needs its own call, paired with CoUninitialize at
    // the end.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    while (!event_stop.load()) {
        long code = 0;
        LONG_PTR first = 0;
        LONG_PTR second = 0;
        // Waits at most EVENT_WAIT_MS and fails when nothing came, so event_stop is looked at
        // about ten times a second and release_graph does not wait long for the thread.
        if (events->GetEvent(&code, &first, &second, EVENT_WAIT_MS) != S_OK) {
            continue;
        }
        // The parameters may own resources and are freed for every event. The first one is still
        // usable for an abort event below, because there it is a result code and not a pointer.
        events->FreeEventParams(code, first, second);
        if (code == EC_COMPLETE) {
            if (is_file && seeking != nullptr) {
                // Moves the start to 0 and leaves the stop position as it is, then runs the graph
                // again. A file whose graph cannot seek ends in the fault below, like a camera
                // that stops.
                LONGLONG start = 0;
                seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                      AM_SEEKING_NoPositioning);
                control->Run();
            } else {
                fault("the source ended", false);
            }
        } else if (code == EC_DEVICE_LOST) {
            fault(source_words + " was unplugged", false);
        } else if (code == EC_ERRORABORT || code == EC_ERRORABORTEX) {
            fault(source_words +
                      " failed while running: " + result_words(static_cast<HRESULT>(first)),
                  false);
        }
    }
    CoUninitialize();
}

// Stops the graph and gives every DirectShow object back.  The pool stays:
// clients may still check buffers in, and wait for frames that no longer
// come.
void DSVL_VideoSource::Impl::release_graph() {
    pool.fail();
    // The thread uses events, seeking and control, so it must have ended before any of them is
    // released.
    if (event_thread != nullptr) {
        event_stop = true;
        WaitForSingleObject(event_thread, INFINITE);
        CloseHandle(event_thread);
        event_thread = nullptr;
    }
    // The graph is stopped before the callback is removed and the filters released, so no samples
    // are still streaming through them.
    if (control != nullptr) {
        control->Stop();
    }
    if (grabber != nullptr) {
        grabber->SetCallback(nullptr, 0);
    }
    release(seeking);
    release(events);
    release(control);
    release(grabber);
    release(renderer);
    release(grabber_filter);
    release(source);
    release(graph);
}

// Every frame is scaled to the size the effect reads, whatever the
// source's own; the rate is the source's.
static CaptureFormat delivered_format(const DSVL_VideoSource::Impl* impl) {
    return CaptureFormat{DELIVERED_WIDTH, DELIVERED_HEIGHT, impl->frames_per_second};
}

DSVL_VideoSource::DSVL_VideoSource() : impl(new Impl) {}

DSVL_VideoSource::~DSVL_VideoSource() {
    // Ends the event thread and detaches the callback, both of which use impl, before it is
    // deleted.
    impl->release_graph();
    delete impl;
}

HRESULT DSVL_VideoSource::BuildGraphFromXMLString(char* xml_string) {
    Impl* d = impl;
    // A refused repeat reports no fault of its own: the graph already built stays usable, and an
    // earlier fault has already been printed.
    if (xml_string == nullptr || d->graph != nullptr || d->faulted) {
        return E_FAIL;
    }
    CaptureConfig config;
    std::string error;
    if (!capture_config_parse(xml_string, std::strlen(xml_string), &config, &error)) {
        d->fault("the capture configuration is not valid: " + error, false);
        return E_FAIL;
    }
    if (config.pixel_format != PIXELFORMAT_RGB32) {
        d->fault(
            "the capture configuration asks for other pixels than RGB32, the only ones "
            "delivered",
            false);
        return E_FAIL;
    }
    HRESULT r = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IGraphBuilder, reinterpret_cast<void**>(&d->graph));
    if (FAILED(r)) {
        d->fault("DirectShow cannot start: " + result_words(r), false);
        return E_FAIL;
    }
    // connect runs only if open_source succeeded, as it needs source. On failure the objects made
    // so far stay in place until Stop or the destructor.
    if (!d->open_source(&error) || !d->connect(config.show_format_dialog, &error)) {
        d->fault(error.empty() ? d->source_words + " cannot be opened" : error);
        return E_FAIL;
    }
    // Taken only now, since fault() above locks the same mutex. Setting built under it lets the
    // calls that check the flag see the finished source fields.
    std::lock_guard<std::mutex> lock(d->mutex);
    d->built = true;
    return S_OK;
}

// Gives one line such as: camera "Name" 640x480 at 30 fps, scaled to 320x240. The rate is left out
// when unknown, and the scaling when the source already has the delivered size.
HRESULT DSVL_VideoSource::GetSourceDescription(char* text, unsigned int size) {
    std::lock_guard<std::mutex> lock(impl->mutex);
    if (!impl->built || impl->faulted) {
        return E_FAIL;
    }
    char rate[32] = "";
    if (impl->frames_per_second > 0) {
        std::snprintf(rate, sizeof rate, " at %g fps", impl->frames_per_second);
    }
    char scaled[32] = "";
    if (impl->source_width != DELIVERED_WIDTH || impl->source_height != DELIVERED_HEIGHT) {
        std::snprintf(scaled, sizeof scaled, ", scaled to %dx%d", static_cast<int>(DELIVERED_WIDTH),
                      static_cast<int>(DELIVERED_HEIGHT));
    }
    // A text longer than size is cut but still terminated, and S_OK is returned all the same. With
    // size 0 nothing is written, so text may then be null.
    if (size > 0) {
        std::snprintf(text, size, "%s %dx%d%s%s", impl->source_words.c_str(),
                      static_cast<int>(impl->source_width), static_cast<int>(impl->source_height),
                      rate, scaled);
    }
    return S_OK;
}

HRESULT DSVL_VideoSource::GetCurrentMediaFormat(LONG* frame_width, LONG* frame_height,
                                                double* frames_per_second,
                                                PIXELFORMAT* pixel_format) {
    std::lock_guard<std::mutex> lock(impl->mutex);
    return capture_media_format(impl->built && !impl->faulted, delivered_format(impl), frame_width,
                                frame_height, frames_per_second, pixel_format);
}

HRESULT DSVL_VideoSource::EnableMemoryBuffer(unsigned int concurrent_clients,
                                             unsigned int buffer_count) {
    // The state is copied under the lock and the pool is set up after the lock is dropped.
    bool ready;
    CaptureFormat format;
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        ready = impl->built && !impl->faulted;
        format = delivered_format(impl);
    }
    return capture_enable_pool(ready, impl->pool, format, concurrent_clients, buffer_count);
}

// The event thread's start, in the system's calling convention.
static DWORD WINAPI event_thread_main(LPVOID impl) {
    static_cast<DSVL_VideoSource::Impl*>(impl)->watch_events();
    return 0;
}

// Needs a finished build and an enabled pool, so EnableMemoryBuffer comes between
// BuildGraphFromXMLString and this call. A repeated call finds the event thread and returns S_OK
// without starting anything.
HRESULT DSVL_VideoSource::Run() {
    Impl* d = impl;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->built || d->faulted || !d->pool.enabled()) {
            return E_FAIL;
        }
        if (d->event_thread != nullptr) {
            return S_OK;
        }
    }
    // The thread is started before the graph, so if it cannot be had the graph is not left running
    // with nobody reading its events.
    d->event_thread = CreateThread(nullptr, 0, event_thread_main, d, 0, nullptr);
    if (d->event_thread == nullptr) {
        return E_OUTOFMEMORY;
    }
    const HRESULT r = d->control->Run();
    // The event thread keeps running after this failure; release_graph ends it.
    if (FAILED(r)) {
        d->fault(d->source_words + " did not start: " + result_words(r), false);
        return E_FAIL;
    }
    return S_OK;
}

// Takes the graph apart instead of pausing it: every DirectShow object is released.
HRESULT DSVL_VideoSource::Stop() {
    impl->release_graph();
    return S_OK;
}

DWORD DSVL_VideoSource::WaitForNextSample(LONG timeout_ms) {
    return impl->pool.wait(timeout_ms);
}

HRESULT DSVL_VideoSource::CheckoutMemoryBuffer(MemoryBufferHandle* handle, BYTE** buffer,
                                               unsigned int* width, unsigned int* height,
                                               PIXELFORMAT* pixel_format,
                                               REFERENCE_TIME* timestamp) {
    const HRESULT r = impl->pool.checkout(handle, buffer, timestamp);
    // On failure the pool's own result is passed on, and width, height and pixel_format are left
    // untouched.
    if (r < 0) {
        return r;
    }
    // Every frame is delivered at the one size the effect reads.
    capture_checkout_format({DELIVERED_WIDTH, DELIVERED_HEIGHT, 0}, width, height, pixel_format);
    return S_OK;
}

HRESULT DSVL_VideoSource::CheckinMemoryBuffer(MemoryBufferHandle handle, bool) {
    return impl->pool.checkin(handle);
}

// Returns the number of cameras, or -1 with the reason in text when they cannot be listed. It uses
// none of the object's graph, so it works before a build.
int DSVL_VideoSource::ListDevices(char* text, unsigned int size) {
    std::string lines;
    int count = 0;
    const HRESULT r = for_each_device([&](IMoniker*, const std::string& name) {
        lines += name + "\n";
        count++;
        // Returning false keeps the enumeration going to the last device.
        return false;
    });
    if (FAILED(r)) {
        lines = "the cameras cannot be listed: " + result_words(r);
        count = -1;
    }
    // A list too long for text is cut, but the count returned still covers every camera.
    if (size > 0) {
        std::snprintf(text, size, "%s", lines.c_str());
    }
    return count;
}
