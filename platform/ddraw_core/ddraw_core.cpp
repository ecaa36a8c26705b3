// DirectDraw's object model over a backend's driver.  Every call goes the
// same way: it is logged, a call on a destroyed object is refused, then
// comes the outcome scripted for it (if the driver scripts any), then
// DirectDraw's rule, and only then what the call does.
#include "ddraw_core.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Capabilities that the core itself adds to a primary. The program does not pass them, but sees
// them in the description that Lock fills.
constexpr DWORD DDSCAPS_FRONTBUFFER = 0x00000020;
constexpr DWORD DDSCAPS_VISIBLE = 0x00008000;

// Null until ddraw_core_create sets it. The code below reads through it unchecked, which holds
// because objects come into being only after that call.
const DdrawDriver* driver = nullptr;
// Every object ever made, in order.  The lists are never destroyed, so
// that the objects stay reachable (and keep answering) until the process
// has ended.
std::vector<DdrawObject*>& objects = *new std::vector<DdrawObject*>;
// Back buffers are listed too, and surfaces of different DirectDraw objects share the list, so a
// loop over it has to compare the ddraw pointer.
std::vector<DdrawSurface*>& surfaces = *new std::vector<DdrawSurface*>;
std::vector<DdrawClipper*>& clippers = *new std::vector<DdrawClipper*>;

// The record points at the caller's own arguments, so a driver that wants to keep them has to copy
// them before it returns. What n0 to n2 mean depends on the call: SetDisplayMode puts width,
// height and bits there.
void log(const char* name, const DdrawLife& object, const DdrawLife* other = nullptr,
         const RECT* first_rect = nullptr, const RECT* second_rect = nullptr, DWORD flags = 0,
         DWORD n0 = 0, DWORD n1 = 0, DWORD n2 = 0, HWND window = nullptr,
         const DDSURFACEDESC* desc = nullptr) {
    if (driver->log != nullptr) {
        driver->log(DdrawCall{
            name, &object, other, first_rect, second_rect, flags, {n0, n1, n2}, window, desc});
    }
}

// Records and nothing more: the caller still chooses the result that the program gets.
void misuse(const std::string& what) {
    if (driver->misuse != nullptr) {
        driver->misuse(what);
    }
}

// Hands the result back unchanged, so that one return statement can both give the reason and
// refuse the call.
HRESULT fail(HRESULT result, const char* why) {
    if (driver->reason != nullptr) {
        driver->reason(why);
    }
    return result;
}

// Reading life is valid even after destruction, because destroyed objects stay allocated until
// ddraw_core_reset.
bool alive(const DdrawLife& life, const char* call) {
    if (life.destroyed) {
        misuse(std::string(call) + " on released " + life.name);
        return false;
    }
    return true;
}

// A call on a released object is refused; then the scripted outcome, if
// any; then the rule's answer, with the misuses among them recorded.
HRESULT answer(const DdrawLife& life, const char* call, HRESULT rule) {
    // The caller has worked out the rule before this function runs, so a rule is evaluated for
    // destroyed objects too and its answer is then dropped here. A rule must therefore read state
    // and change nothing.
    if (!alive(life, call)) {
        return DDERR_INVALIDOBJECT;
    }
    if (driver->scripted != nullptr) {
        HRESULT result = driver->scripted(call);
        // A scripted success does not override the rule: a script can add a failure but cannot
        // make a forbidden call pass.
        if (FAILED(result)) {
            return result;
        }
    }
    if (rule == DDERR_SURFACEBUSY) {
        misuse(std::string(call) + " of " + life.name + " with a locked surface");
    } else if (rule == DDERR_NOTLOCKED) {
        misuse(std::string(call) + " of " + life.name + " that is not locked");
    }
    return rule;
}

// A copy of the state, filled by position: the order here has to match the fields of
// DdrawSurfaceState. The rules see the size and flags of a surface, not the surface itself.
DdrawSurfaceState rules_view(const DdrawSurface& surface) {
    return {surface.life.destroyed,   surface.locked, surface.lost,
            surface.chain_length > 0, surface.width,  surface.height};
}

