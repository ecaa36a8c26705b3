// The system menu: its items, and the modal loop that shows it over the
// window's client area and lets the user choose with the mouse or the keys.
//
// The menu is drawn into the window's own renderer, over the window's last
// picture, in SDL's 8 x 8 test font.  While it is open the thread stays in
// the loop, as in the system's own menu loop: the program's passes wait.
// Events that are not the menu's input (close requests, focus, exposure)
// end or survive the menu and are handed back to SDL's queue afterwards,
// so PeekMessageA still turns them into messages.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sdl_backend.h"
// After SDL.h, which it needs.
#include <SDL_test_font.h>

// A window's menu before the program appends anything: the system's Close.
static void reset_menu(SdlWindow* window) {
    window->menu.assign(1, SdlMenuItem{SC_CLOSE, "Close"});
    window->has_menu = true;
}

// The menu handle is the window's own record: each window has one menu.
HMENU WINAPI GetSystemMenu(HWND window, BOOL revert) {
    SdlWindow* record = sdl_window_from(window);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if ((record->style & WS_SYSMENU) == 0) {
        return nullptr;
    }
    if (revert) {
        reset_menu(record);
        return nullptr;
    }
    if (!record->has_menu) {
        reset_menu(record);
    }
    return reinterpret_cast<HMENU>(record);
}

BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
    SdlWindow* record = sdl_window_from(reinterpret_cast<HWND>(menu));
    if (record == nullptr || !record->has_menu) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (flags != MF_STRING || text == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    record->menu.push_back(SdlMenuItem{id, text});
    return TRUE;
}

// ---- layout and drawing ---------------------------------------------------------

constexpr int MENU_BORDER = 1;
constexpr int MENU_PAD_X = 12;
constexpr int MENU_PAD_Y = 3;
// Twelve items fit in the 240 rows of the program's window.
constexpr int MENU_ITEM_HEIGHT = 18;
constexpr int MENU_MIN_WIDTH = 100;

namespace {
struct MenuLayout {
    SDL_Rect box;
    int count;
};
}  // namespace

// The box at (x, y), moved left and up as far as needed to stay inside the
// client area (and never past its top-left corner).
static MenuLayout layout_menu(SdlWindow* window, int x, int y) {
    size_t longest = 0;
    for (const SdlMenuItem& item : window->menu) {
        longest = std::max(longest, item.text.size());
    }
    MenuLayout layout;
    layout.count = static_cast<int>(window->menu.size());
    layout.box.w = std::max(MENU_MIN_WIDTH, 2 * (MENU_BORDER + MENU_PAD_X) +
                                                static_cast<int>(longest) * FONT_CHARACTER_SIZE);
    layout.box.h = 2 * (MENU_BORDER + MENU_PAD_Y) + layout.count * MENU_ITEM_HEIGHT;
    int width;
    int height;
    SDL_GetWindowSize(window->sdl, &width, &height);
    layout.box.x = std::max(0, std::min(x, width - layout.box.w));
    layout.box.y = std::max(0, std::min(y, height - layout.box.h));
    return layout;
}

static SDL_Rect item_rect(const MenuLayout& layout, int index) {
    return SDL_Rect{layout.box.x + MENU_BORDER,
                    layout.box.y + MENU_BORDER + MENU_PAD_Y + index * MENU_ITEM_HEIGHT,
                    layout.box.w - 2 * MENU_BORDER, MENU_ITEM_HEIGHT};
}

static int item_at(const MenuLayout& layout, int x, int y) {
    for (int i = 0; i < layout.count; ++i) {
        SDL_Rect rect = item_rect(layout, i);
        SDL_Point point{x, y};
        if (SDL_PointInRect(&point, &rect)) {
            return i;
        }
    }
    return -1;
}

static bool inside_box(const MenuLayout& layout, int x, int y) {
    SDL_Point point{x, y};
    return SDL_PointInRect(&point, &layout.box);
}

static void draw_menu(SdlWindow* window, const MenuLayout& layout, int highlight) {
    SDL_Renderer* renderer = window->renderer;
    sdl_ddraw_repaint(window);
    SDL_SetRenderDrawColor(renderer, 0x80, 0x80, 0x80, 0xFF);
    SDL_RenderFillRect(renderer, &layout.box);
    SDL_Rect inner{layout.box.x + MENU_BORDER, layout.box.y + MENU_BORDER,
                   layout.box.w - 2 * MENU_BORDER, layout.box.h - 2 * MENU_BORDER};
    SDL_SetRenderDrawColor(renderer, 0xF0, 0xF0, 0xF0, 0xFF);
    SDL_RenderFillRect(renderer, &inner);
    for (int i = 0; i < layout.count; ++i) {
        SDL_Rect rect = item_rect(layout, i);
        if (i == highlight) {
            SDL_SetRenderDrawColor(renderer, 0x30, 0x60, 0xC0, 0xFF);
            SDL_RenderFillRect(renderer, &rect);
            SDL_SetRenderDrawColor(renderer, 0xFF, 0xFF, 0xFF, 0xFF);
        } else {
            SDL_SetRenderDrawColor(renderer, 0x00, 0x00, 0x00, 0xFF);
        }
        SDLTest_DrawString(renderer, rect.x + MENU_PAD_X,
                           rect.y + (MENU_ITEM_HEIGHT - FONT_CHARACTER_SIZE) / 2,
                           window->menu[static_cast<size_t>(i)].text.c_str());
    }
    SDL_RenderPresent(renderer);
}

