// The shape of every platform declaration the program is written against:
// sizes, offsets and field types of the records, values of the constants,
// types of the functions, methods and callbacks.  Nothing here runs; the
// file compiles or it does not.  It is compiled against the system's own
// headers (MinGW-w64's, for 32- and 64-bit Windows) and against ours in
// platform/ (for Linux, and for Windows in the cross-built tests), so the
// two agree wherever the program can tell them apart.  Every name that
// our headers declare appears here (shape_covers_headers.cmake sees to it).
#include <windows.h>

#include <ddraw.h>
#include <mmsystem.h>
#include <objbase.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// The 32-bit x86 calling convention of the system's functions, spelt out
// here so that a header that leaves it out is caught (on x86-64 there is
// one convention, and the attribute is not written).
#if defined(__i386__)
#define SHAPE_STDCALL __attribute__((stdcall))
#else
#define SHAPE_STDCALL
#endif

// 32-bit integers that the system spells long, where long has 32 bits.
using shape_long = std::conditional_t<sizeof(long) == 4, long, int32_t>;
using shape_ulong = std::conditional_t<sizeof(long) == 4, unsigned long, uint32_t>;
// Pointer-sized integers that the system spells long where long is as wide
// as a pointer.
using shape_long_ptr = std::conditional_t<sizeof(long) == sizeof(void*), long, long long>;
using shape_ulong_ptr =
    std::conditional_t<sizeof(long) == sizeof(void*), unsigned long, unsigned long long>;

