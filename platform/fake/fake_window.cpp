// The fake's windows, messages, system menu, cursor, screen, run-time
// library loading and screen-saver switch.  Main thread only, like the
// display that calls them.
#include <strings.h>
#include <algorithm>

#include "platform/fake/fake.h"
#include "platform/fake/fake_display.h"
#include "platform/fake/fake_display_internal.h"
#include "window_core.h"

namespace {

// The caption and the sizing border: what makes a window framed.
constexpr DWORD FRAMED_STYLES = 0x00C00000u | 0x00040000u;
// Added by AdjustWindowRect when the caller says the window has a menu.
constexpr LONG MENU_BAR_HEIGHT = 20;
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;

// Handles are small numbers in disguise: window n is 0x1000 + n, its menu
// 0x2000 + n.  The program only passes them back.
constexpr uintptr_t WINDOW_HANDLE_BASE = 0x1000;
constexpr uintptr_t MENU_HANDLE_BASE = 0x2000;
const HCURSOR ARROW_CURSOR = reinterpret_cast<HCURSOR>(uintptr_t{0x3001});
// Each successful load returns this same handle, so libraries_loaded is what tells whether it is
// still valid.
const HMODULE DDRAW_MODULE = reinterpret_cast<HMODULE>(uintptr_t{0x4001});

// Copied into each new window, and again when GetSystemMenu reverts, so items appended to one
// window's menu do not show up in another's.
const std::vector<fake::MenuItem> SYSTEM_MENU_ITEMS = {
    {0, 0xF120, "Restore"},  {0, 0xF010, "Move"}, {0, 0xF000, "Size"},  {0, 0xF020, "Minimize"},
    {0, 0xF030, "Maximize"}, {0x0800, 0, ""},     {0, 0xF060, "Close"},
};

struct WindowState {
    int32_t screen_width = 1024;
    int32_t screen_height = 768;
    RECT frame = {4, 23, 4, 4};
    // While this is not 0, CreateWindowExA fails with it as the last error.
    DWORD window_creation_error = 0;
    // A window's place here is its number, so entries are marked destroyed and not removed;
    // removing one would shift the handles after it.
    std::vector<fake::Window> windows;
    HCURSOR cursor = nullptr;
    bool library_missing = false;
    bool entry_missing = false;
    // Loads minus frees; DirectDrawCreate and GetProcAddress both depend on it being above 0.
    int32_t libraries_loaded = 0;
    bool saver_active = true;
};

WindowState state;

fake::Window* find_window(HWND handle) {
    // Handle 0x1003 gives number 3 and so windows[2]. A handle below the base wraps to a huge
    // unsigned number and fails the range test. The pointer returned is good only until another
    // window is created, since the vector may then move its elements.
    uintptr_t number = reinterpret_cast<uintptr_t>(handle) - WINDOW_HANDLE_BASE;
    if (handle == nullptr || number == 0 || number > state.windows.size()) {
        return nullptr;
    }
    return &state.windows[number - 1];
}

// A live window, or a fault naming the call that was given something else.
fake::Window* live_window(HWND handle, const char* call) {
    fake::Window* window = find_window(handle);
    if (window == nullptr || window->destroyed) {
        fake::detail::fault(std::string(call) + " on " + fake::detail::window_name(handle) +
                            (window == nullptr ? ", not a window" : ", destroyed"));
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return window;
}

bool framed(const fake::Window& window) {
    // One of these bits is enough; a plain popup has none and so gets no frame.
    return (window.style & FRAMED_STYLES) != 0;
}

RECT frame_of(const fake::Window& window) {
    return framed(window) ? state.frame : RECT{0, 0, 0, 0};
}

std::string rect_text(LONG left, LONG top, LONG right, LONG bottom) {
    return std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) + " " +
           std::to_string(bottom);
}

std::string message_text(HWND window, UINT message, WPARAM wParam) {
    // lParam is left out of the log: a close message without parameters reads "window1, 0x10, 0".
    return fake::detail::window_name(window) + ", " + fake::detail::hex(message) + ", " +
           std::to_string(wParam);
}

}  // namespace

namespace fake {

namespace detail {

std::string window_name(HWND window) {
    if (window == nullptr) {
        return "none";
    }
    // A destroyed window still has its number, so it keeps its name in logs and faults; only
    // handles outside the list are written in hex.
    if (find_window(window) == nullptr) {
        return "handle " + hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)));
    }
    return "window" + std::to_string(reinterpret_cast<uintptr_t>(window) - WINDOW_HANDLE_BASE);
}

