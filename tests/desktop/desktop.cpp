/*
 * Runs programs as child processes, most of them against a private X server, and reads back what
 * they put on its screen and in their output. Children start in spawn; wait_until bounds the
 * waiting for their end, for the window manager and for its first frame. XServer owns the server's
 * process and one Xlib connection, and the functions taking a Display* ask their questions through
 * such a connection: find_window gives a window, client_box its place, grab the pixels there.
 * Constructing an XServer also replaces the X error handler of the whole process, so failed
 * requests come back as zero, None or null, which the window lookups and grab test for.
 */
#include "desktop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/scrnsaver.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared outside the namespace, so that it names the C library's variable and not a new
// desktop::environ.
extern char** environ;

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace desktop {

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Asked before the clock is read, so done() runs at least once even with a timeout of 0,
        // which Process::running relies on. A slow done() is not interrupted: the timeout bounds
        // the polling, not the call.
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Sends the signal and reaps the child, waiting at most a second before
// killing it outright.
static void end_child(pid_t pid) {
    // -1 stands for a child that was never started. Passed on to kill, it would signal every
    // process this user may signal, and 0 the test's own process group.
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    // waitpid gives 0 while the child runs and its pid once, when it is reaped. The pid must
    // therefore not have been reaped before: it would never match here, and the number may by then
    // belong to another process.
    bool gone = wait_until([pid] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 1000);
    if (!gone) {
        // SIGKILL cannot be caught or ignored, so the wait that follows needs no time limit.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// The environment of this process with the settings applied, as the
// strings a child is given.
static std::vector<std::string> environment_with(const std::vector<Process::Setting>& settings) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const Process::Setting& setting : settings) {
            replaced = replaced || setting.name == name;
        }
        // A name found in the settings is dropped here even when its setting has no value; that is
        // how a variable gets removed.
        if (!replaced) {
            result.push_back(text);
        }
    }
    // A later setting of the same name wins, so that a test can start from
    // a common list and change one entry.
    for (size_t i = 0; i < settings.size(); ++i) {
        bool overridden = false;
        for (size_t later = i + 1; later < settings.size(); ++later) {
            overridden = overridden || settings[later].name == settings[i].name;
        }
        // With A=1 followed by A without a value, the first is overridden and the second adds
        // nothing, so A is absent; in the opposite order the result holds A=1.
        if (settings[i].value && !overridden) {
            result.push_back(settings[i].name + "=" + *settings[i].value);
        }
    }
    return result;
}

// The pointers lead into the strings of texts, which must outlive the result and stay unmodified.
// The null at the end is how exec finds the end of the list.
static std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// Everything the child needs is made before the fork: a test process may
// have threads, and between fork and exec only plain system calls are safe.
static pid_t spawn(const std::vector<std::string>& argv,
                   const std::vector<Process::Setting>& settings, int out_fd, int err_fd,
                   int keep_fd) {
    std::vector<std::string> arg_texts = argv;
    std::vector<std::string> env_texts = environment_with(settings);
    std::vector<char*> args = pointers(arg_texts);
    std::vector<char*> env = pointers(env_texts);
    int null_fd = open("/dev/null", O_RDWR);
    pid_t pid = fork();
    // Taken by the parent and also when fork fails; the -1 then goes back to the caller, and
    // end_child ignores it.
    if (pid != 0) {
        close(null_fd);
        return pid;
    }
    // A test process that dies (an X error ends it) takes its X server and
    // programs along instead of leaving them running.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(null_fd, 0);
    dup2(out_fd >= 0 ? out_fd : null_fd, 1);
    dup2(err_fd >= 0 ? err_fd : null_fd, 2);
    // Inherited descriptors would keep pipes and X connections of the test open in the child.
    // null_fd goes too, its copies being in place by now; a keep_fd of -1 spares none.
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keep_fd) {
            close(fd);
        }
    }
    // A bare name such as openbox is looked up on this process's PATH, not on the one in env.
    execvpe(args[0], args.data(), env.data());
    // Reached only when exec fails; 127 is what a shell reports for a command not found. _exit
    // leaves out the exit handlers and the stdio buffers copied from the test process.
    _exit(127);
}

// Windows come and go under the test's feet (SDL replaces a window when it
// gives it a renderer): a request about a window that is gone answers
// nothing instead of ending the test.
static int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

