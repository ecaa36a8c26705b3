// The desktop's system services: the one built-in library "ddraw.dll",
// the screen-saver switch, and the failures whose reason SDL gives.
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>

#include "sdl_backend.h"

void sdl_fail_sdl(const char* what) {
    posix_fail(std::string(what) + ": " + SDL_GetError());
}

// ---- run-time libraries --------------------------------------------------------

namespace {
struct BuiltinModule {
    const char* name;
    int loads;
};
}  // namespace

static BuiltinModule ddraw_module{"ddraw.dll", 0};
static std::mutex module_mutex;

// The file part of a path, either separator.
static std::string file_part(const char* path) {
    const char* part = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') {
            part = p + 1;
        }
    }
    std::string name(part);
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name;
}

// Module names are matched as the system matches file names: without
// regard to case, and with ".dll" understood when no extension is given.
HMODULE WINAPI LoadLibraryA(LPCSTR file_name) {
    if (file_name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name = file_part(file_name);
    if (name != "ddraw.dll" && name != "ddraw") {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(module_mutex);
    ++ddraw_module.loads;
    return reinterpret_cast<HMODULE>(&ddraw_module);
}

static bool module_loaded(HMODULE module) {
    return module == reinterpret_cast<HMODULE>(&ddraw_module) && ddraw_module.loads > 0;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR proc_name) {
    std::lock_guard<std::mutex> lock(module_mutex);
    if (!module_loaded(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (proc_name == nullptr || std::strcmp(proc_name, "DirectDrawCreate") != 0) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // Through the generic function type, as every entry point leaves a module.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&sdl_direct_draw_create));
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    std::lock_guard<std::mutex> lock(module_mutex);
    if (!module_loaded(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    --ddraw_module.loads;
    return TRUE;
}

// ---- the screen saver ------------------------------------------------------------

// The switch is this process's: switching the saver off suspends the
// desktop's screen saver for as long as the process keeps it off (or lives),
// switching it on ends that suspension and leaves the desktop's own setting
// as it was.  Nothing is written to the user's settings, whatever winIni
// asks.  SDL inhibits the saver through the session bus where a desktop
// offers one and otherwise suspends it on the X server; its way back skips
// the X server when no session bus took the inhibition, so that step is
// made here.
BOOL WINAPI SystemParametersInfoA(UINT action, UINT uiParam, LPVOID pvParam, UINT) {
    if (action != SPI_GETSCREENSAVEACTIVE && action != SPI_SETSCREENSAVEACTIVE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (action == SPI_GETSCREENSAVEACTIVE && pvParam == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!sdl_video_start()) {
        return FALSE;
    }
    if (action == SPI_GETSCREENSAVEACTIVE) {
        *static_cast<BOOL*>(pvParam) = SDL_IsScreenSaverEnabled() ? TRUE : FALSE;
        return TRUE;
    }
    if (uiParam != 0) {
        if (!SDL_IsScreenSaverEnabled()) {
            SDL_EnableScreenSaver();
            sdl_x11_resume_screen_saver();
        }
    } else {
        SDL_DisableScreenSaver();
    }
    sdl_x11_flush();
    return TRUE;
}

// ---- the machine's graphics ------------------------------------------------------

// Linux gives every GPU driver's device a node under /dev/dri, and NVIDIA's
// own driver its control node; without either OpenGL can only be drawn by
// a software rasteriser.
bool sdl_gpu_devices_present() {
    for (const char* node : {"/dev/dri", "/dev/nvidiactl"}) {
        if (access(node, F_OK) == 0) {
            return true;
        }
    }
    return false;
}