// Also filled by position: whether a level was set, whether it is exclusive, and whether a primary
// already exists.
DdrawObjectState rules_view(const DdrawObject& ddraw) {
    return {ddraw.level != 0, ddraw.exclusive, ddraw.primary != nullptr};
}

void notify_changed(DdrawSurface* surface) {
    if (driver->changed != nullptr) {
        driver->changed(surface);
    }
}

HRESULT show_front(DdrawSurface* front) {
    return driver->show_front != nullptr ? driver->show_front(front) : DD_OK;
}

// The driver must supply this entry, since it is called without a null check. dwSize is written
// here, so the driver need not fill it.
DDPIXELFORMAT screen_format(const DdrawObject* ddraw) {
    DDPIXELFORMAT format = driver->screen_format(ddraw);
    format.dwSize = sizeof(DDPIXELFORMAT);
    return format;
}

// A desktop primary is the screen, whose format may change under it.
DDPIXELFORMAT format_of(const DdrawSurface& surface) {
    return surface.kind == DdrawSurfaceKind::desktop ? screen_format(surface.ddraw)
                                                     : surface.format;
}

// A clipper has two kinds of holder, and the last of either may end it. After CreateClipper
// references is 1; SetClipper makes holders 1; Release takes references to 0 and the clipper lives
// on; it goes when the surface drops it. Hence both Release and drop_clipper call this.
void maybe_destroy_clipper(DdrawClipper* clipper) {
    if (clipper->life.references <= 0 && clipper->holders == 0) {
        clipper->life.destroyed = true;
    }
}

void drop_clipper(DdrawSurface* surface) {
    if (surface->clipper != nullptr) {
        // The count has to fall before the test, or the clipper would still look held. Clearing
        // the pointer afterwards keeps a second drop from counting twice.
        --surface->clipper->holders;
        maybe_destroy_clipper(surface->clipper);
        surface->clipper = nullptr;
    }
}

// Goes with whatever it owns: its hold on a clipper and its back buffers.
void destroy_surface(DdrawSurface* surface, bool by_owner) {
    surface->life.destroyed = true;
    surface->life.released_by_owner = by_owner;
    surface->locked = false;
    drop_clipper(surface);
    for (int i = 0; i < surface->chain_length; ++i) {
        DdrawSurface* back = surface->chain[i];
        // A back buffer has no chain of its own, so the recursion ends one level down. One that
        // the program still refers to is marked as released by its owner; one with no references
        // is not.
        destroy_surface(back, back->life.references > 0);
    }
    // Clears the way for a new primary, as the rules are told whether the object has one.
    if (surface->ddraw != nullptr && surface->ddraw->primary == surface) {
        surface->ddraw->primary = nullptr;
    }
    if (driver->destroyed != nullptr) {
        driver->destroyed(surface);
    }
    // Cleared last: the primary test above needs the pointer, and the driver's destroyed callback
    // can still reach the DirectDraw object through it.
    surface->ddraw = nullptr;
}

// The references the program gives back; what is destroyed when the last
// goes depends on what kind of object it is.
bool release_reference(DdrawLife& life, ULONG* left) {
    *left = 0;
    if (life.destroyed) {
        misuse("Release of released " + life.name);
        return false;
    }
    // Zero references does not mean destroyed: a back buffer held just by its chain, or a clipper
    // held just by a surface, is alive at 0. A Release there must not take the count negative.
    if (life.references <= 0) {
        misuse("Release of " + life.name + " beyond the program's references");
        // The count given back is 0 here as well, so callers have to go by the returned bool, not
        // by the count, to decide on destruction.
        return false;
    }
    *left = static_cast<ULONG>(--life.references);
    return *left == 0;
}

ULONG add_reference(DdrawLife& life) {
    return alive(life, "AddRef") ? static_cast<ULONG>(++life.references) : 0;
}

