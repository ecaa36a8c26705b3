// The subset of the Win32 interface that Flarewake is written against:
// types, window and message functions, the system menu, the cursor, key
// state, screen metrics, threads, sleeping, process exit, run-time library
// loading and the screen-saver switch.  Names, field orders and constant
// values are those of the Windows interface, so the program's modules read
// as Windows code; the Windows build compiles them against the system's own
// header instead, and tests/shape holds the two to the same shapes.
//
// Which implementation stands behind these declarations is chosen when
// linking: platform/sdl on a Linux desktop, platform/fake in the tests.
//
// As in the system's header, this one declares the windows and system
// services only: the multimedia timer is in mmsystem.h, COM in objbase.h.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The system's functions and callbacks take their arguments by the
// standard calling convention on 32-bit x86 (the callee pops them); on
// x86-64 there is one convention and the word means nothing.  Declared the
// same here, so that a 32-bit build catches a callback written without it.
#if defined(__i386__)
#define WINAPI __attribute__((stdcall))
#else
#define WINAPI
#endif
#define CALLBACK WINAPI
#define APIENTRY WINAPI

// LONG and DWORD are 32 bits, and the system spells them long where long
// has 32 bits (Windows, and every 32-bit system); where long is wider they
// are the 32-bit int.
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
#if __SIZEOF_LONG__ == 4
typedef unsigned long DWORD;
typedef long LONG;
#else
typedef uint32_t DWORD;
typedef int32_t LONG;
#endif
typedef uint32_t UINT;
typedef int16_t SHORT;
typedef uint16_t ATOM;
typedef uintptr_t UINT_PTR;
// Pointer-sized integers that the system spells long where long is as wide
// as a pointer (32-bit systems, and LP64 ones), long long otherwise.
#if __SIZEOF_LONG__ == __SIZEOF_POINTER__
typedef long LONG_PTR;
typedef unsigned long ULONG_PTR;
#else
typedef long long LONG_PTR;
typedef unsigned long long ULONG_PTR;
#endif
typedef ULONG_PTR SIZE_T;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef LONG HRESULT;
typedef void* LPVOID;
typedef void* HANDLE;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef DWORD* LPDWORD;

#define TRUE 1
#define FALSE 0

// Status codes, negative for a failure; the system's header has them from
// winerror.h, which it includes itself.
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define E_INVALIDARG ((HRESULT)0x80070057u)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// Handles are pointers to distinct incomplete types, so that passing a
// menu where a window is expected does not compile.
#define FLAREWAKE_DECLARE_HANDLE(name) \
    struct name##__;                   \
    typedef struct name##__* name
FLAREWAKE_DECLARE_HANDLE(HWND);
FLAREWAKE_DECLARE_HANDLE(HMENU);
FLAREWAKE_DECLARE_HANDLE(HINSTANCE);
FLAREWAKE_DECLARE_HANDLE(HICON);
FLAREWAKE_DECLARE_HANDLE(HBRUSH);
FLAREWAKE_DECLARE_HANDLE(HDC);
#undef FLAREWAKE_DECLARE_HANDLE
typedef HINSTANCE HMODULE;
// A cursor is an icon to the system.
typedef HICON HCURSOR;

typedef intptr_t(WINAPI* FARPROC)();

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT* LPRECT;

struct POINT {
    LONG x;
    LONG y;
};
typedef POINT* LPPOINT;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID);

#define MAKEINTRESOURCEA(i) ((LPSTR)(uintptr_t)(WORD)(i))
#define IDC_ARROW MAKEINTRESOURCEA(32512)

// Window messages.
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SIZE 0x0005
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_SYSCOMMAND 0x0112

// System commands that the system menu carries itself.
#define SC_CLOSE 0xF060