XServer::XServer(const std::string& screen) {
    XSetErrorHandler(ignore_x_error);
    // Servers starting side by side may race for one display number; the
    // one that loses exits without announcing any, and a new start picks
    // the next free number.
    for (int attempt = 0; attempt < 3 && display_ == nullptr; ++attempt) {
        // Does nothing on the first pass; later it ends a server that started but gave no
        // connection. server_ is reset because start can return before spawning, and the
        // destructor would then signal a reaped pid.
        end_child(server_);
        server_ = -1;
        start(screen);
    }
}

// Reads the display number the server writes to a pipe, then connects to it. Any failure leaves
// display_ null, which the constructor's loop and ok() test.
void XServer::start(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    server_ = spawn(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp"},
        {}, -1, -1, fds[1]);
    // With the parent's copy of the write end closed, a server that exits without a number shows
    // up as end of file instead of using up the ten seconds.
    close(fds[1]);
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        int polled = poll(&ready, 1, 100);
        if (polled < 0 && errno != EINTR) {
            break;
        }
        char c;
        // A hang-up without data has to reach the read below, since its 0 bytes are what ends the
        // loop for a dead server.
        if (polled <= 0 || (ready.revents & (POLLIN | POLLHUP)) == 0) {
            continue;
        }
        // The number ends with a newline: "99" and a newline give display ":99".
        if (read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        return;
    }
    display_ = XOpenDisplay((":" + number).c_str());
    if (display_ != nullptr) {
        name_ = ":" + number;
    }
}

void XServer::kill_now() {
    // The wait makes sure the server is gone on return, and -1 keeps the destructor from
    // signalling it again. The window manager's process is left for the destructor to end.
    if (server_ > 0) {
        kill(server_, SIGKILL);
        waitpid(server_, nullptr, 0);
        server_ = -1;
    }
    // Closing a connection to a dead server is an I/O error, which Xlib
    // answers by ending this process.
    display_ = nullptr;
}

XServer::~XServer() {
    // Clients go before the server: XCloseDisplay still talks to it, and a dead server would turn
    // that into a fatal I/O error.
    end_child(window_manager_);
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
    end_child(server_);
}

static bool window_manager_announced(Display* x) {
    Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long count;
    unsigned long after;
    unsigned char* data = nullptr;
    // Asking for a property that is not set also succeeds, with a count of 0, so the count
    // decides.
    bool found = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type,
                                    &format, &count, &after, &data) == Success &&
                 count == 1;
    if (data != nullptr) {
        XFree(data);
    }
    return found;
}

// True once the window manager has framed a window mapped for the purpose:
// openbox announces itself before it answers map requests, and a window
// mapped in between stays unmapped (SDL then waits for it for ever).  A
// request it missed is tried again with a new window.
static bool window_manager_frames_windows(Display* x) {
    constexpr int FRAME_WAIT_MS = 1000;
    Window probe = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    XMapWindow(x, probe);
    XSync(x, False);
    bool framed = wait_until(
        [&] {
            Window root;
            Window parent = None;
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(x, probe, &root, &parent, &children, &count) && children != nullptr) {
                XFree(children);
            }
            // Framing shows as a new parent: the probe starts as a child of the root and is moved
            // into the frame window. A failed query leaves parent at None and does not count.
            return parent != None && parent != root;
        },
        FRAME_WAIT_MS);
    XDestroyWindow(x, probe);
    XSync(x, False);
    return framed;
}

bool XServer::start_window_manager() {
    window_manager_ = spawn({"openbox"}, {{"DISPLAY", name_}}, -1, -1, -1);
    // Each probe may take a second, so the second wait makes about ten tries, and the last can run
    // past the ten seconds.
    return wait_until([this] { return window_manager_announced(display_); }, 10000) &&
           wait_until([this] { return window_manager_frames_windows(display_); }, 10000);
}

// A new file of its own, named for what it holds; the caller removes it.
static std::string temporary_path(const std::string& what) {
    std::string path = "/tmp/flarewake_desktop_XXXXXX." + what;
    // Fills in the X's inside path itself and creates the file, which reserves the name. The
    // suffix length counts the dot: 4 for "out".
    int fd = mkstemps(path.data(), static_cast<int>(what.size()) + 1);
    if (fd >= 0) {
        close(fd);
    }
    return path;
}

