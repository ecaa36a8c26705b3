// A library preloaded into the program by bench_program.sh: it notes the
// time of every picture SDL presents or the backend puts itself, and, as the program ends, writes
// how many there were and how they were spaced to the file named by PRESENT_TIMES_FILE: "presents
// SECONDS MEDIAN_MS P99_MS P1_MS MAX_MS", the times between the first and the last.
// PRESENT_TIMES_SKIP_S, when set, leaves out the pictures of the program's first seconds (its start
// and warm-up).  The program ends by _exit, so that is where the summary
// is written.
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

struct SDL_Renderer;

namespace {
// Enough for 40 minutes at 60 Hz, or 100 s unpaced at 10,000 a second.
constexpr size_t MOST_PRESENTS = 1 << 20;
int64_t present_ns[MOST_PRESENTS];
size_t presents = 0;

int64_t now_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// When the library was loaded, which is when the program started.
const int64_t loaded_ns = now_ns();
int64_t process_start_ns() {
    return loaded_ns;
}

double interval_ms(const int64_t* sorted, size_t count, double fraction) {
    size_t at = std::min(count - 1, static_cast<size_t>(fraction * static_cast<double>(count)));
    return static_cast<double>(sorted[at]) / 1e6;
}

void write_summary() {
    const char* path = std::getenv("PRESENT_TIMES_FILE");
    FILE* file = path != nullptr ? std::fopen(path, "w") : nullptr;
    if (file == nullptr) {
        return;
    }
    if (presents < 3) {
        std::fprintf(file, "%zu 0 0 0 0 0\n", presents);
    } else {
        double seconds = static_cast<double>(present_ns[presents - 1] - present_ns[0]) / 1e9;
        // The intervals, in place of the times.
        size_t count = presents - 1;
        for (size_t i = 0; i < count; ++i) {
            present_ns[i] = present_ns[i + 1] - present_ns[i];
        }
        std::sort(present_ns, present_ns + count);
        std::fprintf(file, "%zu %.3f %.3f %.3f %.3f %.3f\n", presents, seconds,
                     interval_ms(present_ns, count, 0.5), interval_ms(present_ns, count, 0.99),
                     interval_ms(present_ns, count, 0.01),
                     static_cast<double>(present_ns[count - 1]) / 1e6);
    }
    std::fclose(file);
}
}  // namespace

// The time before which pictures are not counted, from PRESENT_TIMES_SKIP_S
// read at the first picture.
static int64_t counted_from_ns() {
    static const int64_t from = [] {
        const char* skip = std::getenv("PRESENT_TIMES_SKIP_S");
        const double seconds = skip != nullptr ? std::atof(skip) : 0.0;
        return process_start_ns() + static_cast<int64_t>(seconds * 1e9);
    }();
    return from;
}

static void note_present() {
    if (presents < MOST_PRESENTS && now_ns() >= counted_from_ns()) {
        present_ns[presents++] = now_ns();
    }
}

// Set while SDL presents: SDL's own put of its window surface is part of
// that present, not a picture of its own.
thread_local bool in_sdl_present = false;

extern "C" void SDL_RenderPresent(SDL_Renderer* renderer) {
    using Present = void (*)(SDL_Renderer*);
    static Present real = reinterpret_cast<Present>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
    in_sdl_present = true;
    real(renderer);
    in_sdl_present = false;
    note_present();
}

// The backend's own put of a window's picture in shared memory, which it
// makes in place of a present through SDL's software renderer.
extern "C" int XShmPutImage(void* display, unsigned long drawable, void* gc, void* image, int src_x,
                            int src_y, int dst_x, int dst_y, unsigned width, unsigned height,
                            int send_event) {
    using Put =
        int (*)(void*, unsigned long, void*, void*, int, int, int, int, unsigned, unsigned, int);
    static Put real = reinterpret_cast<Put>(dlsym(RTLD_NEXT, "XShmPutImage"));
    int status =
        real(display, drawable, gc, image, src_x, src_y, dst_x, dst_y, width, height, send_event);
    if (!in_sdl_present) {
        note_present();
    }
    return status;
}

extern "C" [[noreturn]] void _exit(int status) {
    using Exit = void (*)(int);
    write_summary();
    Exit real = reinterpret_cast<Exit>(dlsym(RTLD_NEXT, "_exit"));
    real(status);
    __builtin_unreachable();
}