// Does nothing outside a mode, so Release, RestoreDisplayMode and a change to a lower level can
// call it without asking first. mode_format keeps its old value; in the core it counts only while
// mode_set is true.
void leave_mode(DdrawObject* ddraw) {
    if (!ddraw->mode_set) {
        return;
    }
    ddraw->mode_set = false;
    ddraw->mode_width = 0;
    ddraw->mode_height = 0;
    ddraw->mode_bits = 0;
    if (driver->leave_mode != nullptr) {
        driver->leave_mode(ddraw);
    }
    // Surfaces with memory are lost on the way out, and the program has to Restore them before it
    // goes on using them.
    ddraw_core_lose_surfaces(ddraw);
}

// The new surface starts with one reference, the one the creating call gives to the program;
// create_primary takes it away again for back buffers.
DdrawSurface* make_surface(DdrawObject* ddraw, const std::string& name, DdrawSurfaceKind kind,
                           DWORD caps, const DDPIXELFORMAT& format, LONG width, LONG height) {
    auto* surface = new DdrawSurface();
    surface->life.name = name;
    surface->ddraw = ddraw;
    surface->kind = kind;
    surface->caps = caps;
    surface->format = format;
    surface->format.dwSize = sizeof(DDPIXELFORMAT);
    surface->width = width;
    surface->height = height;
    // A size of 0 x 0 leaves memory empty, and the rest of the core takes that as the mark of a
    // surface without pixels: it cannot be locked or blitted from, and it cannot be lost.
    if (width > 0 && height > 0) {
        surface->pitch = driver->pitch(width, format.dwRGBBitCount);
        // Both factors are widened before the multiplication, so the product is not limited to 32
        // bits. With a pitch of 1280 and a height of 480 the surface gets 614400 bytes.
        surface->memory.assign(static_cast<size_t>(surface->pitch) * static_cast<size_t>(height),
                               driver->fill);
    }
    surfaces.push_back(surface);
    return surface;
}

HRESULT create_primary(DdrawObject* ddraw, const DDSURFACEDESC& desc, LPDIRECTDRAWSURFACE* made) {
    DWORD caps = desc.ddsCaps.dwCaps;
    // Without the flip capability a back buffer count in the description is ignored.
    DWORD back_buffers = (caps & DDSCAPS_FLIP) != 0 ? desc.dwBackBufferCount : 0;
    if (driver->check_primary != nullptr) {
        if (HRESULT result = driver->check_primary(ddraw, back_buffers); FAILED(result)) {
            return result;
        }
    }
    // Inside a mode the primary takes the mode's size and format; the description's own width and
    // height are not used. Outside one, the driver gives the size and the screen its format.
    LONG width = static_cast<LONG>(ddraw->mode_width);
    LONG height = static_cast<LONG>(ddraw->mode_height);
    DDPIXELFORMAT format = ddraw->mode_format;
    DdrawSurfaceKind kind = DdrawSurfaceKind::front;
    if (!ddraw->mode_set) {
        driver->desktop_size(ddraw, &width, &height);
        format = screen_format(ddraw);
        kind = DdrawSurfaceKind::desktop;
    }
    // Traced for caps 0x218 (primary, flip, complex) and one back buffer: the front gets 0x218 |
    // 0x8000 | 0x20 = 0x8238, and the back buffer loses 0x208 and gains 0x4, which gives 0x14.
    DWORD front_caps = caps | DDSCAPS_VISIBLE | (back_buffers > 0 ? DDSCAPS_FRONTBUFFER : 0);
    DdrawSurface* primary = make_surface(ddraw, "primary", kind, front_caps, format, width, height);
    DWORD back_caps = (caps & ~(DDSCAPS_PRIMARYSURFACE | DDSCAPS_COMPLEX)) | DDSCAPS_BACKBUFFER;
    // Needs back_buffers to be at most DDRAW_MAX_BACK_BUFFERS, the size of chain. The names start
    // at back1, while chain starts at index 0.
    for (DWORD i = 1; i <= back_buffers; ++i) {
        DdrawSurface* back = make_surface(ddraw, "back" + std::to_string(i), DdrawSurfaceKind::back,
                                          back_caps, format, width, height);
        back->life.references = 0;  // held by the chain, not by the program
        back->front = primary;
        primary->chain[primary->chain_length++] = back;
    }
    // Set after the last allocation, so that running out of memory part way does not leave the
    // object with a primary that the program was not given.
    ddraw->primary = primary;
    *made = primary;
    return DD_OK;
}

