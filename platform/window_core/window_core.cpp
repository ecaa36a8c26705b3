// The class table and the message queue shared by the backends.
#include "window_core.h"

#include <strings.h>

#include <algorithm>
#include <deque>

namespace {

// Atoms of registered classes start here, as the system numbers them.
constexpr ATOM FIRST_CLASS_ATOM = 0xC000;

// Entries leave only through the reset, so an index stays fixed, but growth may move them: a
// pointer from the lookup holds only until the next registration or reset.
std::vector<WindowCoreClass> classes;
std::deque<MSG> queue;

bool message_matches(const MSG& m, HWND window, UINT filter_min, UINT filter_max) {
    if (window != nullptr && m.hwnd != window) {
        return false;
    }
    // Only two zeros mean no filter: 0 and 5 admit messages 0 to 5, and a minimum above the
    // maximum admits none.
    return (filter_min == 0 && filter_max == 0) ||
           (m.message >= filter_min && m.message <= filter_max);
}

}  // namespace

DWORD window_core_class_refusal(const WNDCLASSA* window_class) {
    if (window_class == nullptr || window_class->lpszClassName == nullptr ||
        window_class->lpfnWndProc == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (window_core_find_class(window_class->lpszClassName) != nullptr) {
        return ERROR_CLASS_ALREADY_EXISTS;
    }
    return 0;
}

ATOM window_core_register_class(const WNDCLASSA* window_class) {
    DWORD refusal = window_core_class_refusal(window_class);
    if (refusal != 0) {
        SetLastError(refusal);
        return 0;
    }
    // The name is copied into a string of its own; the record beside it is copied with its
    // pointers as they are.
    classes.push_back(WindowCoreClass{window_class->lpszClassName, *window_class});
    // Counted after the push: the first class gets 0xC000, the third 0xC002.
    return static_cast<ATOM>(FIRST_CLASS_ATOM + classes.size() - 1);
}

const WindowCoreClass* window_core_find_class(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const WindowCoreClass& entry : classes) {
        if (strcasecmp(entry.name.c_str(), name) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

const std::vector<WindowCoreClass>& window_core_classes() {
    return classes;
}

void window_core_post(const MSG& message) {
    queue.push_back(message);
}

bool window_core_queued(HWND window, UINT message) {
    // Here a null window matches only messages posted without one, not every message as in the
    // peek.
    return std::any_of(queue.begin(), queue.end(),
                       [&](const MSG& m) { return m.hwnd == window && m.message == message; });
}

BOOL window_core_peek(LPMSG msg, HWND window, UINT filter_min, UINT filter_max, UINT remove) {
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (message_matches(*it, window, filter_min, filter_max)) {
            *msg = *it;
            // The message is copied out before this, and the loop left right after, since erasing
            // invalidates the iterator.
            if (remove & PM_REMOVE) {
                queue.erase(it);
            }
            return TRUE;
        }
    }
    return FALSE;
}

void window_core_forget_window(HWND window) {
    std::erase_if(queue, [window](const MSG& m) { return m.hwnd == window; });
}

std::vector<MSG> window_core_messages() {
    // A copy, oldest first, which later posts and peeks don't change.
    return {queue.begin(), queue.end()};
}

void window_core_reset() {
    // Atoms derive from the table's size, so they start again at 0xC000.
    classes.clear();
    queue.clear();
}
