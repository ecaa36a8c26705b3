// The window rules that every backend keeps alike, written once: the table
// of window classes (RegisterClassA's checks, and the lookup by name that
// window creation and the procedures' calls go through) and the message
// queue that PeekMessageA takes from.  The windows themselves, and what
// fills the queue, are each backend's own.  The program's modules never
// include this header.
//
// Like the windows they serve, classes and messages belong to the thread
// that made them: nothing here is locked.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct WindowCoreClass {
    // As registered; found again whatever the case of the name asked for.
    std::string name;
    // The registration as given.  Its strings are the caller's and are not
    // read after RegisterClassA returns.
    WNDCLASSA registration;
};

// The last error RegisterClassA gives this registration, or 0 when it is
// accepted: a registration needs its record, a class name and a window
// procedure (ERROR_INVALID_PARAMETER), and a name that no class has yet,
// whatever the case (ERROR_CLASS_ALREADY_EXISTS).
DWORD window_core_class_refusal(const WNDCLASSA* window_class);
// RegisterClassA: the class's atom, or 0 with the last error set as
// window_core_class_refusal says.  A refused class leaves the table as it
// was: the class stays as first registered.
ATOM window_core_register_class(const WNDCLASSA* window_class);
// The class of this name, compared without regard to case; none for no
// name.  CreateWindowExA's class check: none means ERROR_CANNOT_FIND_WND_CLASS.
const WindowCoreClass* window_core_find_class(const char* name);
// Every class registered since the last reset, in order.
const std::vector<WindowCoreClass>& window_core_classes();

// Queues a message at the end.
void window_core_post(const MSG& message);
// Whether a message of this kind is queued for the window already.
bool window_core_queued(HWND window, UINT message);
// PeekMessageA over the queue: the first message for the window (any
// window's or the thread's, for none) whose number is in filter_min ..
// filter_max (any number, when both are 0), taken off the queue with
// PM_REMOVE.  No record to fill is ERROR_INVALID_PARAMETER.
BOOL window_core_peek(LPMSG msg, HWND window, UINT filter_min, UINT filter_max, UINT remove);
// Drops the messages of a window that is gone.
void window_core_forget_window(HWND window);
std::vector<MSG> window_core_messages();

// No classes and no messages, as at program start.
void window_core_reset();