// Starts from the screen's format and lets the driver replace it, or refuse the surface, after
// looking at the description.
HRESULT create_offscreen(DdrawObject* ddraw, const DDSURFACEDESC& desc, LPDIRECTDRAWSURFACE* made) {
    DDPIXELFORMAT format = screen_format(ddraw);
    if (driver->offscreen_format != nullptr) {
        if (HRESULT result = driver->offscreen_format(ddraw, desc, &format); FAILED(result)) {
            return result;
        }
    }
    *made = make_surface(ddraw, "offscreen", DdrawSurfaceKind::offscreen,
                         desc.ddsCaps.dwCaps | DDSCAPS_OFFSCREENPLAIN, format,
                         static_cast<LONG>(desc.dwWidth), static_cast<LONG>(desc.dwHeight));
    return DD_OK;
}

void restore_one(DdrawSurface* surface) {
    // Surfaces that are not lost are passed over, so a needless Restore does not make the driver
    // redo their contents.
    if (!surface->lost) {
        return;
    }
    surface->lost = false;
    surface->locked = false;
    // The driver fills the contents first and hears of the change second; the other way round it
    // would pick up the pixels from before the restore.
    if (driver->restored != nullptr) {
        driver->restored(surface);
    }
    notify_changed(surface);
}

}  // namespace

// ---- the clipper -------------------------------------------------------------------

ULONG DdrawClipper::AddRef() {
    log("AddRef", life);
    return add_reference(life);
}

ULONG DdrawClipper::Release() {
    log("Release", life);
    ULONG left;
    if (release_reference(life, &left)) {
        maybe_destroy_clipper(this);
    }
    return left;
}

HRESULT DdrawClipper::SetHWnd(DWORD flags, HWND hwnd) {
    log("SetHWnd", life, nullptr, nullptr, nullptr, flags, 0, 0, 0, hwnd);
    // The rule is plain DD_OK because the arguments are checked further down: a destroyed clipper
    // or a scripted failure is answered before a bad window is.
    HRESULT result = answer(life, "SetHWnd", DD_OK);
    if (FAILED(result)) {
        return result;
    }
    if (flags != 0 || hwnd == nullptr || !driver->window_known(hwnd)) {
        return DDERR_INVALIDPARAMS;
    }
    window = hwnd;
    return DD_OK;
}

// ---- surfaces ------------------------------------------------------------------------

ULONG DdrawSurface::AddRef() {
    log("AddRef", life);
    return add_reference(life);
}

// A back buffer is the chain's: it goes with its front.
ULONG DdrawSurface::Release() {
    log("Release", life);
    ULONG left;
    // The count of a back buffer can reach 0 and rise again with the next GetAttachedSurface, so 0
    // must not destroy it.
    if (release_reference(life, &left) && front == nullptr) {
        destroy_surface(this, false);
    }
    return left;
}

HRESULT DdrawSurface::Blt(LPRECT dest_rect, LPDIRECTDRAWSURFACE source_surface, LPRECT source_rect,
                          DWORD flags, LPDDBLTFX effects) {
    // Every surface handed out is one of the core's.
    auto* source = static_cast<DdrawSurface*>(source_surface);
    log("Blt", life, source != nullptr ? &source->life : nullptr, dest_rect, source_rect, flags);
    // The source is checked ahead of this surface, so a released source is refused, and recorded
    // under its own name, before any scripted outcome is asked for.
    if (source != nullptr && !alive(source->life, "Blt")) {
        return DDERR_INVALIDOBJECT;
    }
    DdrawSurfaceState from = source != nullptr ? rules_view(*source) : DdrawSurfaceState{};
    HRESULT result =
        answer(life, "Blt",
               ddraw_rule_blt(rules_view(*this), source != nullptr ? &from : nullptr, source_rect));
    if (FAILED(result)) {
        return result;
    }
    // From here on source is dereferenced, so the rule has to turn down a blit that has none.
    if (source->memory.empty() || effects != nullptr) {
        return fail(DDERR_UNSUPPORTED, "blits go from a surface with memory, without effects");
    }
    // A null source rectangle becomes the whole source, while a null destination is passed on as
    // it is for the driver to interpret. The pixels are the driver's business: without a blt entry
    // the call succeeds and nothing is moved.
    RECT whole{0, 0, source->width, source->height};
    return driver->blt != nullptr
               ? driver->blt(this, source, dest_rect, source_rect != nullptr ? *source_rect : whole)
               : DD_OK;
}