// Picks the expected figure by pointer width, not by platform, so 64-bit Linux and 64-bit Windows
// share the second column. SHAPE_SIZE(MSG, 28, 48) expects 28 where pointers have 4 bytes and 48
// where they have 8. That holds only while LONG and DWORD keep 32 bits on both.
#define SHAPE_BY_POINTER(on32, on64) (sizeof(void*) == 8 ? (on64) : (on32))
// The match is exact, not by width: LONG declared as int fails where long has 4 bytes, though both
// are 32-bit integers. The message quotes the name as written at the use, since # does not expand
// its operand.
#define SHAPE_TYPE(name, ...) static_assert(std::is_same_v<name, __VA_ARGS__>, #name "'s type")
#define SHAPE_SIZE(type, on32, on64) \
    static_assert(sizeof(type) == SHAPE_BY_POINTER(on32, on64), #type "'s size")
// Type and offset are separate asserts, so a failure tells which of the two is wrong. An array
// type such as BYTE[8] passes as one argument because it holds no comma. The last assert has no
// semicolon of its own; the line that uses the macro supplies it.
#define SHAPE_FIELD(type, field, field_type, on32, on64)                                           \
    static_assert(std::is_same_v<decltype(type::field), field_type>, #type "::" #field "'s type"); \
    static_assert(offsetof(type, field) == SHAPE_BY_POINTER(on32, on64),                           \
                  #type "::" #field "'s offset")
// Constants are compared as values: the system writes its flags as long,
// ours as int, which the program cannot tell apart.
#define SHAPE_VALUE(name, value) \
    static_assert(static_cast<uint64_t>(name) == static_cast<uint64_t>(value), #name "'s value")
// Status codes are compared by type too: they are switched on and tested by
// sign.
#define SHAPE_STATUS(name, value)                                                   \
    static_assert(std::is_same_v<decltype(name), HRESULT>, #name " is an HRESULT"); \
    static_assert((name) == static_cast<HRESULT>(value), #name "'s value")
// decltype does not evaluate &name, so no library has to be linked. An overloaded name has no
// single address type and fails to compile. A noexcept on the declaration fails too, since it is
// part of the type from C++17 on. Methods go through the same macro and give a pointer to member.
#define SHAPE_FUNCTION(name, ...) \
    static_assert(std::is_same_v<decltype(&name), __VA_ARGS__>, #name "'s type")

// ---- calling conventions ----------------------------------------------------

SHAPE_TYPE(void(WINAPI*)(), void(SHAPE_STDCALL*)());
// On 32-bit x86 the compiler counts stdcall as part of a function's type, so an empty CALLBACK
// would leave void(*)() and fail here. Elsewhere SHAPE_STDCALL is empty, and these lines require
// that the macros leave the type unchanged.
SHAPE_TYPE(void(CALLBACK*)(), void(SHAPE_STDCALL*)());
SHAPE_TYPE(void(APIENTRY*)(), void(SHAPE_STDCALL*)());
SHAPE_TYPE(void(STDMETHODCALLTYPE*)(), void(SHAPE_STDCALL*)());

// ---- windows.h: types ------------------------------------------------------

SHAPE_TYPE(BOOL, int);
SHAPE_TYPE(BYTE, unsigned char);
SHAPE_TYPE(WORD, unsigned short);
// Must be unsigned long where long has 4 bytes, and uint32_t where it has 8, as on 64-bit Linux. A
// plain unsigned long there would double the field and shift every record offset behind it.
SHAPE_TYPE(DWORD, shape_ulong);
SHAPE_TYPE(LONG, shape_long);
SHAPE_TYPE(UINT, unsigned int);
SHAPE_TYPE(SHORT, short);
SHAPE_TYPE(ATOM, WORD);
// Not interchangeable with ULONG_PTR below: for 32-bit Windows this is unsigned int and the other
// unsigned long, equal in width but different types to overloads and templates.
SHAPE_TYPE(UINT_PTR, uintptr_t);
// On 64-bit Linux long is 8 bytes, as wide as a pointer, so long is expected. On 64-bit Windows
// long is 4 against 8, so long long is expected. On 32-bit targets both are 4 and it is long
// again.
SHAPE_TYPE(LONG_PTR, shape_long_ptr);
SHAPE_TYPE(ULONG_PTR, shape_ulong_ptr);
SHAPE_TYPE(SIZE_T, ULONG_PTR);
// The two checks above compare spellings; this one states the width itself. WPARAM, LPARAM and
// LRESULT are built on these types and may carry a pointer through a message.
static_assert(sizeof(UINT_PTR) == sizeof(void*) && sizeof(LONG_PTR) == sizeof(void*),
              "pointer-sized integers");
SHAPE_TYPE(WPARAM, UINT_PTR);
SHAPE_TYPE(LPARAM, LONG_PTR);
SHAPE_TYPE(LRESULT, LONG_PTR);
// Has to be signed and exactly 32 bits: failure codes have the top bit set and are recognised as
// negative numbers. In a 64-bit long, 0x80004005 would be positive and pass for success.
SHAPE_TYPE(HRESULT, LONG);
SHAPE_TYPE(LPVOID, void*);
SHAPE_TYPE(HANDLE, void*);
SHAPE_TYPE(LPCSTR, const char*);
SHAPE_TYPE(LPSTR, char*);
SHAPE_TYPE(LPDWORD, DWORD*);
// Each of these handles points to a struct of its own, so passing an HMENU for an HWND does not
// compile, whereas any of them converts to HANDLE, a plain void*. HMODULE and HCURSOR are the
// exceptions: they are the same types as HINSTANCE and HICON.
SHAPE_TYPE(HWND, HWND__*);
SHAPE_TYPE(HMENU, HMENU__*);
SHAPE_TYPE(HINSTANCE, HINSTANCE__*);
SHAPE_TYPE(HICON, HICON__*);
SHAPE_TYPE(HBRUSH, HBRUSH__*);
SHAPE_TYPE(HMODULE, HINSTANCE);
SHAPE_TYPE(HCURSOR, HICON);
// A placeholder signature without parameters: what GetProcAddress returns must be cast to the real
// function type before it is called, calling convention included.
SHAPE_TYPE(FARPROC, intptr_t(SHAPE_STDCALL*)());
SHAPE_TYPE(LPRECT, RECT*);
SHAPE_TYPE(LPPOINT, POINT*);
SHAPE_TYPE(LPMSG, MSG*);
SHAPE_TYPE(WNDPROC, LRESULT(SHAPE_STDCALL*)(HWND, UINT, WPARAM, LPARAM));
SHAPE_TYPE(LPSECURITY_ATTRIBUTES, SECURITY_ATTRIBUTES*);
SHAPE_TYPE(LPTHREAD_START_ROUTINE, DWORD(SHAPE_STDCALL*)(LPVOID));

// ---- windows.h: records ----------------------------------------------------

SHAPE_SIZE(RECT, 16, 16);
SHAPE_FIELD(RECT, left, LONG, 0, 0);
SHAPE_FIELD(RECT, top, LONG, 4, 4);
SHAPE_FIELD(RECT, right, LONG, 8, 8);
SHAPE_FIELD(RECT, bottom, LONG, 12, 12);

SHAPE_SIZE(POINT, 8, 8);
SHAPE_FIELD(POINT, x, LONG, 0, 0);
SHAPE_FIELD(POINT, y, LONG, 4, 4);

// With 8-byte pointers, message ends at 12 and 4 bytes of padding bring wParam to 16. time at 32
// and pt at 36 need only 4-byte alignment, so the fields end at 44 and the size rounds up to 48.
// With 4-byte pointers there is no padding: 20 + 8 = 28.
SHAPE_SIZE(MSG, 28, 48);
SHAPE_FIELD(MSG, hwnd, HWND, 0, 0);
SHAPE_FIELD(MSG, message, UINT, 4, 8);
SHAPE_FIELD(MSG, wParam, WPARAM, 8, 16);
SHAPE_FIELD(MSG, lParam, LPARAM, 12, 24);
SHAPE_FIELD(MSG, time, DWORD, 16, 32);
SHAPE_FIELD(MSG, pt, POINT, 20, 36);

// Ten fields of 4 bytes give 40 on 32-bit targets. On 64-bit ones style is padded to 8, the two
// int counts share the 8 bytes from 16, and the six pointers from 24 on end at 72.
SHAPE_SIZE(WNDCLASSA, 40, 72);
SHAPE_FIELD(WNDCLASSA, style, UINT, 0, 0);
SHAPE_FIELD(WNDCLASSA, lpfnWndProc, WNDPROC, 4, 8);
SHAPE_FIELD(WNDCLASSA, cbClsExtra, int, 8, 16);
SHAPE_FIELD(WNDCLASSA, cbWndExtra, int, 12, 20);
SHAPE_FIELD(WNDCLASSA, hInstance, HINSTANCE, 16, 24);
SHAPE_FIELD(WNDCLASSA, hIcon, HICON, 20, 32);
SHAPE_FIELD(WNDCLASSA, hCursor, HCURSOR, 24, 40);
SHAPE_FIELD(WNDCLASSA, hbrBackground, HBRUSH, 28, 48);
SHAPE_FIELD(WNDCLASSA, lpszMenuName, LPCSTR, 32, 56);
SHAPE_FIELD(WNDCLASSA, lpszClassName, LPCSTR, 36, 64);

// ---- windows.h: constants --------------------------------------------------

SHAPE_VALUE(TRUE, 1);
SHAPE_VALUE(FALSE, 0);
SHAPE_STATUS(S_OK, 0);
SHAPE_STATUS(S_FALSE, 1);
// The unsigned literal wraps to a negative number in the cast to HRESULT: 0x80004005 becomes
// -2147467259. The constant in the header must already have that type and sign.
SHAPE_STATUS(E_FAIL, 0x80004005u);
SHAPE_STATUS(E_OUTOFMEMORY, 0x8007000Eu);
SHAPE_STATUS(E_INVALIDARG, 0x80070057u);
// S_FALSE is 1 and still a success, so results are to be tested by sign and not compared with
// S_OK. Both macros must also work in constant expressions.
static_assert(SUCCEEDED(S_OK) && SUCCEEDED(S_FALSE) && !SUCCEEDED(E_FAIL), "SUCCEEDED");
static_assert(FAILED(E_FAIL) && FAILED(E_OUTOFMEMORY) && !FAILED(S_FALSE), "FAILED");
// A resource number passed where a name goes: the type here, the value in
// the low word of the pointer (not a constant expression).
SHAPE_TYPE(decltype(MAKEINTRESOURCEA(32512)), LPSTR);
SHAPE_TYPE(decltype(IDC_ARROW), LPSTR);

SHAPE_VALUE(NULLREGION, 1);
SHAPE_VALUE(SIMPLEREGION, 2);
SHAPE_VALUE(COMPLEXREGION, 3);
SHAPE_VALUE(WM_CREATE, 0x0001);
SHAPE_VALUE(WM_DESTROY, 0x0002);
SHAPE_VALUE(WM_SIZE, 0x0005);
SHAPE_VALUE(WM_PAINT, 0x000F);
SHAPE_VALUE(WM_CLOSE, 0x0010);
SHAPE_VALUE(WM_QUIT, 0x0012);
SHAPE_VALUE(WM_ACTIVATEAPP, 0x001C);
SHAPE_VALUE(WM_SETCURSOR, 0x0020);
SHAPE_VALUE(WM_KEYDOWN, 0x0100);
SHAPE_VALUE(WM_KEYUP, 0x0101);
SHAPE_VALUE(WM_SYSCOMMAND, 0x0112);
SHAPE_VALUE(SC_CLOSE, 0xF060);
SHAPE_VALUE(WS_OVERLAPPEDWINDOW, 0x00CF0000u);
// Must be a positive constant. A header that made it a negative int would have it sign-extended to
// 0xFFFFFFFF80000000 by the cast to 64 bits, which differs from 0x80000000.
SHAPE_VALUE(WS_POPUP, 0x80000000u);
SHAPE_VALUE(WS_VISIBLE, 0x10000000u);
SHAPE_VALUE(CS_VREDRAW, 0x0001);
SHAPE_VALUE(CS_HREDRAW, 0x0002);
SHAPE_VALUE(PM_NOREMOVE, 0x0000);
SHAPE_VALUE(PM_REMOVE, 0x0001);
SHAPE_VALUE(SW_SHOWNORMAL, 1);
SHAPE_VALUE(SM_CXSCREEN, 0);
SHAPE_VALUE(SM_CYSCREEN, 1);
SHAPE_VALUE(MF_STRING, 0x0000);
SHAPE_VALUE(SWP_NOZORDER, 0x0004);
SHAPE_VALUE(SWP_FRAMECHANGED, 0x0020);
// Both sides sign-extend to 0xFFFFFFFFFFFFFFF0, so int and long pass alike, but an unsigned 32-bit
// 0xFFFFFFF0 would not.
SHAPE_VALUE(GWL_STYLE, -16);
SHAPE_VALUE(SPI_GETSCREENSAVEACTIVE, 0x0010);
SHAPE_VALUE(SPI_SETSCREENSAVEACTIVE, 0x0011);
SHAPE_VALUE(VK_ESCAPE, 0x1B);
SHAPE_VALUE(VK_SPACE, 0x20);
SHAPE_VALUE(VK_OEM_4, 0xDB);
SHAPE_VALUE(VK_OEM_6, 0xDD);
// The same bits as WAIT_FAILED, but one is a timeout passed in and the other a result handed back.
// Written as -1 in a header, either would fail here.
SHAPE_VALUE(INFINITE, 0xFFFFFFFFu);
SHAPE_VALUE(WAIT_OBJECT_0, 0x00000000u);
SHAPE_VALUE(WAIT_TIMEOUT, 0x00000102u);
SHAPE_VALUE(WAIT_FAILED, 0xFFFFFFFFu);
SHAPE_VALUE(FORMAT_MESSAGE_IGNORE_INSERTS, 0x00000200);
SHAPE_VALUE(FORMAT_MESSAGE_FROM_SYSTEM, 0x00001000);
// These are the DWORD codes of GetLastError, not HRESULTs, so only their values are compared. They
// are small positive numbers: SUCCEEDED(87) is true although 87 reports an error.
SHAPE_VALUE(ERROR_SUCCESS, 0);
SHAPE_VALUE(ERROR_INVALID_HANDLE, 6);
SHAPE_VALUE(ERROR_NOT_ENOUGH_MEMORY, 8);
SHAPE_VALUE(ERROR_INVALID_PARAMETER, 87);
SHAPE_VALUE(ERROR_INSUFFICIENT_BUFFER, 122);
SHAPE_VALUE(ERROR_MOD_NOT_FOUND, 126);
SHAPE_VALUE(ERROR_PROC_NOT_FOUND, 127);
SHAPE_VALUE(ERROR_MR_MID_NOT_FOUND, 317);
SHAPE_VALUE(ERROR_INVALID_ADDRESS, 487);
SHAPE_VALUE(ERROR_INVALID_WINDOW_HANDLE, 1400);
SHAPE_VALUE(ERROR_INVALID_MENU_HANDLE, 1401);
SHAPE_VALUE(ERROR_CANNOT_FIND_WND_CLASS, 1407);
SHAPE_VALUE(ERROR_CLASS_ALREADY_EXISTS, 1410);
SHAPE_VALUE(ERROR_RESOURCE_NAME_NOT_FOUND, 1814);

// ---- windows.h: functions --------------------------------------------------

SHAPE_FUNCTION(RegisterClassA, ATOM(SHAPE_STDCALL*)(const WNDCLASSA*));
// In the system's headers CreateWindowA is a macro over this function, so only the Ex form has an
// address whose type can be compared.
SHAPE_FUNCTION(CreateWindowExA, HWND(SHAPE_STDCALL*)(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int,
                                                     int, HWND, HMENU, HINSTANCE, LPVOID));
SHAPE_FUNCTION(ShowWindow, BOOL(SHAPE_STDCALL*)(HWND, int));
SHAPE_FUNCTION(DestroyWindow, BOOL(SHAPE_STDCALL*)(HWND));
SHAPE_FUNCTION(IsIconic, BOOL(SHAPE_STDCALL*)(HWND));
SHAPE_FUNCTION(GetDC, HDC(SHAPE_STDCALL*)(HWND));
SHAPE_FUNCTION(ReleaseDC, int(SHAPE_STDCALL*)(HWND, HDC));
SHAPE_FUNCTION(GetClipBox, int(SHAPE_STDCALL*)(HDC, LPRECT));
SHAPE_FUNCTION(DefWindowProcA, LRESULT(SHAPE_STDCALL*)(HWND, UINT, WPARAM, LPARAM));
SHAPE_FUNCTION(PeekMessageA, BOOL(SHAPE_STDCALL*)(LPMSG, HWND, UINT, UINT, UINT));
SHAPE_FUNCTION(TranslateMessage, BOOL(SHAPE_STDCALL*)(const MSG*));
SHAPE_FUNCTION(DispatchMessageA, LRESULT(SHAPE_STDCALL*)(const MSG*));
SHAPE_FUNCTION(AdjustWindowRect, BOOL(SHAPE_STDCALL*)(LPRECT, DWORD, BOOL));
SHAPE_FUNCTION(SetWindowPos, BOOL(SHAPE_STDCALL*)(HWND, HWND, int, int, int, int, UINT));
SHAPE_FUNCTION(GetClientRect, BOOL(SHAPE_STDCALL*)(HWND, LPRECT));
SHAPE_FUNCTION(GetWindowRect, BOOL(SHAPE_STDCALL*)(HWND, LPRECT));
// LONG stays at 32 bits on 64-bit targets too: enough for a window style, too narrow for a
// pointer.
SHAPE_FUNCTION(GetWindowLongA, LONG(SHAPE_STDCALL*)(HWND, int));
SHAPE_FUNCTION(SetWindowLongA, LONG(SHAPE_STDCALL*)(HWND, int, LONG));
SHAPE_FUNCTION(ClientToScreen, BOOL(SHAPE_STDCALL*)(HWND, LPPOINT));
SHAPE_FUNCTION(GetSystemMetrics, int(SHAPE_STDCALL*)(int));
SHAPE_FUNCTION(GetSystemMenu, HMENU(SHAPE_STDCALL*)(HWND, BOOL));
SHAPE_FUNCTION(AppendMenuA, BOOL(SHAPE_STDCALL*)(HMENU, UINT, UINT_PTR, LPCSTR));
SHAPE_FUNCTION(LoadCursorA, HCURSOR(SHAPE_STDCALL*)(HINSTANCE, LPCSTR));
SHAPE_FUNCTION(SetCursor, HCURSOR(SHAPE_STDCALL*)(HCURSOR));
SHAPE_FUNCTION(GetAsyncKeyState, SHORT(SHAPE_STDCALL*)(int));
SHAPE_FUNCTION(CreateThread,
               HANDLE(SHAPE_STDCALL*)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID,
                                      DWORD, LPDWORD));
SHAPE_FUNCTION(Sleep, void(SHAPE_STDCALL*)(DWORD));
SHAPE_FUNCTION(ExitProcess, void(SHAPE_STDCALL*)(UINT));
SHAPE_FUNCTION(LoadLibraryA, HMODULE(SHAPE_STDCALL*)(LPCSTR));
SHAPE_FUNCTION(GetProcAddress, FARPROC(SHAPE_STDCALL*)(HMODULE, LPCSTR));
SHAPE_FUNCTION(FreeLibrary, BOOL(SHAPE_STDCALL*)(HMODULE));
SHAPE_FUNCTION(SystemParametersInfoA, BOOL(SHAPE_STDCALL*)(UINT, UINT, LPVOID, UINT));
SHAPE_VALUE(MEM_COMMIT, 0x00001000);
SHAPE_VALUE(MEM_RESERVE, 0x00002000);
SHAPE_VALUE(MEM_RELEASE, 0x00008000);
SHAPE_VALUE(PAGE_READWRITE, 0x04);
SHAPE_FUNCTION(VirtualAlloc, LPVOID(SHAPE_STDCALL*)(LPVOID, SIZE_T, DWORD, DWORD));
SHAPE_FUNCTION(VirtualFree, BOOL(SHAPE_STDCALL*)(LPVOID, SIZE_T, DWORD));
SHAPE_FUNCTION(GetLastError, DWORD(SHAPE_STDCALL*)());
SHAPE_FUNCTION(SetLastError, void(SHAPE_STDCALL*)(DWORD));
// MinGW's 64-bit va_list carries an attribute of its own, which the compiler
// drops from the comparison with a warning; the types are still compared.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
SHAPE_FUNCTION(FormatMessageA,
               DWORD(SHAPE_STDCALL*)(DWORD, const void*, DWORD, DWORD, LPSTR, DWORD, va_list*));
#pragma GCC diagnostic pop

// ---- mmsystem.h ------------------------------------------------------------

SHAPE_TYPE(MMRESULT, UINT);
// MMRESULT is unsigned, so an error never shows as a negative value; results are compared with
// this zero.
SHAPE_VALUE(TIMERR_NOERROR, 0);
// The millisecond count wraps after 2^32, about 49.7 days. Differences survive the wrap only in
// 32-bit unsigned arithmetic: from 0xFFFFFFF0 to 0x10 is 0x20, or 32 ms.
SHAPE_FUNCTION(timeGetTime, DWORD(SHAPE_STDCALL*)());
SHAPE_FUNCTION(timeBeginPeriod, MMRESULT(SHAPE_STDCALL*)(UINT));
SHAPE_FUNCTION(timeEndPeriod, MMRESULT(SHAPE_STDCALL*)(UINT));

// ---- objbase.h -------------------------------------------------------------

SHAPE_TYPE(ULONG, shape_ulong);
// 4 + 2 + 2 + 8 bytes without padding. If Data1 were a 64-bit long, the record would grow to 24.
SHAPE_SIZE(GUID, 16, 16);
SHAPE_FIELD(GUID, Data1, ULONG, 0, 0);
SHAPE_FIELD(GUID, Data2, WORD, 4, 4);
SHAPE_FIELD(GUID, Data3, WORD, 6, 6);
SHAPE_FIELD(GUID, Data4, BYTE[8], 8, 8);
SHAPE_FUNCTION(IUnknown::AddRef, ULONG (SHAPE_STDCALL IUnknown::*)());
SHAPE_FUNCTION(IUnknown::Release, ULONG (SHAPE_STDCALL IUnknown::*)());
SHAPE_FUNCTION(CoInitialize, HRESULT(SHAPE_STDCALL*)(LPVOID));

// ---- ddraw.h: types and records --------------------------------------------

SHAPE_TYPE(LPDIRECTDRAW, IDirectDraw*);
SHAPE_TYPE(LPDIRECTDRAWSURFACE, IDirectDrawSurface*);
SHAPE_TYPE(LPDIRECTDRAWCLIPPER, IDirectDrawClipper*);
SHAPE_TYPE(LPDDPIXELFORMAT, DDPIXELFORMAT*);
SHAPE_TYPE(LPDDSCAPS, DDSCAPS*);
SHAPE_TYPE(LPDDSURFACEDESC, DDSURFACEDESC*);
SHAPE_TYPE(LPDDBLTFX, DDBLTFX*);
// Besides the inheritance, this needs the interface to be fully defined: is_base_of does not
// accept a derived class that is only forward-declared.
static_assert(std::is_base_of_v<IUnknown, IDirectDraw>, "IDirectDraw is an IUnknown");
static_assert(std::is_base_of_v<IUnknown, IDirectDrawSurface>, "IDirectDrawSurface too");
static_assert(std::is_base_of_v<IUnknown, IDirectDrawClipper>, "IDirectDrawClipper too");

SHAPE_SIZE(DDCOLORKEY, 8, 8);
SHAPE_FIELD(DDCOLORKEY, dwColorSpaceLowValue, DWORD, 0, 0);
SHAPE_FIELD(DDCOLORKEY, dwColorSpaceHighValue, DWORD, 4, 4);

SHAPE_SIZE(DDPIXELFORMAT, 32, 32);
SHAPE_FIELD(DDPIXELFORMAT, dwSize, DWORD, 0, 0);
SHAPE_FIELD(DDPIXELFORMAT, dwFlags, DWORD, 4, 4);
SHAPE_FIELD(DDPIXELFORMAT, dwFourCC, DWORD, 8, 8);
SHAPE_FIELD(DDPIXELFORMAT, dwRGBBitCount, DWORD, 12, 12);
SHAPE_FIELD(DDPIXELFORMAT, dwRBitMask, DWORD, 16, 16);
SHAPE_FIELD(DDPIXELFORMAT, dwGBitMask, DWORD, 20, 20);
SHAPE_FIELD(DDPIXELFORMAT, dwBBitMask, DWORD, 24, 24);
SHAPE_FIELD(DDPIXELFORMAT, dwRGBAlphaBitMask, DWORD, 28, 28);

SHAPE_SIZE(DDSCAPS, 4, 4);
SHAPE_FIELD(DDSCAPS, dwCaps, DWORD, 0, 0);

// Nine 4-byte fields end at 36. A 4-byte lpSurface sits right there; an 8-byte one moves to 40 and
// shifts all that follows by 8. Four colour keys and the pixel format then put ddsCaps at 104 or
// 112. It ends at 108 or 116, and 116 rounds up to 120. Callers store this size in dwSize, so it
// reaches the library as data.
SHAPE_SIZE(DDSURFACEDESC, 108, 120);
SHAPE_FIELD(DDSURFACEDESC, dwSize, DWORD, 0, 0);
SHAPE_FIELD(DDSURFACEDESC, dwFlags, DWORD, 4, 4);
SHAPE_FIELD(DDSURFACEDESC, dwHeight, DWORD, 8, 8);
SHAPE_FIELD(DDSURFACEDESC, dwWidth, DWORD, 12, 12);
SHAPE_FIELD(DDSURFACEDESC, lPitch, LONG, 16, 16);
SHAPE_FIELD(DDSURFACEDESC, dwBackBufferCount, DWORD, 20, 20);
SHAPE_FIELD(DDSURFACEDESC, dwRefreshRate, DWORD, 24, 24);
SHAPE_FIELD(DDSURFACEDESC, dwAlphaBitDepth, DWORD, 28, 28);
SHAPE_FIELD(DDSURFACEDESC, dwReserved, DWORD, 32, 32);
SHAPE_FIELD(DDSURFACEDESC, lpSurface, LPVOID, 36, 40);
SHAPE_FIELD(DDSURFACEDESC, ddckCKDestOverlay, DDCOLORKEY, 40, 48);
SHAPE_FIELD(DDSURFACEDESC, ddckCKDestBlt, DDCOLORKEY, 48, 56);
SHAPE_FIELD(DDSURFACEDESC, ddckCKSrcOverlay, DDCOLORKEY, 56, 64);
SHAPE_FIELD(DDSURFACEDESC, ddckCKSrcBlt, DDCOLORKEY, 64, 72);
SHAPE_FIELD(DDSURFACEDESC, ddpfPixelFormat, DDPIXELFORMAT, 72, 80);
SHAPE_FIELD(DDSURFACEDESC, ddsCaps, DDSCAPS, 104, 112);

// ---- ddraw.h: constants ----------------------------------------------------

SHAPE_STATUS(DD_OK, 0);
// The same value as E_FAIL, just as DDERR_OUTOFMEMORY and DDERR_INVALIDPARAMS below equal
// E_OUTOFMEMORY and E_INVALIDARG. A switch that lists both names of a pair does not compile,
// because the case is a duplicate.
SHAPE_STATUS(DDERR_GENERIC, 0x80004005u);
// DirectDraw's own codes put a number in the low word under 0x8876: here 0x1C2, which is 450. The
// top bit is set, so FAILED holds for them.
SHAPE_STATUS(DDERR_SURFACELOST, 0x887601C2u);
SHAPE_STATUS(DDERR_INVALIDMODE, 0x88760078u);
SHAPE_STATUS(DDERR_NOFLIPHW, 0x887600E6u);
SHAPE_STATUS(DDERR_NOTFOUND, 0x887600FFu);
SHAPE_STATUS(DDERR_UNSUPPORTED, 0x80004001u);
SHAPE_STATUS(DDERR_OUTOFMEMORY, 0x8007000Eu);
SHAPE_STATUS(DDERR_INVALIDPARAMS, 0x80070057u);
SHAPE_STATUS(DDERR_INVALIDOBJECT, 0x88760082u);
SHAPE_STATUS(DDERR_INVALIDRECT, 0x88760096u);
SHAPE_STATUS(DDERR_NOCOOPERATIVELEVELSET, 0x887600D4u);
SHAPE_STATUS(DDERR_NOEXCLUSIVEMODE, 0x887600E1u);
SHAPE_STATUS(DDERR_SURFACEBUSY, 0x887601AEu);
SHAPE_STATUS(DDERR_PRIMARYSURFACEALREADYEXISTS, 0x88760234u);
SHAPE_STATUS(DDERR_NOTFLIPPABLE, 0x88760246u);
SHAPE_STATUS(DDERR_NOTLOCKED, 0x88760248u);

SHAPE_VALUE(DDSCL_FULLSCREEN, 0x00000001);
SHAPE_VALUE(DDSCL_NORMAL, 0x00000008);
SHAPE_VALUE(DDSCL_EXCLUSIVE, 0x00000010);
// These bits go into dwFlags of DDSURFACEDESC and say which fields are filled in: caps, height and
// width together make 0x7.
SHAPE_VALUE(DDSD_CAPS, 0x00000001);
SHAPE_VALUE(DDSD_HEIGHT, 0x00000002);
SHAPE_VALUE(DDSD_WIDTH, 0x00000004);
SHAPE_VALUE(DDSD_PITCH, 0x00000008);
SHAPE_VALUE(DDSD_BACKBUFFERCOUNT, 0x00000020);
SHAPE_VALUE(DDSD_LPSURFACE, 0x00000800);
SHAPE_VALUE(DDSD_PIXELFORMAT, 0x00001000);
SHAPE_VALUE(DDSCAPS_BACKBUFFER, 0x00000004);
SHAPE_VALUE(DDSCAPS_COMPLEX, 0x00000008);
SHAPE_VALUE(DDSCAPS_FLIP, 0x00000010);
SHAPE_VALUE(DDSCAPS_OFFSCREENPLAIN, 0x00000040);
SHAPE_VALUE(DDSCAPS_PRIMARYSURFACE, 0x00000200);
SHAPE_VALUE(DDSCAPS_VIDEOMEMORY, 0x00004000);
SHAPE_VALUE(DDPF_ALPHAPIXELS, 0x00000001);
SHAPE_VALUE(DDPF_FOURCC, 0x00000004);
SHAPE_VALUE(DDPF_PALETTEINDEXED8, 0x00000020);
SHAPE_VALUE(DDPF_RGB, 0x00000040);
// Zero, so adding it to other lock flags changes nothing and testing for it with & never succeeds.
SHAPE_VALUE(DDLOCK_SURFACEMEMORYPTR, 0x00000000);
SHAPE_VALUE(DDLOCK_WAIT, 0x00000001);
// Waiting has a different bit here than in DDLOCK_WAIT and DDFLIP_WAIT, which are both 1, so the
// three cannot stand in for one another.
SHAPE_VALUE(DDBLT_WAIT, 0x01000000);
SHAPE_VALUE(DDFLIP_WAIT, 0x00000001);

// ---- ddraw.h: methods and the entry point ----------------------------------

SHAPE_FUNCTION(IDirectDrawClipper::SetHWnd,
               HRESULT (SHAPE_STDCALL IDirectDrawClipper::*)(DWORD, HWND));
// The class in a member pointer's type is the one that declares the method. Had Blt been moved to
// a base class, &IDirectDrawSurface::Blt would name that base and the check would fail.
SHAPE_FUNCTION(IDirectDrawSurface::Blt,
               HRESULT (SHAPE_STDCALL IDirectDrawSurface::*)(LPRECT, LPDIRECTDRAWSURFACE, LPRECT,
                                                             DWORD, LPDDBLTFX));
SHAPE_FUNCTION(IDirectDrawSurface::Flip,
               HRESULT (SHAPE_STDCALL IDirectDrawSurface::*)(LPDIRECTDRAWSURFACE, DWORD));
SHAPE_FUNCTION(IDirectDrawSurface::GetAttachedSurface,
               HRESULT (SHAPE_STDCALL IDirectDrawSurface::*)(LPDDSCAPS, LPDIRECTDRAWSURFACE*));
SHAPE_FUNCTION(IDirectDrawSurface::GetPixelFormat,
               HRESULT (SHAPE_STDCALL IDirectDrawSurface::*)(LPDDPIXELFORMAT));
SHAPE_FUNCTION(IDirectDrawSurface::Lock,
               HRESULT (SHAPE_STDCALL IDirectDrawSurface::*)(LPRECT, LPDDSURFACEDESC, DWORD,
                                                             HANDLE));
SHAPE_FUNCTION(IDirectDrawSurface::Restore, HRESULT (SHAPE_STDCALL IDirectDrawSurface::*)());
SHAPE_FUNCTION(IDirectDrawSurface::SetClipper,
               HRESULT (SHAPE_STDCALL IDirectDrawSurface::*)(LPDIRECTDRAWCLIPPER));
SHAPE_FUNCTION(IDirectDrawSurface::Unlock, HRESULT (SHAPE_STDCALL IDirectDrawSurface::*)(LPVOID));
SHAPE_FUNCTION(IDirectDraw::CreateClipper,
               HRESULT (SHAPE_STDCALL IDirectDraw::*)(DWORD, LPDIRECTDRAWCLIPPER*, IUnknown*));
SHAPE_FUNCTION(IDirectDraw::CreateSurface,
               HRESULT (SHAPE_STDCALL IDirectDraw::*)(LPDDSURFACEDESC, LPDIRECTDRAWSURFACE*,
                                                      IUnknown*));
SHAPE_FUNCTION(IDirectDraw::RestoreDisplayMode, HRESULT (SHAPE_STDCALL IDirectDraw::*)());
SHAPE_FUNCTION(IDirectDraw::SetCooperativeLevel,
               HRESULT (SHAPE_STDCALL IDirectDraw::*)(HWND, DWORD));
SHAPE_FUNCTION(IDirectDraw::SetDisplayMode,
               HRESULT (SHAPE_STDCALL IDirectDraw::*)(DWORD, DWORD, DWORD));
// A free function, so the expected type is an ordinary pointer. The GUID is not const: the address
// of a const GUID does not convert to this parameter.
SHAPE_FUNCTION(DirectDrawCreate, HRESULT(SHAPE_STDCALL*)(GUID*, LPDIRECTDRAW*, IUnknown*));
