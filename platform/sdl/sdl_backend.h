// What the files of the SDL backend share among themselves: the window
// records behind HWND, the message queue, the reasons behind a failed call,
// and the hooks by which windows, keys and DirectDraw learn of each other.
// Nothing outside platform/sdl includes this header.
#pragma once

#include <SDL.h>
#include <ddraw.h>
#include <windows.h>

#include "posix/posix_system.h"

#include <string>
#include <vector>

// ---- failures ----------------------------------------------------------------
// Sets the last error to ERROR_BACKEND_REASON (posix_fail) with SDL's own
// reason after the SDL call that failed: "SDL_CreateWindow: <SDL_GetError()>".
void sdl_fail_sdl(const char* what);

// ---- messages and styles the backend uses among itself -----------------------
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr WPARAM SC_KEYMENU = 0xF100;
constexpr LPARAM HTCLIENT = 1;
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_THICKFRAME = 0x00040000u;

inline LPARAM sdl_make_lparam(int low, int high) {
    return static_cast<LPARAM>(static_cast<int32_t>(
        (static_cast<uint32_t>(low) & 0xFFFFu) | ((static_cast<uint32_t>(high) & 0xFFFFu) << 16)));
}

// ---- video and windows -----------------------------------------------------
// Starts SDL's video once; on failure sets the last error and gives false.
bool sdl_video_start();
// True where the machine has a GPU's device nodes, so that OpenGL may be
// drawn by hardware.
bool sdl_gpu_devices_present();

struct SdlMenuItem {
    UINT_PTR id;
    std::string text;
};

struct SdlX11Image;

struct SdlWindow {
    SDL_Window* sdl = nullptr;
    SDL_Renderer* renderer = nullptr;
    SdlX11Image* image = nullptr;  // the picture in X shared memory, once shown
    Uint32 id = 0;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    HCURSOR cursor = nullptr;  // the class cursor that default processing sets
    bool has_menu = false;     // GetSystemMenu made the menu below
    bool placed = false;       // the asked position applies once shown
    int x = 0;
    int y = 0;
    std::vector<SdlMenuItem> menu;
};

// The window behind a handle, or null when the handle names no live window.
SdlWindow* sdl_window_from(HWND window);
inline HWND sdl_handle(SdlWindow* window) {
    return reinterpret_cast<HWND>(window);
}
// Whether nothing of the window can be seen: minimised, hidden or wholly
// covered by others.  What is drawn into it then shows nowhere.
bool sdl_window_unseen(SdlWindow* window);
// The window an SDL event names, or null.
SdlWindow* sdl_window_by_id(Uint32 id);
// Queues a message for the window, as the system posts one.
void sdl_post(SdlWindow* window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure at once, as the system sends a message.
LRESULT sdl_send(SdlWindow* window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- the system menu ---------------------------------------------------------
// Runs the menu of the window until the user chooses an item or dismisses
// it; a chosen item is posted as WM_SYSCOMMAND with its id.  The menu opens
// at (x, y) in client coordinates, or from the keyboard at the client
// area's top-left corner with its first item highlighted.
void sdl_menu_track(SdlWindow* window, int x, int y, bool from_keyboard);

// ---- keys --------------------------------------------------------------------
// The virtual key of an SDL key, 0 for keys the backend does not name.
int sdl_virtual_key(SDL_Keycode key);
// Starts watching key presses, so that GetAsyncKeyState can report a key
// pressed and released between two queries.
void sdl_keys_start();
// Forgets the presses seen so far: keys that a menu consumed must not reach
// the program as presses.
void sdl_keys_forget();

// ---- X11 -----------------------------------------------------------------------
// Starts the backend's own X connection for keys; false when the session
// is not X11 or the server lacks XInput 2.
bool sdl_x11_keys_start();
void sdl_x11_keys_forget();
// The state of a key named by its X keysyms (a key may have several, as the
// left and right Shift): SDL_X11_KEY_DOWN and SDL_X11_KEY_PRESSED (since the
// previous query of the key), or -1 when there is no X connection.
constexpr int SDL_X11_KEY_DOWN = 1;
constexpr int SDL_X11_KEY_PRESSED = 2;
int sdl_x11_key_state(const unsigned long* keysyms, int count);
// False only when the session is X11 and the X server has no window
// manager, so that a full-screen request cannot be honoured.
bool sdl_x11_window_manager_present();
// Why the desktop could not be opened, as far as the environment tells:
// an empty text when nothing more is known than SDL's reason.
std::string sdl_x11_missing_display();
// Keeps SDL's own X connection, learnt from a window, for the call below.
// Also watches the window for its destruction by another client, and
// installs the backend's handlers of the X server's errors.
void sdl_x11_remember_connection(SDL_Window* window);
// A pass of the picture ended at its refresh wait: the next question of
// whether a window is covered reads the server's news again.
void sdl_x11_pass_ended();
// True while other windows cover the window wholly (on X11 without a
// compositor, which keeps every window's picture; false where that cannot
// be told).  Within a pass the answer is as of the pass's first read of the
// key connection.
bool sdl_x11_window_covered(SDL_Window* window);
// Installs the backend's handlers of the X server's errors, in place of
// Xlib's, which end the process; once SDL's video has started.
void sdl_x11_handle_errors();
// True when the X server no longer knows the window: another client
// destroyed it.  SDL must then not destroy it again, for SDL's hiding of a
// window waits for an unmap that a window the server has forgotten never
// sends.
bool sdl_x11_window_gone(SDL_Window* window);
// SDL's id of the window another client destroyed, once, for the pump to
// turn into a close request; 0 otherwise.
Uint32 sdl_x11_take_destroyed_window();
// Ends a suspension of the X screen saver that SDL made on its own X
// connection; nothing happens when SDL made none.
void sdl_x11_resume_screen_saver();
// Sends what SDL left in its X connection's buffer.
void sdl_x11_flush();

// ---- the picture in X shared memory --------------------------------------------
// The surface to draw the window's picture into, over an image that the X
// server shares, at the window's size (made again when that changes);
// null when the session is not X11 or the server shares no memory with
// this process.  Once it is given, the server has done with what was put
// before.
SDL_Surface* sdl_x11_image_surface(SdlWindow* window, int width, int height);
// The window's image as it is, made or remade by nothing; null when it has
// none.
SDL_Surface* sdl_x11_image_held(SdlWindow* window);
// Waits until the server has done with the last picture put, so that the
// image may be written.
void sdl_x11_image_wait(SdlWindow* window);
// Asks the server to copy the picture into the window, without waiting.
void sdl_x11_image_put(SdlWindow* window);
// Lets the image go with its window (DirectDraw first takes back what it
// kept there).
void sdl_x11_image_drop(SdlWindow* window);

// ---- DirectDraw ----------------------------------------------------------------
HRESULT WINAPI sdl_direct_draw_create(GUID* driver, LPDIRECTDRAW* ddraw, IUnknown* outer);
// The window is going: drop every texture of its renderer and every use of it.
void sdl_ddraw_window_gone(SdlWindow* window);
// The window lost the focus: an exclusive full screen loses its surfaces.
void sdl_ddraw_focus_lost(SdlWindow* window);
// The renderer lost its textures (a device reset).
void sdl_ddraw_device_reset();
// Draws the window's last picture into its renderer without presenting it,
// or clears it to black when it has none.
void sdl_ddraw_repaint(SdlWindow* window);
// The window's shared image is about to go: a surface whose contents it
// holds takes them back into its own memory.
void sdl_ddraw_image_going(SdlWindow* window);