// The back buffers' memory moves forward by one (or the override's swaps
// with the front's), so each surface keeps its place in the chain while its
// memory changes; then the new front is shown.
HRESULT DdrawSurface::Flip(LPDIRECTDRAWSURFACE target_override, DWORD flags) {
    log("Flip", life, nullptr, nullptr, nullptr, flags);
    // Copies taken before the checks, as the rule for a flip looks at the back buffers as well as
    // at the front.
    DdrawSurfaceState backs[DDRAW_MAX_BACK_BUFFERS];
    for (int i = 0; i < chain_length; ++i) {
        backs[i] = rules_view(*chain[i]);
    }
    HRESULT result = answer(life, "Flip", ddraw_rule_flip(rules_view(*this), backs, chain_length));
    if (FAILED(result)) {
        return result;
    }
    if (target_override != nullptr) {
        auto* target = static_cast<DdrawSurface*>(target_override);
        // An override is compared by address with the chain, so a surface from elsewhere is
        // refused before any memory has moved.
        if (std::find(chain, chain + chain_length, target) == chain + chain_length) {
            return DDERR_INVALIDPARAMS;
        }
        std::swap(memory, target->memory);
        notify_changed(target);
    } else {
        // Swapping vectors exchanges their buffers without copying pixels. With A in front and B,
        // C behind, the first swap gives B and A, C; the loop then gives B and C, A. The old front
        // ends up last.
        std::swap(memory, chain[0]->memory);
        for (int i = 0; i + 1 < chain_length; ++i) {
            std::swap(chain[i]->memory, chain[i + 1]->memory);
        }
        // Runs after the last swap, so that the driver sees each back buffer with the memory it
        // ends up with.
        for (int i = 0; i < chain_length; ++i) {
            notify_changed(chain[i]);
        }
    }
    ++flips;
    notify_changed(this);
    return show_front(this);
}

