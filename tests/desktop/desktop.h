// What the desktop tests share: an X server of a test's own (Xvfb, with a
// window manager when asked), programs started and waited for with a
// bound, and looks at the X server (windows, their geometry, the picture
// on the screen, the screen saver, the cursor).
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace desktop {

// Calls done() every 20 ms until it gives true or timeout_ms have passed.
bool wait_until(const std::function<bool()>& done, int timeout_ms);

// Xvfb on a free display number, chosen by the server (-displayfd), ended
// with the object.  The test's own connection keeps the server from
// resetting between its other clients.
class XServer {
public:
    explicit XServer(const std::string& screen = "1280x1024x24");
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return display_ != nullptr; }
    const std::string& name() const { return name_; }
    Display* x() const { return display_; }
    // Starts openbox and waits until it has announced itself.
    bool start_window_manager();
    // Kills the server, as a crash or a lost connection would end it; the
    // test's own connection is then left alone, and x() is null.
    void kill_now();

private:
    void start(const std::string& screen);

    pid_t server_ = -1;
    pid_t window_manager_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

// A program started with this X server as its display (or none), with its
// output in files; killed with the object if it still runs.
class Process {
public:
    struct Setting {
        std::string name;
        std::optional<std::string> value;  // none: removed from the environment
    };
    // Of two settings of one name, the later one holds.
    Process(const std::vector<std::string>& argv, const std::vector<Setting>& settings);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status, or none if it has not ended within timeout_ms
    // (a process killed by a signal gives 128 + the signal).
    std::optional<int> wait_exit(int timeout_ms);
    bool running();
    std::string out() const;
    std::string err() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string out_path_;
    std::string err_path_;
};

// Flarewake's standard error without the one line it prints on opening its
// window ("flarewake: <the camera>; screen <format>"), and that line alone.
std::string without_start_line(const std::string& err);
std::string start_line(const std::string& err);

// Runs a command to its end (bounded), with DISPLAY set; its exit status.
int run(const std::vector<std::string>& argv, const std::string& display, int timeout_ms = 10000);

// The mapped window with this name (WM_NAME), searched below the root.
Window find_window(Display* x, const std::string& name);

struct Box {
    int x;
    int y;
    int width;
    int height;
    bool operator==(const Box&) const = default;
};
std::string to_string(const Box& box);
// The client area of a window, in screen coordinates.
std::optional<Box> client_box(Display* x, Window window);
// Moves the pointer to the middle of the window, where the focus follows it
// without a window manager, and presses the keys there (xdotool's names):
// xdotool's exit status, or -1 when the window has no client area.
int press_keys_on(Display* x, const std::string& display, Window window,
                  const std::vector<std::string>& keys);

// A picture of part of the screen, as 0xRRGGBB words.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int px, int py) const { return pixels[static_cast<size_t>(py) * width + px]; }
};
Picture grab(Display* x, const Box& box);
// Writes the picture as PNG (through a PPM and ImageMagick).
void save(const Picture& picture, const std::string& path);
// True when every channel is within tolerance.
bool near(uint32_t a, uint32_t b, int tolerance);
std::string hex(uint32_t rgb);

// XScreenSaverQueryInfo: the state (ScreenSaverOff, On, Disabled) and the
// idle time.
struct SaverState {
    int state;
    unsigned long idle_ms;
};
SaverState screen_saver(Display* x);
// Sets the X server's screen-saver timeout.
void set_screen_saver_timeout(Display* x, int seconds);
// True when the cursor now shown has no visible pixel.
bool cursor_hidden(Display* x);

}  // namespace desktop