bool window_alive(HWND window) {
    const Window* found = find_window(window);
    return found != nullptr && !found->destroyed;
}

bool ddraw_library_loaded() {
    return state.libraries_loaded > 0;
}
int32_t screen_width() {
    return state.screen_width;
}
int32_t screen_height() {
    return state.screen_height;
}

}  // namespace detail

void reset_display() {
    // Numbering starts again at window1, so a handle kept from before the reset may come to name a
    // new window.
    state = WindowState{};
    window_core_reset();
    detail::reset_record();
    detail::reset_ddraw();
}

void set_screen_size(int32_t width, int32_t height) {
    state.screen_width = width;
    state.screen_height = height;
}

void set_window_frame(const RECT& frame) {
    state.frame = frame;
}
void fail_window_creation(DWORD error) {
    // Stays in force for later calls too; 0 lets creation succeed again.
    state.window_creation_error = error;
}
void cover_window(HWND handle, bool covered) {
    if (Window* window = live_window(handle, "cover_window")) {
        window->covered = covered;
    }
}
std::vector<WindowClass> window_classes() {
    std::vector<WindowClass> listed;
    for (const WindowCoreClass& entry : window_core_classes()) {
        // The class list belongs to the window core, so this copies out each registration,
        // reducing the menu name to whether there was one.
        const WNDCLASSA& given = entry.registration;
        listed.push_back(WindowClass{entry.name, given.style, given.lpfnWndProc, given.cbClsExtra,
                                     given.cbWndExtra, given.hInstance, given.hIcon, given.hCursor,
                                     given.hbrBackground, given.lpszMenuName != nullptr});
    }
    return listed;
}
std::vector<Window> windows() {
    return state.windows;
}

HWND last_window() {
    // The last one created, even if it has since been destroyed.
    return state.windows.empty() ? nullptr : state.windows.back().handle;
}

HCURSOR arrow_cursor() {
    return ARROW_CURSOR;
}
HCURSOR current_cursor() {
    return state.cursor;
}

void post_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG posted = {};
    posted.hwnd = window;
    posted.message = message;
    posted.wParam = wParam;
    posted.lParam = lParam;
    // The handle is not checked here, so a test can queue a message for a window that is already
    // destroyed; DispatchMessageA then drops it.
    window_core_post(posted);
}

LRESULT send_message(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* window = live_window(handle, "send_message");
    if (window == nullptr) {
        return 0;
    }
    // Used without a null check: CreateWindowExA refuses a class the core does not know, so a
    // listed window's class is expected to be found.
    const WindowCoreClass* window_class = window_core_find_class(window->class_name.c_str());
    // The procedure may create windows and so move the vector, which is why window must not be
    // used after this call.
    return window_class->registration.lpfnWndProc(handle, message, wParam, lParam);
}

std::vector<MSG> queued_messages() {
    return window_core_messages();
}

void set_ddraw_library_missing(bool missing) {
    state.library_missing = missing;
}
void set_ddraw_entry_missing(bool missing) {
    state.entry_missing = missing;
}
int32_t libraries_loaded() {
    return state.libraries_loaded;
}
void set_screen_saver_active(bool active) {
    state.saver_active = active;
}
bool screen_saver_active() {
    return state.saver_active;
}

}  // namespace fake

using fake::detail::hex;
using fake::detail::record;
using fake::detail::window_name;

// The class table is the window core's, as the desktop backend's is; a
// registration without its name or procedure is a misuse for the record.
ATOM WINAPI RegisterClassA(const WNDCLASSA* window_class) {
    // A null registration and a null class name are both logged as "none".
    const char* name = window_class != nullptr ? window_class->lpszClassName : nullptr;
    record("RegisterClassA", name != nullptr ? name : "none");
    if (window_core_class_refusal(window_class) == ERROR_INVALID_PARAMETER) {
        fake::detail::fault("RegisterClassA without a class name or window procedure");
    }
    return window_core_register_class(window_class);
}