HRESULT DdrawSurface::GetAttachedSurface(LPDDSCAPS caps_wanted, LPDIRECTDRAWSURFACE* surface) {
    log("GetAttachedSurface", life, nullptr, nullptr, nullptr,
        caps_wanted != nullptr ? caps_wanted->dwCaps : 0);
    // Checked before the log's answer matters, as the line below writes through surface.
    if (caps_wanted == nullptr || surface == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    *surface = nullptr;
    HRESULT result = answer(life, "GetAttachedSurface", DD_OK);
    if (FAILED(result)) {
        return result;
    }
    // Back buffers have no chain, so asking one of them for the next gives DDERR_NOTFOUND.
    // Capabilities other than the back buffer bit are not looked at.
    if (chain_length == 0 || (caps_wanted->dwCaps & DDSCAPS_BACKBUFFER) == 0) {
        return DDERR_NOTFOUND;
    }
    // The program now holds the first back buffer and owes it a Release.
    ++chain[0]->life.references;
    *surface = chain[0];
    return DD_OK;
}

HRESULT DdrawSurface::GetPixelFormat(LPDDPIXELFORMAT wanted) {
    log("GetPixelFormat", life);
    HRESULT result =
        answer(life, "GetPixelFormat", ddraw_rule_get_pixel_format(rules_view(*this), wanted));
    if (FAILED(result)) {
        return result;
    }
    *wanted = format_of(*this);
    return DD_OK;
}

// The surface's own description; only the memory address moves to the
// locked rectangle's first pixel.
HRESULT DdrawSurface::Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE) {
    log("Lock", life, nullptr, rect, nullptr, flags);
    HRESULT result = answer(life, "Lock", ddraw_rule_lock(rules_view(*this), desc));
    if (FAILED(result)) {
        return result;
    }
    // Empty memory means a desktop primary to which the driver gave no size, so there is no
    // address to hand out.
    if (memory.empty()) {
        return fail(DDERR_UNSUPPORTED,
                    "the windowed primary surface is the desktop's and cannot be locked");
    }
    RECT area = rect != nullptr ? *rect : RECT{0, 0, width, height};
    if (!ddraw_rect_inside(area, width, height)) {
        return DDERR_INVALIDPARAMS;
    }
    // Kept because the clearing wipes it. It also bounds the clearing, which stops at
    // sizeof(DDSURFACEDESC) if the caller gives a larger size.
    DWORD size = desc->dwSize;
    std::memset(desc, 0, std::min<size_t>(size, sizeof(DDSURFACEDESC)));
    desc->dwSize = size;
    desc->dwFlags =
        DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_LPSURFACE | DDSD_PIXELFORMAT;
    desc->dwWidth = static_cast<DWORD>(width);
    desc->dwHeight = static_cast<DWORD>(height);
    desc->lPitch = pitch;
    DDPIXELFORMAT shown = format_of(*this);
    // At least 1, so that a format with fewer than 8 bits, or none stated, still gives a usable
    // step.
    DWORD bytes_per_pixel = std::max<DWORD>(1, shown.dwRGBBitCount / 8);
    // The driver may lend memory of its own, which must have the same pitch, because the offset
    // below is computed from the surface's pitch in either case.
    uint8_t* base = driver->lock_memory != nullptr ? driver->lock_memory(this) : nullptr;
    if (base == nullptr) {
        base = memory.data();
    }
    // With a pitch of 1280, 16 bits a pixel and a rectangle at left 10, top 2, the address is 2 *
    // 1280 + 10 * 2 = 2580 bytes past the base.
    lock_address = base + static_cast<size_t>(area.top) * static_cast<size_t>(pitch) +
                   static_cast<size_t>(area.left) * bytes_per_pixel;
    desc->lpSurface = lock_address;
    desc->ddpfPixelFormat = shown;
    desc->ddsCaps.dwCaps = caps;
    // Set at the very end, so that a refused lock leaves the surface unlocked and owes no Unlock.
    locked = true;
    return DD_OK;
}

HRESULT DdrawSurface::Restore() {
    log("Restore", life);
    HRESULT result = answer(life, "Restore", DD_OK);
    if (FAILED(result)) {
        return result;
    }
    // A front brings its chain back with it.
    restore_one(this);
    // Called on a back buffer, this loop has nothing to do and that buffer alone is restored.
    for (int i = 0; i < chain_length; ++i) {
        restore_one(chain[i]);
    }
    return DD_OK;
}

HRESULT DdrawSurface::SetClipper(LPDIRECTDRAWCLIPPER new_clipper) {
    auto* given = static_cast<DdrawClipper*>(new_clipper);
    log("SetClipper", life, given != nullptr ? &given->life : nullptr);
    if (given != nullptr && !alive(given->life, "SetClipper")) {
        return DDERR_INVALIDOBJECT;
    }
    HRESULT result = answer(life, "SetClipper", DD_OK);
    if (FAILED(result)) {
        return result;
    }
    drop_clipper(this);
    clipper = given;
    // A null clipper is valid and just takes the old one off. The hold counted here is what keeps
    // a clipper alive once the program has released it.
    if (clipper != nullptr) {
        ++clipper->holders;
    }
    return DD_OK;
}

// The front of the full screen is what the screen shows: writing into it
// shows.
HRESULT DdrawSurface::Unlock(LPVOID surface_memory) {
    log("Unlock", life);
    // Does not go through answer, so a driver's script is not asked about Unlock.
    if (!alive(life, "Unlock")) {
        return DDERR_INVALIDOBJECT;
    }
    HRESULT result = ddraw_rule_unlock(rules_view(*this));
    if (FAILED(result)) {
        misuse("Unlock of " + life.name + " that is not locked");
        return result;
    }
    // Recorded, but the unlock still goes ahead; null is accepted without a record.
    if (surface_memory != nullptr && surface_memory != lock_address) {
        misuse("Unlock of " + life.name + " with another address than the lock's");
    }
    // The lock is over before the driver is told, so its callbacks see an unlocked surface, and a
    // failure to show the picture does not bring the lock back.
    locked = false;
    lock_address = nullptr;
    notify_changed(this);
    if (kind == DdrawSurfaceKind::front && !lost) {
        return show_front(this);
    }
    return DD_OK;
}