Process::Process(const std::vector<std::string>& argv, const std::vector<Setting>& settings)
    : out_path_(temporary_path("out")), err_path_(temporary_path("err")) {
    int out_fd = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err_fd = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_ = spawn(argv, settings, out_fd, err_fd, -1);
    // The child holds its own copies as descriptors 1 and 2, so closing these does not cut off its
    // output.
    close(out_fd);
    close(err_fd);
}

Process::~Process() {
    // A known status means the child has been reaped, and its pid must not be signalled any more.
    if (!status_) {
        end_child(pid_);
    }
    unlink(out_path_.c_str());
    unlink(err_path_.c_str());
}

static int status_code(int status) {
    // An exit with 3 gives 3, an end by SIGTERM (15) gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<int> Process::wait_exit(int timeout_ms) {
    // A child can be reaped only once, so its status is kept and later calls answer from it. After
    // a timeout the result is empty and the call can be repeated.
    if (status_) {
        return status_;
    }
    wait_until(
        [this] {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status_code(status);
            }
            return status_.has_value();
        },
        timeout_ms);
    return status_;
}

bool Process::running() {
    // Looks once without waiting. If the program has ended, this also reaps it and stores its
    // status.
    return !wait_exit(0).has_value();
}

// Gives an empty string for a file that cannot be opened. As output goes to files, it can be read
// while the program runs, and no full pipe can block the program.
static std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Process::out() const {
    return read_file(out_path_);
}
std::string Process::err() const {
    return read_file(err_path_);
}

int run(const std::vector<std::string>& argv, const std::string& display, int timeout_ms) {
    Process process(argv, {{"DISPLAY", display}});
    // -1 lies outside the exit statuses 0 to 255 and means the time ran out; the destructor of
    // process then ends the program.
    return process.wait_exit(timeout_ms).value_or(-1);
}

static std::string window_name(Display* x, Window window) {
    char* name = nullptr;
    std::string result;
    if (XFetchName(x, window, &name) && name != nullptr) {
        result = name;
        XFree(name);
    }
    return result;
}

static Window find_below(Display* x, Window parent, const std::string& name) {
    Window root;
    Window up;
    Window* children = nullptr;
    unsigned int count = 0;
    // A window that vanished during the walk counts as having no match, and the search goes on
    // with its siblings.
    if (!XQueryTree(x, parent, &root, &up, &children, &count)) {
        return None;
    }
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x, children[i], &attributes) &&
            attributes.map_state == IsViewable && window_name(x, children[i]) == name) {
            found = children[i];
        } else {
            // The search goes down the whole tree, depth first, because a window manager puts the
            // program's window inside a frame, where it is no longer a child of the root.
            found = find_below(x, children[i], name);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

Window find_window(Display* x, const std::string& name) {
    return find_below(x, DefaultRootWindow(x), name);
}

std::string to_string(const Box& box) {
    return std::to_string(box.width) + "x" + std::to_string(box.height) + "+" +
           std::to_string(box.x) + "+" + std::to_string(box.y);
}

std::optional<Box> client_box(Display* x, Window window) {
    XWindowAttributes attributes;
    Window child;
    int left = 0;
    int top = 0;
    // The attributes give a position relative to the parent, which may be a frame; translating the
    // window's own 0,0 gives it relative to the screen.
    bool ok = XGetWindowAttributes(x, window, &attributes) &&
              XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &left, &top, &child);
    if (!ok) {
        return std::nullopt;
    }
    return Box{left, top, attributes.width, attributes.height};
}