HWND WINAPI CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name_text, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID) {
    record("CreateWindowExA", std::string(class_name != nullptr ? class_name : "none") + ", " +
                                  window_name_text + ", " + hex(style) + ", " +
                                  rect_text(x, y, width, height));
    // Tested before the class, so the error a test asked for is the one reported even when the
    // class is unknown too.
    if (state.window_creation_error != 0) {
        SetLastError(state.window_creation_error);
        return nullptr;
    }
    if (window_core_find_class(class_name) == nullptr) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    fake::Window window;
    // Computed before the window is added: with an empty list the first handle is 0x1001, matching
    // find_window's number 1.
    window.handle = reinterpret_cast<HWND>(WINDOW_HANDLE_BASE + state.windows.size() + 1);
    window.class_name = class_name;
    window.title = window_name_text;
    window.ex_style = ex_style;
    window.style = style;
    window.x = x;
    window.y = y;
    window.width = width;
    window.height = height;
    window.parent = parent;
    window.menu = menu;
    window.instance = instance;
    window.shown = false;
    window.minimised = false;
    window.covered = false;
    window.destroyed = false;
    window.system_menu = SYSTEM_MENU_ITEMS;
    // Listed before WM_CREATE is sent, because send_message looks the handle up and the procedure
    // may already use it.
    state.windows.push_back(window);
    // A procedure that answers -1 to WM_CREATE refuses the window.
    if (fake::send_message(window.handle, WM_CREATE, 0, 0) == -1) {
        // A refused window stays in the list as destroyed, and both this call and its WM_DESTROY
        // take place as for any other window.
        DestroyWindow(window.handle);
        // Set after the destruction, whose own calls may change the last error.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return window.handle;
}

BOOL WINAPI ShowWindow(HWND handle, int show) {
    record("ShowWindow", window_name(handle) + ", " + std::to_string(show));
    fake::Window* window = live_window(handle, "ShowWindow");
    if (window == nullptr) {
        return FALSE;
    }
    // SW_SHOWMINIMIZED, SW_MINIMIZE, SW_SHOWMINNOACTIVE, SW_FORCEMINIMIZE.
    constexpr int MINIMISING[] = {2, 6, 7, 11};
    BOOL was_shown = window->shown;
    // Command 0 hides the window. Command 6 leaves it shown and minimised; command 1 leaves it
    // shown and not minimised.
    window->shown = show != 0;
    window->minimised =
        std::find(std::begin(MINIMISING), std::end(MINIMISING), show) != std::end(MINIMISING);
    return was_shown;
}

BOOL WINAPI IsIconic(HWND handle) {
    fake::Window* window = live_window(handle, "IsIconic");
    return window != nullptr && window->shown && window->minimised ? TRUE : FALSE;
}

// A window's device context is the window: it serves only to ask what of
// the window can be drawn.
HDC WINAPI GetDC(HWND handle) {
    return live_window(handle, "GetDC") != nullptr ? reinterpret_cast<HDC>(handle) : nullptr;
}

int WINAPI ReleaseDC(HWND handle, HDC dc) {
    // Since the context is the window's own handle, a context taken from another window is
    // recognised and answered with 0.
    return live_window(handle, "ReleaseDC") != nullptr && reinterpret_cast<HWND>(dc) == handle ? 1
                                                                                               : 0;
}

// All of the client area, or none while the window is hidden, minimised or
// covered.
int WINAPI GetClipBox(HDC dc, LPRECT rect) {
    const HWND handle = reinterpret_cast<HWND>(dc);
    fake::Window* window = live_window(handle, "GetClipBox");
    // 0 is the error answer, distinct from NULLREGION, which means that nothing of the window is
    // visible.
    if (window == nullptr || rect == nullptr) {
        return 0;
    }
    if (!window->shown || window->minimised || window->covered) {
        *rect = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    GetClientRect(handle, rect);
    return SIMPLEREGION;
}

BOOL WINAPI DestroyWindow(HWND handle) {
    record("DestroyWindow", window_name(handle));
    if (live_window(handle, "DestroyWindow") == nullptr) {
        return FALSE;
    }
    // Sent while the window still counts as live, so the procedure can go on using the handle
    // during its clean-up.
    fake::send_message(handle, WM_DESTROY, 0, 0);
    // Looked up afresh, because the procedure may have created a window and moved the vector.
    find_window(handle)->destroyed = true;
    window_core_forget_window(handle);
    return TRUE;
}

// The default processing that matters to the display: a close request
// destroys the window, the system menu's Close asks for one.
LRESULT WINAPI DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    record("DefWindowProcA", message_text(handle, message, wParam));
    // For system commands the low four bits of wParam are reserved for the system, so they are
    // masked off before the comparison: 0xF063 counts as SC_CLOSE, 0xF060.
    if (message == WM_CLOSE) {
        DestroyWindow(handle);
    } else if (message == WM_SYSCOMMAND && (wParam & ~WPARAM{0xF}) == SC_CLOSE) {
        // Goes through the window's own procedure, so the program can refuse to close; the window
        // is destroyed once WM_CLOSE comes back to this function.
        fake::send_message(handle, WM_CLOSE, 0, lParam);
    }
    return 0;
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filter_min, UINT filter_max, UINT remove) {
    // A null window is no misuse here: it is passed on to the core without a check.
    if (window != nullptr && live_window(window, "PeekMessageA") == nullptr) {
        return FALSE;
    }
    return window_core_peek(msg, window, filter_min, filter_max, remove);
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    record("TranslateMessage", message_text(msg->hwnd, msg->message, msg->wParam));
    // FALSE says that no character message was made, and none is queued.
    return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    record("DispatchMessageA", message_text(msg->hwnd, msg->message, msg->wParam));
    // A message can outlive its window in the queue, so this is dropped quietly. Leaving it to
    // send_message would record a fault.
    if (msg->hwnd == nullptr || !fake::detail::window_alive(msg->hwnd)) {
        return 0;
    }
    return fake::send_message(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
    // Grows a client rectangle to the outer one. With the default frame, 0 0 320 240 becomes -4
    // -23 324 244, a window of 328 x 267; a menu would lower the top to -43.
    if ((style & FRAMED_STYLES) != 0) {
        rect->left -= state.frame.left;
        rect->top -= state.frame.top;
        rect->right += state.frame.right;
        rect->bottom += state.frame.bottom;
    }
    if (menu) {
        rect->top -= MENU_BAR_HEIGHT;
    }
    return TRUE;
}

BOOL WINAPI SetWindowPos(HWND handle, HWND, int x, int y, int cx, int cy, UINT flags) {
    record("SetWindowPos",
           window_name(handle) + ", " + rect_text(x, y, cx, cy) + ", " + hex(flags));
    fake::Window* window = live_window(handle, "SetWindowPos");
    if (window == nullptr) {
        return FALSE;
    }
    // Each flag keeps its part as it was. Flags 0x4 contain neither bit, so position and size both
    // change. The window is sent no message about it; a test that needs one sends it, for instance
    // from an on_call hook.
    if (!(flags & SWP_NOMOVE)) {
        window->x = x;
        window->y = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        window->width = cx;
        window->height = cy;
    }
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND handle, LPRECT rect) {
    fake::Window* window = live_window(handle, "GetWindowRect");
    if (window == nullptr) {
        return FALSE;
    }
    *rect = RECT{window->x, window->y, window->x + window->width, window->y + window->height};
    return TRUE;
}

LONG WINAPI GetWindowLongA(HWND handle, int index) {
    fake::Window* window = live_window(handle, "GetWindowLongA");
    // The style is the one value kept for this pair of functions; another index yields 0.
    if (window == nullptr || index != GWL_STYLE) {
        return 0;
    }
    return static_cast<LONG>(window->style);
}

LONG WINAPI SetWindowLongA(HWND handle, int index, LONG value) {
    record("SetWindowLongA", window_name(handle) + ", " + std::to_string(index) + ", " +
                                 hex(static_cast<DWORD>(value)));
    fake::Window* window = live_window(handle, "SetWindowLongA");
    if (window == nullptr || index != GWL_STYLE) {
        return 0;
    }
    const auto old = static_cast<LONG>(window->style);
    // The outer rectangle stays while the frame follows the style. A framed 328 x 267 window has a
    // client area of 320 x 240 by default; changed to a plain popup, its client area becomes the
    // full 328 x 267.
    window->style = static_cast<DWORD>(value);
    return old;
}

BOOL WINAPI GetClientRect(HWND handle, LPRECT rect) {
    fake::Window* window = live_window(handle, "GetClientRect");
    if (window == nullptr) {
        return FALSE;
    }
    RECT frame = frame_of(*window);
    rect->left = 0;
    rect->top = 0;
    // A window smaller than its frame gets an empty client area and not a negative one.
    rect->right = std::max<LONG>(0, window->width - frame.left - frame.right);
    rect->bottom = std::max<LONG>(0, window->height - frame.top - frame.bottom);
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND handle, LPPOINT point) {
    fake::Window* window = live_window(handle, "ClientToScreen");
    if (window == nullptr) {
        return FALSE;
    }
    RECT frame = frame_of(*window);
    // Moves from the client origin to the screen: for a framed window at 348 250 with the default
    // frame, the point 0 0 becomes 352 273.
    point->x += window->x + frame.left;
    point->y += window->y + frame.top;
    return TRUE;
}

int WINAPI GetSystemMetrics(int index) {
    if (index == SM_CXSCREEN) {
        return state.screen_width;
    }
    if (index == SM_CYSCREEN) {
        return state.screen_height;
    }
    // Metrics other than the screen size answer 0.
    return 0;
}

HMENU WINAPI GetSystemMenu(HWND handle, BOOL revert) {
    record("GetSystemMenu", window_name(handle) + ", " + std::to_string(revert));
    fake::Window* window = live_window(handle, "GetSystemMenu");
    if (window == nullptr) {
        return nullptr;
    }
    // Reverting drops the items added by AppendMenuA and, as in the real call, returns no handle.
    if (revert) {
        window->system_menu = SYSTEM_MENU_ITEMS;
        return nullptr;
    }
    // The menu carries its window's number: window 0x1001 has menu 0x2001, and AppendMenuA
    // reverses the sum.
    return reinterpret_cast<HMENU>(MENU_HANDLE_BASE +
                                   (reinterpret_cast<uintptr_t>(handle) - WINDOW_HANDLE_BASE));
}

BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
    HWND handle = reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(menu) - MENU_HANDLE_BASE +
                                         WINDOW_HANDLE_BASE);
    record("AppendMenuA", window_name(handle) + ", " + hex(flags) + ", " + std::to_string(id) +
                              ", " + (text != nullptr ? text : ""));
    // A null menu fails without a fault, while a menu whose window is unknown or destroyed is
    // recorded by live_window.
    fake::Window* window = menu == nullptr ? nullptr : live_window(handle, "AppendMenuA");
    if (window == nullptr) {
        // Replaces the window error that live_window may have set, since the caller passed a menu.
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    window->system_menu.push_back({flags, id, text != nullptr ? text : ""});
    return TRUE;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
    // System cursor names are small integers carried in a pointer, IDC_ARROW being 32512, so the
    // value is logged as a number and must not be read as text.
    record("LoadCursorA", std::to_string(reinterpret_cast<uintptr_t>(name)));
    return instance == nullptr && name == IDC_ARROW ? ARROW_CURSOR : nullptr;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
    record("SetCursor", cursor == nullptr ? "none" : cursor == ARROW_CURSOR ? "arrow" : "other");
    HCURSOR previous = state.cursor;
    state.cursor = cursor;
    return previous;
}

HMODULE WINAPI LoadLibraryA(LPCSTR file_name) {
    record("LoadLibraryA", file_name);
    // Windows file names ignore case, so "DDRAW.DLL" loads as well.
    if (strcasecmp(file_name, "ddraw.dll") != 0 || state.library_missing) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Counted per load, as the real loader does: two loads need two calls of FreeLibrary before
    // the library is gone.
    ++state.libraries_loaded;
    return DDRAW_MODULE;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR proc_name) {
    record("GetProcAddress", proc_name);
    // The handle alone proves nothing, because it stays the same after the last FreeLibrary; the
    // count shows whether it is still loaded.
    if (module != DDRAW_MODULE || state.libraries_loaded == 0) {
        fake::detail::fault(std::string("GetProcAddress(") + proc_name + ") on no loaded module");
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Export names are case-sensitive, unlike the file name in LoadLibraryA.
    if (std::string(proc_name) != "DirectDrawCreate" || state.entry_missing) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return fake::detail::ddraw_entry();
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    record("FreeLibrary", module == DDRAW_MODULE ? "ddraw.dll" : "other");
    // Refusing at 0 keeps the count from going negative, which would make a later load look as if
    // it had not happened.
    if (module != DDRAW_MODULE || state.libraries_loaded == 0) {
        fake::detail::fault("FreeLibrary of a module not loaded");
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    --state.libraries_loaded;
    return TRUE;
}

BOOL WINAPI SystemParametersInfoA(UINT action, UINT uiParam, LPVOID pvParam, UINT winIni) {
    record("SystemParametersInfoA",
           std::to_string(action) + ", " + std::to_string(uiParam) + ", " + std::to_string(winIni));
    if (action == SPI_GETSCREENSAVEACTIVE) {
        *static_cast<BOOL*>(pvParam) = state.saver_active ? TRUE : FALSE;
        return TRUE;
    }
    if (action == SPI_SETSCREENSAVEACTIVE) {
        // The new setting arrives in uiParam, whereas the query above writes its answer through
        // pvParam.
        state.saver_active = uiParam != 0;
        return TRUE;
    }
    // Other actions are logged and then fail, with the last error left as it was.
    return FALSE;
}