// ---- the DirectDraw object --------------------------------------------------------

ULONG DdrawObject::AddRef() {
    log("AddRef", life);
    return add_reference(life);
}

// Everything the object made goes with it.
ULONG DdrawObject::Release() {
    log("Release", life);
    ULONG left;
    if (!release_reference(life, &left)) {
        return left;
    }
    // Done while the object is still alive and its surfaces still point to it, as the driver's
    // leave_mode receives the object and the loss of surfaces goes by that pointer.
    leave_mode(this);
    life.destroyed = true;
    // The primary was listed before its back buffers and takes them with it, so the loop finds
    // them destroyed already and passes over them.
    for (DdrawSurface* surface : surfaces) {
        if (surface->ddraw == this && !surface->life.destroyed) {
            destroy_surface(surface, true);
        }
    }
    // Clippers go whatever their references or holders say, unlike in maybe_destroy_clipper.
    for (DdrawClipper* clipper : clippers) {
        if (clipper->ddraw == this && !clipper->life.destroyed) {
            clipper->life.destroyed = true;
            clipper->life.released_by_owner = true;
        }
    }
    level = 0;
    exclusive = false;
    window = nullptr;
    return 0;
}

HRESULT DdrawObject::CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* made, IUnknown* outer) {
    log("CreateClipper", life, nullptr, nullptr, nullptr, flags);
    if (made == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    *made = nullptr;
    HRESULT result = answer(life, "CreateClipper", ddraw_rule_create_clipper(flags, outer));
    if (FAILED(result)) {
        return result;
    }
    auto* clipper = new DdrawClipper();
    clipper->life.name = "clipper";
    // How Release of this object later finds the clippers it has to end.
    clipper->ddraw = this;
    clippers.push_back(clipper);
    *made = clipper;
    return DD_OK;
}

HRESULT DdrawObject::CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* made,
                                   IUnknown* outer) {
    log("CreateSurface", life, nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, desc);
    if (made == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    *made = nullptr;
    HRESULT result =
        answer(life, "CreateSurface", ddraw_rule_create_surface(rules_view(*this), desc, outer));
    if (FAILED(result)) {
        return result;
    }
    // A surface's memory is the one large block DirectDraw asks for; a
    // system without it answers DDERR_OUTOFMEMORY, as DirectDraw does,
    // rather than let the library's exception out through a C interface.
    try {
        // The description is dereferenced here, so the rule has to refuse a null one. The primary
        // capability alone decides between the two paths.
        if (desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) {
            return create_primary(this, *desc, made);
        }
        return create_offscreen(this, *desc, made);
    } catch (const std::bad_alloc&) {
        *made = nullptr;
        return fail(DDERR_OUTOFMEMORY, "out of memory: cannot allocate a surface");
    }
}

HRESULT DdrawObject::RestoreDisplayMode() {
    log("RestoreDisplayMode", life);
    if (!alive(life, "RestoreDisplayMode")) {
        return DDERR_INVALIDOBJECT;
    }
    // Succeeds with no mode set as well, since leave_mode then does nothing.
    leave_mode(this);
    return DD_OK;
}

HRESULT DdrawObject::SetCooperativeLevel(HWND hwnd, DWORD flags) {
    log("SetCooperativeLevel", life, nullptr, nullptr, nullptr, flags, 0, 0, 0, hwnd);
    bool known = hwnd != nullptr && driver->window_known(hwnd);
    // Recorded apart from the answer: the misuse is noted even when a scripted failure decides the
    // result. A destroyed object is left out, as answer records that case itself.
    if (hwnd != nullptr && !known && !life.destroyed) {
        misuse("SetCooperativeLevel with a window that is gone");
    }
    HRESULT result =
        answer(life, "SetCooperativeLevel", ddraw_rule_set_cooperative_level(hwnd, known, flags));
    if (FAILED(result)) {
        return result;
    }
    level = flags;
    window = hwnd;
    // Compares against the whole constant, so a level with just some of its bits falls through and
    // ends the display mode.
    if ((flags & DDRAW_FULL_SCREEN_LEVEL) == DDRAW_FULL_SCREEN_LEVEL) {
        exclusive = true;
        return DD_OK;
    }
    leave_mode(this);
    exclusive = false;
    return DD_OK;
}

// A mode that changes while one is set loses the surfaces made in the old.
HRESULT DdrawObject::SetDisplayMode(DWORD width, DWORD height, DWORD bits) {
    log("SetDisplayMode", life, nullptr, nullptr, nullptr, 0, width, height, bits);
    HRESULT result = answer(life, "SetDisplayMode",
                            ddraw_rule_set_display_mode(rules_view(*this), width, height));
    if (FAILED(result)) {
        return result;
    }
    DDPIXELFORMAT format{};
    // Comes before any field changes, so that a mode the driver refuses leaves the recorded one,
    // and the surfaces, as they were.
    if (HRESULT entered = driver->enter_mode(this, width, height, bits, &format); FAILED(entered)) {
        return entered;
    }
    // Set before the comparison, so that a dwSize left out by the driver does not pass for a new
    // format. The struct is eight DWORDs without padding, which makes memcmp valid.
    format.dwSize = sizeof(DDPIXELFORMAT);
    bool changed = width != mode_width || height != mode_height || bits != mode_bits ||
                   std::memcmp(&format, &mode_format, sizeof(format)) != 0;
    // Going from 640 x 480 to 800 x 600 loses the surfaces; setting 800 x 600 again in the same
    // format does not, and neither does the first mode after none.
    if (changed && mode_set) {
        ddraw_core_lose_surfaces(this);
    }
    mode_set = true;
    mode_width = width;
    mode_height = height;
    mode_bits = bits;
    mode_format = format;
    return DD_OK;
}

// ---- what the backends call ---------------------------------------------------------

LPDIRECTDRAW ddraw_core_create(const DdrawDriver* backend, void* driver_data) {
    // Replaces the driver for the whole process, so objects made earlier go through the new one
    // too.
    driver = backend;
    auto* ddraw = new DdrawObject();
    ddraw->life.name = "ddraw";
    ddraw->driver_data = driver_data;
    objects.push_back(ddraw);
    return ddraw;
}

const std::vector<DdrawObject*>& ddraw_core_objects() {
    return objects;
}
const std::vector<DdrawSurface*>& ddraw_core_surfaces() {
    return surfaces;
}
const std::vector<DdrawClipper*>& ddraw_core_clippers() {
    return clippers;
}

// Marks and does nothing else: the memory stays allocated, and Restore clears the mark. The driver
// is not told here.
void ddraw_core_lose_surfaces(DdrawObject* ddraw) {
    for (DdrawSurface* surface : surfaces) {
        if (surface->ddraw == ddraw && !surface->life.destroyed && !surface->memory.empty()) {
            surface->lost = true;
        }
    }
}

// Clears the fields directly instead of calling leave_mode, so the driver's leave_mode is not run
// and no surface is marked lost.
void ddraw_core_window_gone(HWND window) {
    for (DdrawObject* ddraw : objects) {
        if (ddraw->window == window) {
            ddraw->mode_set = false;
            ddraw->mode_width = 0;
            ddraw->mode_height = 0;
            ddraw->mode_bits = 0;
            ddraw->exclusive = false;
            ddraw->window = nullptr;
        }
    }
}

// Deletes whatever the reference counts say and does not call the driver's destroyed entry.
// Interface pointers from before are invalid afterwards, even for the calls that a destroyed
// object would still answer. The driver stays set.
void ddraw_core_reset() {
    for (DdrawSurface* surface : surfaces) {
        delete surface;
    }
    for (DdrawClipper* clipper : clippers) {
        delete clipper;
    }
    for (DdrawObject* ddraw : objects) {
        delete ddraw;
    }
    surfaces.clear();
    clippers.clear();
    objects.clear();
}