// ---- the loop ---------------------------------------------------------------------

static bool is_input(Uint32 type) {
    return (type >= SDL_KEYDOWN && type < SDL_JOYAXISMOTION);
}

namespace {
// Where one opening of the menu stands between two events.
struct MenuTrack {
    MenuLayout layout;
    int highlight;
    int chosen;
    bool escape_down;
    bool open;
};
}  // namespace

// The window an event of the kinds the menu looks at names, or 0.
static Uint32 event_window_id(const SDL_Event& event) {
    switch (event.type) {
        case SDL_WINDOWEVENT:
            return event.window.windowID;
        case SDL_MOUSEMOTION:
            return event.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return event.button.windowID;
        default:
            return 0;
    }
}

// Events that are not input belong to the program and are handed back to
// it afterwards; some of them also end the menu or move it.
static void menu_window_event(MenuTrack& track, SdlWindow* window, const SDL_Event& event) {
    if (event.type == SDL_QUIT) {
        track.open = false;
        return;
    }
    if (event.type != SDL_WINDOWEVENT || event.window.windowID != window->id) {
        return;
    }
    Uint8 what = event.window.event;
    if (what == SDL_WINDOWEVENT_CLOSE || what == SDL_WINDOWEVENT_FOCUS_LOST ||
        what == SDL_WINDOWEVENT_HIDDEN || what == SDL_WINDOWEVENT_MINIMIZED) {
        track.open = false;
    } else if (what == SDL_WINDOWEVENT_SIZE_CHANGED) {
        track.layout = layout_menu(window, track.layout.box.x, track.layout.box.y);
    }
}

static void menu_key_down(MenuTrack& track, SDL_Keycode key) {
    switch (key) {
        case SDLK_UP:
            track.highlight = track.highlight <= 0 ? track.layout.count - 1 : track.highlight - 1;
            break;
        case SDLK_DOWN:
            track.highlight = (track.highlight + 1) % track.layout.count;
            break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_SPACE:
            if (track.highlight >= 0) {
                track.chosen = track.highlight;
                track.open = false;
            }
            break;
        case SDLK_ESCAPE:
            track.escape_down = true;
            break;
        case SDLK_APPLICATION:
        case SDLK_MENU:
            track.open = false;
            break;
        default:
            break;
    }
}

static void menu_input(MenuTrack& track, SdlWindow* window, const SDL_Event& event) {
    const bool ours = event_window_id(event) == window->id;
    if (event.type == SDL_MOUSEMOTION && ours) {
        int over = item_at(track.layout, event.motion.x, event.motion.y);
        if (over >= 0 || !inside_box(track.layout, event.motion.x, event.motion.y)) {
            track.highlight = over;
        }
    } else if (event.type == SDL_MOUSEBUTTONUP) {
        // A release decides: on an item it chooses, outside the box it
        // dismisses, so the press and release of one click stay together.
        int over = ours ? item_at(track.layout, event.button.x, event.button.y) : -1;
        if (over >= 0) {
            track.chosen = over;
            track.open = false;
        } else if (!ours || !inside_box(track.layout, event.button.x, event.button.y)) {
            track.open = false;
        }
    } else if (event.type == SDL_KEYDOWN) {
        menu_key_down(track, event.key.keysym.sym);
    } else if (event.type == SDL_KEYUP && event.key.keysym.sym == SDLK_ESCAPE &&
               track.escape_down) {
        // Dismissed when Escape comes up, so that the program never sees
        // the menu's Escape as held.
        track.open = false;
    }
}

void sdl_menu_track(SdlWindow* window, int x, int y, bool from_keyboard) {
    if (!window->has_menu) {
        reset_menu(window);
    }
    HWND handle = sdl_handle(window);
    MenuTrack track;
    track.layout = layout_menu(window, x, y);
    track.highlight = from_keyboard ? 0 : item_at(track.layout, x, y);
    track.chosen = -1;
    track.escape_down = false;
    track.open = true;
    std::vector<SDL_Event> handed_back;
    draw_menu(window, track.layout, track.highlight);
    while (track.open && sdl_window_from(handle) != nullptr) {
        SDL_Event event;
        if (!SDL_WaitEventTimeout(&event, 250)) {
            draw_menu(window, track.layout, track.highlight);
            continue;
        }
        if (is_input(event.type)) {
            menu_input(track, window, event);
        } else {
            handed_back.push_back(event);
            menu_window_event(track, window, event);
        }
        if (track.open) {
            draw_menu(window, track.layout, track.highlight);
        }
    }
    for (SDL_Event& event : handed_back) {
        SDL_PushEvent(&event);
    }
    if (sdl_window_from(handle) == nullptr) {
        return;
    }
    sdl_ddraw_repaint(window);
    SDL_RenderPresent(window->renderer);
    // The keys the menu took are not the program's presses.
    sdl_keys_forget();
    if (track.chosen >= 0) {
        sdl_post(window, WM_SYSCOMMAND, window->menu[static_cast<size_t>(track.chosen)].id, 0);
    }
}
