// The fake's DirectDraw: the shared object model (platform/ddraw_core)
// behind a driver that logs every call, plays the outcomes a test
// scripted, writes misuse into the record, and lays surfaces out in the
// pixel format the test set.  Surfaces have memory the program really
// writes into; nothing is shown.
#include <algorithm>
#include <deque>
#include <map>

#include "ddraw_core.h"
#include "platform/fake/fake.h"
#include "platform/fake/fake_display.h"
#include "platform/fake/fake_display_internal.h"

namespace {

using fake::detail::hex;
using fake::detail::window_name;

// Lets a test script DirectDraw and read back what the program did with it. The shared object
// model owns the objects and calls back through the driver table for logging, scripted results,
// formats, the desktop size and pitches. Test setters write one file-wide state that the driver
// functions consult, while the queries at the end read the model's own lists. A program gets in
// through the address that ddraw_entry hands out, and each object it creates there is given the
// same table.
struct DdrawState {
    DDPIXELFORMAT format = fake::rgb_format(32, 0x00FF0000, 0x0000FF00, 0x000000FF);
    std::vector<DWORD> refused_modes;
    std::vector<DWORD> refused_primaries;
    // Results still to be played, keyed by entry name; the front is the next one.
    std::map<std::string, std::deque<HRESULT>> scripts;
    int32_t pitch_padding = 0;
};

DdrawState state;

bool contains(const std::vector<DWORD>& values, DWORD value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// ---- the call log ------------------------------------------------------------------

std::string rect_text(const RECT* rect) {
    // DirectDraw takes a null rectangle to mean the whole surface.
    if (rect == nullptr) {
        return "whole";
    }
    return std::to_string(rect->left) + " " + std::to_string(rect->top) + " " +
           std::to_string(rect->right) + " " + std::to_string(rect->bottom);
}

std::string name_or_none(const DdrawLife* life) {
    return life != nullptr ? life->name : "none";
}

std::string desc_text(const DDSURFACEDESC* desc) {
    if (desc == nullptr) {
        return "none";
    }
    // Sizes and counts are written whether or not dwFlags marks them valid. In "flags 0x21, caps
    // 0x4218, 0 x 0, back buffers 2" the flags cover caps and back buffer count, not the size.
    return "flags " + hex(desc->dwFlags) + ", caps " + hex(desc->ddsCaps.dwCaps) + ", " +
           std::to_string(desc->dwWidth) + " x " + std::to_string(desc->dwHeight) +
           ", back buffers " + std::to_string(desc->dwBackBufferCount);
}

// The arguments of a call as the log writes them.
std::string arguments(const DdrawCall& call) {
    const std::string name = call.name;
    // Read before the name is examined, so call.object must be set even for calls whose text
    // leaves it out, such as CreateSurface.
    const std::string& object = call.object->name;
    if (name == "Blt") {
        return object + ", " + rect_text(call.first_rect) + ", " + name_or_none(call.other) + ", " +
               rect_text(call.second_rect) + ", " + hex(call.flags);
    }
    if (name == "Lock") {
        return object + ", " + rect_text(call.first_rect) + ", " + hex(call.flags);
    }
    if (name == "Flip" || name == "GetAttachedSurface") {
        return object + ", " + hex(call.flags);
    }
    if (name == "SetClipper") {
        return object + ", " + name_or_none(call.other);
    }
    if (name == "SetHWnd" || name == "SetCooperativeLevel") {
        return window_name(call.window) + ", " + hex(call.flags);
    }
    if (name == "CreateClipper") {
        return hex(call.flags);
    }
    if (name == "CreateSurface") {
        return desc_text(call.desc);
    }
    if (name == "SetDisplayMode") {
        return std::to_string(call.numbers[0]) + ", " + std::to_string(call.numbers[1]) + ", " +
               std::to_string(call.numbers[2]);
    }
    if (name == "RestoreDisplayMode") {
        return "";
    }
    return object;  // AddRef, Release, GetPixelFormat, Restore, Unlock
}

// record also runs the hooks set for the name, so a test's code can run before this returns to the
// model.
void log_call(const DdrawCall& call) {
    fake::detail::record(call.name, arguments(call));
}

// A scripted result for this call of the entry, or DD_OK.
HRESULT scripted(const char* call) {
    auto found = state.scripts.find(call);
    if (found == state.scripts.end() || found->second.empty()) {
        return DD_OK;
    }
    // Each call uses up one result. With {DDERR_SURFACELOST, DD_OK} scripted for Lock, the first
    // call gets the loss, the second DD_OK, and later ones the DD_OK above.
    HRESULT result = found->second.front();
    found->second.pop_front();
    return result;
}

// ---- the screen --------------------------------------------------------------------

// The format set, or a display mode's usual format at another depth.
DDPIXELFORMAT format_for_bits(DWORD bits) {
    // The test's own masks win at a matching depth: with a 5-5-5 format set, a 16-bit mode reports
    // 5-5-5 and not the 5-6-5 below.
    if (bits == state.format.dwRGBBitCount) {
        return state.format;
    }
    switch (bits) {
        case 24:
            return fake::rgb_format(24, 0x00FF0000, 0x0000FF00, 0x000000FF);
        case 16:
            return fake::rgb_format(16, 0xF800, 0x07E0, 0x001F);
        default:
            return fake::rgb_format(32, 0x00FF0000, 0x0000FF00, 0x000000FF);
    }
}

// Once a mode is set its format decides, so a later set_pixel_format does not change what this
// object's screen reports.
DDPIXELFORMAT screen_format(const DdrawObject* ddraw) {
    return ddraw != nullptr && ddraw->mode_set ? ddraw->mode_format : state.format;
}

void desktop_size(const DdrawObject*, LONG* width, LONG* height) {
    *width = fake::detail::screen_width();
    *height = fake::detail::screen_height();
}

LONG pitch(LONG width, DWORD bits) {
    // 320 pixels at 32 bits take 1280 bytes, or 1296 with a padding of 16. The lower bound of 1
    // keeps a depth below 8 bits from giving a row of no bytes.
    return width * std::max<LONG>(1, static_cast<LONG>(bits / 8)) + state.pitch_padding;
}

HRESULT check_primary(const DdrawObject*, DWORD back_buffers) {
    // The count must match exactly: refusing 2 still lets through a chain with 1 back buffer,
    // which is how a test drives a program's fallback.
    return contains(state.refused_primaries, back_buffers) ? DDERR_NOFLIPHW : DD_OK;
}

HRESULT enter_mode(DdrawObject*, DWORD, DWORD, DWORD bits, DDPIXELFORMAT* format) {
    // Depth alone is judged, so width and height are accepted as given. A refusal leaves *format
    // untouched.
    if (contains(state.refused_modes, bits)) {
        return DDERR_INVALIDMODE;
    }
    *format = format_for_bits(bits);
    return DD_OK;
}

const DdrawDriver fake_driver = {
    .log = log_call,
    .scripted = scripted,
    .misuse = fake::detail::fault,
    .reason = nullptr,
    .window_known = fake::detail::window_alive,
    .screen_format = screen_format,
    .desktop_size = desktop_size,
    .pitch = pitch,
    .fill = fake::SURFACE_FILL,
    .check_primary = check_primary,
    .offscreen_format = nullptr,
    .enter_mode = enter_mode,
    .leave_mode = nullptr,
    .blt = nullptr,
    .show_front = nullptr,
    .changed = nullptr,
    .restored = nullptr,
    .destroyed = nullptr,
    .lock_memory = nullptr,
};

HRESULT WINAPI fake_DirectDrawCreate(GUID* driver, LPDIRECTDRAW* ddraw, IUnknown* outer) {
    fake::detail::record("DirectDrawCreate", driver == nullptr ? "default driver" : "a driver");
    *ddraw = nullptr;
    // Checked ahead of the script, so a call made without the library uses up no scripted result.
    if (!fake::detail::ddraw_library_loaded()) {
        fake::detail::fault("DirectDrawCreate called with ddraw.dll not loaded");
        return DDERR_GENERIC;
    }
    HRESULT result = scripted("DirectDrawCreate");
    if (result < 0) {
        return result;
    }
    // Only the default driver without an outer object is supported. A scripted failure has already
    // returned by now and so takes precedence over bad arguments.
    if (driver != nullptr || outer != nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    *ddraw = ddraw_core_create(&fake_driver, nullptr);
    return DD_OK;
}

// The DirectDraw object made last, or none.
const DdrawObject* last_ddraw() {
    // The object may already be destroyed; cooperative_level tests for that itself.
    const std::vector<DdrawObject*>& objects = ddraw_core_objects();
    return objects.empty() ? nullptr : objects.back();
}

}  // namespace

namespace fake {

namespace detail {

FARPROC ddraw_entry() {
    // FARPROC has a different signature, so the caller must cast the address back to
    // DirectDrawCreate's type before calling it.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(fake_DirectDrawCreate));
}

void reset_ddraw() {
    state = DdrawState{};
    ddraw_core_reset();
}

}  // namespace detail

void set_pixel_format(const DDPIXELFORMAT& format) {
    state.format = format;
}

DDPIXELFORMAT rgb_format(DWORD bits, DWORD red_mask, DWORD green_mask, DWORD blue_mask) {
    // Zeroed first, so fields not set here stay 0. The masks are stored as given and not checked
    // against the depth.
    DDPIXELFORMAT format = {};
    format.dwSize = sizeof(format);
    format.dwFlags = DDPF_RGB;
    format.dwRGBBitCount = bits;
    format.dwRBitMask = red_mask;
    format.dwGBitMask = green_mask;
    format.dwBBitMask = blue_mask;
    return format;
}

DDPIXELFORMAT palette_format() {
    DDPIXELFORMAT format = {};
    format.dwSize = sizeof(format);
    format.dwFlags = DDPF_PALETTEINDEXED8;
    format.dwRGBBitCount = 8;
    return format;
}

void refuse_display_mode(DWORD bits) {
    state.refused_modes.push_back(bits);
}
void refuse_primary(DWORD back_buffers) {
    state.refused_primaries.push_back(back_buffers);
}

void script_results(const std::string& call, const std::vector<HRESULT>& results) {
    // Replaces whatever was left of an earlier script, so an empty list cancels it. The name is
    // not checked: one that no entry uses is stored and simply not played.
    state.scripts[call].assign(results.begin(), results.end());
}

void set_pitch_padding(int32_t bytes) {
    state.pitch_padding = bytes;
}

void lose_surfaces() {
    for (DdrawObject* ddraw : ddraw_core_objects()) {
        ddraw_core_lose_surfaces(ddraw);
    }
}

Surface surface(const std::string& name) {
    const std::vector<DdrawSurface*>& made = ddraw_core_surfaces();
    // Newest first, because a program that recreates its surfaces makes several of the same name.
    for (auto found = made.rbegin(); found != made.rend(); ++found) {
        const DdrawSurface& s = **found;
        if (s.life.name == name) {
            // The same rounding as pitch() uses, so a row's pixels take width times this many
            // bytes and the rest of the pitch is padding.
            int32_t bytes = std::max<int32_t>(1, static_cast<int32_t>(s.format.dwRGBBitCount / 8));
            // Filled by position: the order must follow the fields of Surface, since swapped
            // numbers would still compile.
            return {s.life.name, s.caps,   s.width, s.height, s.pitch,
                    bytes,       s.memory, s.lost,  s.locked, s.flips};
        }
    }
    return {};
}

std::vector<DirectDrawObject> ddraw_objects() {
    // Grouped by kind (DirectDraw objects, surfaces, clippers), so the list does not give the
    // order of creation across kinds.
    std::vector<DirectDrawObject> objects;
    auto add = [&objects](const DdrawLife& life) {
        objects.push_back({life.name, life.references, life.destroyed, life.released_by_owner});
    };
    for (const DdrawObject* ddraw : ddraw_core_objects()) {
        add(ddraw->life);
    }
    for (const DdrawSurface* made : ddraw_core_surfaces()) {
        add(made->life);
    }
    for (const DdrawClipper* clipper : ddraw_core_clippers()) {
        add(clipper->life);
    }
    return objects;
}

DWORD cooperative_level() {
    const DdrawObject* ddraw = last_ddraw();
    return ddraw != nullptr && !ddraw->life.destroyed ? ddraw->level : 0;
}

DisplayMode display_mode() {
    const DdrawObject* ddraw = last_ddraw();
    if (ddraw == nullptr || !ddraw->mode_set) {
        return {0, 0, 0};
    }
    return {ddraw->mode_width, ddraw->mode_height, ddraw->mode_bits};
}

}  // namespace fake