int press_keys_on(Display* x, const std::string& display, Window window,
                  const std::vector<std::string>& keys) {
    const std::optional<Box> box = client_box(x, window);
    if (!box) {
        return -1;
    }
    // One xdotool call does both steps in order, and "key" comes last because the key names follow
    // it. A 640x480 box at 100,50 puts the pointer at 420,290.
    std::vector<std::string> argv = {"xdotool", "mousemove",
                                     std::to_string(box->x + box->width / 2),
                                     std::to_string(box->y + box->height / 2), "key"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    return run(argv, display);
}

// One channel of a pixel scaled to 8 bits, whatever the width of its mask.
static uint32_t channel(unsigned long pixel, unsigned long mask) {
    // Counting the trailing zeros of 0 is undefined, and the division below would have 0 as its
    // divisor.
    if (mask == 0) {
        return 0;
    }
    int shift = __builtin_ctzl(mask);
    unsigned long top = mask >> shift;
    // For the 5-bit mask 0xF800 the shift is 11 and top is 31, so a field of 31 gives 255 and 16
    // gives 131. An 8-bit channel keeps its value.
    return static_cast<uint32_t>(((pixel & mask) >> shift) * 255 / top);
}

Picture grab(Display* x, const Box& box) {
    Picture picture;
    // Reads the root window, so whatever covers the box is in the picture too. A box reaching past
    // the screen's edge makes the request fail, and the result is an empty 0 by 0 picture.
    XImage* image =
        XGetImage(x, DefaultRootWindow(x), box.x, box.y, static_cast<unsigned>(box.width),
                  static_cast<unsigned>(box.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return picture;
    }
    Visual* visual = DefaultVisual(x, DefaultScreen(x));
    picture.width = box.width;
    picture.height = box.height;
    picture.pixels.resize(static_cast<size_t>(box.width) * box.height);
    for (int py = 0; py < box.height; ++py) {
        for (int px = 0; px < box.width; ++px) {
            unsigned long p = XGetPixel(image, px, py);
            picture.pixels[static_cast<size_t>(py) * box.width + px] =
                (channel(p, visual->red_mask) << 16) | (channel(p, visual->green_mask) << 8) |
                channel(p, visual->blue_mask);
        }
    }
    XDestroyImage(image);
    return picture;
}

void save(const Picture& picture, const std::string& path) {
    std::string ppm = path + ".ppm";
    {
        // The inner block closes the stream, and so writes out its buffer, before convert reads
        // the file.
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
        for (uint32_t p : picture.pixels) {
            char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8),
                           static_cast<char>(p)};
            out.write(rgb, 3);
        }
    }
    Process convert({"/usr/bin/convert", ppm, path}, {});
    convert.wait_exit(10000);
    unlink(ppm.c_str());
}

bool near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        // Signed, since an unsigned difference would wrap below zero. The tolerance is inclusive:
        // 0x10 and 0x14 are near at 4 and not at 3. Bits above the 24 of the colour are ignored.
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) {
            return false;
        }
    }
    return true;
}

std::string hex(uint32_t rgb) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", rgb);
    return text;
}

SaverState screen_saver(Display* x) {
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    XScreenSaverQueryInfo(x, DefaultRootWindow(x), info);
    SaverState state{info->state, info->idle};
    XFree(info);
    return state;
}

void set_screen_saver_timeout(Display* x, int seconds) {
    XSetScreenSaver(x, seconds, 0, DontPreferBlanking, AllowExposures);
    // Waits until the server has handled the change, so that it holds for other clients when this
    // returns.
    XSync(x, False);
}

bool cursor_hidden(Display* x) {
    XFixesCursorImage* cursor = XFixesGetCursorImage(x);
    if (cursor == nullptr) {
        return false;
    }
    bool hidden = true;
    for (int i = 0; i < cursor->width * cursor->height; ++i) {
        // The top byte of a cursor pixel is its alpha; one pixel with any opacity makes the cursor
        // count as shown.
        if ((cursor->pixels[i] >> 24) != 0) {
            hidden = false;
        }
    }
    XFree(cursor);
    return hidden;
}

static bool is_start_line(const std::string& line) {
    // Searching backwards from position 0 tests only the beginning of the line. Both parts are
    // required, so other messages starting with "flarewake: " are not taken for the start line.
    return line.rfind("flarewake: ", 0) == 0 && line.find("; screen ") != std::string::npos;
}

std::string without_start_line(const std::string& err) {
    std::string rest;
    size_t begin = 0;
    while (begin < err.size()) {
        size_t end = err.find('\n', begin);
        // The newline stays with its line, so the remaining text keeps its exact bytes, including
        // a last line without a newline.
        end = end == std::string::npos ? err.size() : end + 1;
        std::string line = err.substr(begin, end - begin);
        if (!is_start_line(line)) {
            rest += line;
        }
        begin = end;
    }
    return rest;
}

std::string start_line(const std::string& err) {
    size_t begin = 0;
    while (begin < err.size()) {
        size_t end = err.find('\n', begin);
        end = end == std::string::npos ? err.size() : end;
        std::string line = err.substr(begin, end - begin);
        if (is_start_line(line)) {
            return line;
        }
        // Skips the newline, which the returned line leaves out; after an unterminated last line
        // this passes the end and stops the loop.
        begin = end + 1;
    }
    return "";
}

}  // namespace desktop