// Window and class styles.
#define WS_OVERLAPPEDWINDOW 0x00CF0000u
#define WS_POPUP 0x80000000u
#define WS_VISIBLE 0x10000000u
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define SW_SHOWNORMAL 1
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define MF_STRING 0x0000
#define SWP_NOZORDER 0x0004
#define SWP_FRAMECHANGED 0x0020
#define GWL_STYLE (-16)
#define SPI_GETSCREENSAVEACTIVE 0x0010
#define SPI_SETSCREENSAVEACTIVE 0x0011
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
// The keys of '[' and ']' on a US keyboard.
#define VK_OEM_4 0xDB
#define VK_OEM_6 0xDD
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

// Windows and messages.
ATOM WINAPI RegisterClassA(const WNDCLASSA* window_class);
HWND WINAPI CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param);
BOOL WINAPI ShowWindow(HWND window, int show);
BOOL WINAPI IsIconic(HWND window);
BOOL WINAPI DestroyWindow(HWND window);
LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filter_min, UINT filter_max, UINT remove);
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageA(const MSG* msg);
BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
BOOL WINAPI SetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
// The outer rectangle, in screen coordinates.
BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
// GWL_STYLE: the window's style, changed in place (SetWindowPos with
// SWP_FRAMECHANGED then applies the new frame); the old value is returned.
LONG WINAPI GetWindowLongA(HWND window, int index);
LONG WINAPI SetWindowLongA(HWND window, int index, LONG value);
BOOL WINAPI ClientToScreen(HWND window, LPPOINT point);
int WINAPI GetSystemMetrics(int index);

// A window's device context, and the part of its client area that can be
// drawn: GetClipBox gives the rectangle around it and its kind, NULLREGION
// when none of the window can be seen (minimised, or wholly covered where
// the windows are not composited).
HDC WINAPI GetDC(HWND window);
int WINAPI ReleaseDC(HWND window, HDC dc);
int WINAPI GetClipBox(HDC dc, LPRECT rect);
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3

// System menu and cursor.
HMENU WINAPI GetSystemMenu(HWND window, BOOL revert);
BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
HCURSOR WINAPI SetCursor(HCURSOR cursor);

// Keyboard state: nonzero when the key is down now or was pressed since the
// previous query, whichever window has the focus.
SHORT WINAPI GetAsyncKeyState(int virtual_key);

// System services.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack_size,
                           LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                           LPDWORD thread_id);
void WINAPI Sleep(DWORD milliseconds);
[[noreturn]] void WINAPI ExitProcess(UINT exit_code);
HMODULE WINAPI LoadLibraryA(LPCSTR file_name);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR proc_name);
BOOL WINAPI FreeLibrary(HMODULE module);
BOOL WINAPI SystemParametersInfoA(UINT action, UINT uiParam, LPVOID pvParam, UINT winIni);

// Memory in whole pages straight from the system, cleared: reserved and
// committed in one call (MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE, the
// system choosing the address), released whole (MEM_RELEASE, size 0, the
// address VirtualAlloc gave).  Where the system has large pages it may use
// them for a large block; the block's contract is the same either way.
#define MEM_COMMIT 0x00001000
#define MEM_RESERVE 0x00002000
#define MEM_RELEASE 0x00008000
#define PAGE_READWRITE 0x04
LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocation_type, DWORD protect);
BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD free_type);

// The calling thread's last error, and the system's text for an error code:
// how a caller learns the platform's own reason for a failed call.
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
// The codes GetLastError answers after the platform's calls fail; the
// system's header has them from winerror.h, as the status codes.
#define ERROR_SUCCESS 0
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_MR_MID_NOT_FOUND 317
#define ERROR_INVALID_ADDRESS 487
#define ERROR_INVALID_WINDOW_HANDLE 1400
#define ERROR_INVALID_MENU_HANDLE 1401
#define ERROR_CANNOT_FIND_WND_CLASS 1407
#define ERROR_CLASS_ALREADY_EXISTS 1410
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD error);
DWORD WINAPI FormatMessageA(DWORD flags, const void* source, DWORD message_id, DWORD language_id,
                            LPSTR buffer, DWORD size, va_list* arguments);
