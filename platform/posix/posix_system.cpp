// System services over POSIX: the last error and its text, memory blocks,
// sleeping, threads, process exit, the multimedia clock and COM
// initialisation.
#include "posix_system.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

// ---- the process's writes ---------------------------------------------------

// A write to a pipe whose reader has gone (stderr into a closed pager or
// log) fails with EPIPE instead of ending the process: the program's lines
// are for the user, and losing one must not lose the program.  Set as the
// program is loaded, before anything can write.
static const bool broken_pipes_ignored = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
}();

// ---- memory --------------------------------------------------------------------

// The platform's backends are C++ over C interfaces and the program never
// catches: where the memory runs out inside one (a string, a list), the
// exception would end the process through abort() with the library's
// words.  It ends instead as any allocation the program makes itself does
// when it fails: one line, status 1.
[[noreturn]] static void on_uncaught() {
    bool out_of_memory = false;
    if (std::exception_ptr uncaught = std::current_exception()) {
        try {
            std::rethrow_exception(uncaught);
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        } catch (...) {
        }
    }
    if (!out_of_memory) {
        std::abort();
    }
    static const char line[] = "flarewake: out of memory\n";
    ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
    (void)written;
    _exit(1);
}

static const bool out_of_memory_told = [] {
    std::set_terminate(on_uncaught);
    return true;
}();

// ---- last error ----------------------------------------------------------------

static thread_local DWORD last_error = ERROR_SUCCESS;
static thread_local std::string last_reason;

DWORD WINAPI GetLastError() {
    return last_error;
}

void WINAPI SetLastError(DWORD error) {
    last_error = error;
}

void posix_fail(const std::string& reason) {
    last_reason = reason;
    last_error = ERROR_BACKEND_REASON;
}

const std::string& posix_last_reason() {
    return last_reason;
}

struct ErrorText {
    DWORD code;
    const char* text;
};

static const ErrorText error_texts[] = {
    {ERROR_SUCCESS, "The operation succeeded."},
    {ERROR_INVALID_HANDLE, "The handle is not valid."},
    {ERROR_NOT_ENOUGH_MEMORY, "There is not enough memory for this operation."},
    {ERROR_INVALID_PARAMETER, "A parameter is not valid."},
    {ERROR_INSUFFICIENT_BUFFER, "The buffer is too small for the data."},
    {ERROR_MOD_NOT_FOUND, "The module was not found."},
    {ERROR_PROC_NOT_FOUND, "The procedure was not found in the module."},
    {ERROR_INVALID_WINDOW_HANDLE, "The window handle is not valid."},
    {ERROR_INVALID_MENU_HANDLE, "The menu handle is not valid."},
    {ERROR_CANNOT_FIND_WND_CLASS, "The window class is not registered."},
    {ERROR_CLASS_ALREADY_EXISTS, "The window class is already registered."},
    {ERROR_RESOURCE_NAME_NOT_FOUND, "The resource was not found."},
    {ERROR_INVALID_ADDRESS, "The address is not that of a block."},
};

static const char* error_text(DWORD code) {
    if (code == ERROR_BACKEND_REASON) {
        return last_reason.c_str();
    }
    for (const ErrorText& entry : error_texts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    return nullptr;
}

// Only the system's message table is offered (FORMAT_MESSAGE_FROM_SYSTEM),
// into the caller's buffer.  The text has no line break at its end, so that
// a caller can print it inside a line of its own.
DWORD WINAPI FormatMessageA(DWORD flags, const void*, DWORD message_id, DWORD, LPSTR buffer,
                            DWORD size, va_list*) {
    constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 ||
        (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0 || buffer == nullptr) {
        last_error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    const char* text = error_text(message_id);
    if (text == nullptr) {
        last_error = ERROR_MR_MID_NOT_FOUND;
        return 0;
    }
    size_t length = std::strlen(text);
    if (length + 1 > size) {
        last_error = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    std::memcpy(buffer, text, length + 1);
    return static_cast<DWORD>(length);
}

// One character of a message, control characters escaped.
static void append_shown(std::string& text, unsigned char c) {
    if (c == '\n') {
        text += "\\n";
    } else if (c == '\t') {
        text += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        text += escaped;
    } else {
        text += static_cast<char>(c);
    }
}

std::string posix_one_line(const std::string& text) {
    std::string line;
    for (char c : text) {
        append_shown(line, static_cast<unsigned char>(c));
    }
    return line;
}

std::string posix_quoted(const std::string& value) {
    std::string text = "\"";
    const size_t shown = value.size() < QUOTED_VALUE_MAX ? value.size() : QUOTED_VALUE_MAX;
    for (size_t i = 0; i < shown; ++i) {
        append_shown(text, static_cast<unsigned char>(value[i]));
    }
    text += "\"";
    if (shown < value.size()) {
        text += "...";
    }
    return text;
}

// ---- memory blocks ---------------------------------------------------------------

// Blocks of at least one huge page start on a huge page's boundary and are
// offered to the kernel's transparent huge pages, so that a block read in
// scattered places (the glow's lit rows, each a page apart at the small
// page size) costs one translation per 2 MB rather than one per 4 KB.  A
// system that gives huge pages only on request ("madvise") is asked here;
// one that has none still gives an ordinary block.
constexpr size_t HUGE_PAGE_BYTES = size_t{2} << 20;

// The length of every block VirtualAlloc gave, by its address: munmap needs
// it, and VirtualFree is given the address alone.
static std::mutex& blocks_mutex = *new std::mutex;
static std::unordered_map<void*, size_t>& block_lengths = *new std::unordered_map<void*, size_t>;

static size_t rounded_up(size_t bytes, size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

// length bytes on a boundary of HUGE_PAGE_BYTES, offered to huge pages;
// null when the address space cannot be had.
static void* map_on_huge_pages(size_t length) {
    const size_t span = length + HUGE_PAGE_BYTES;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    // The span holds a boundary within its first huge page; what lies
    // before the boundary and after the block goes back at once.
    auto* base = static_cast<uint8_t*>(mapped);
    auto* start =
        reinterpret_cast<uint8_t*>(rounded_up(reinterpret_cast<uintptr_t>(base), HUGE_PAGE_BYTES));
    const size_t before = static_cast<size_t>(start - base);
    if (before != 0) {
        munmap(base, before);
    }
    const size_t after = span - before - length;
    if (after != 0) {
        munmap(start + length, after);
    }
    // Advice only: without huge pages the block is still a block.
    madvise(start, length, MADV_HUGEPAGE);
    return start;
}

LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocation_type, DWORD protect) {
    // Only what the program asks: a fresh block of its own, readable and
    // writable, reserved and committed at once.
    if (address != nullptr || size == 0 || allocation_type != (MEM_RESERVE | MEM_COMMIT) ||
        protect != PAGE_READWRITE) {
        last_error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // A size within a huge page of the address space's end cannot be had,
    // and would wrap when rounded.
    if (size > SIZE_MAX - 2 * HUGE_PAGE_BYTES) {
        last_error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    void* block;
    size_t length;
    if (size >= HUGE_PAGE_BYTES) {
        // Whole huge pages, so that the block's last part is on one too.
        length = rounded_up(size, HUGE_PAGE_BYTES);
        block = map_on_huge_pages(length);
    } else {
        length = rounded_up(size, page);
        block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        block = block == MAP_FAILED ? nullptr : block;
    }
    if (block == nullptr) {
        last_error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(blocks_mutex);
    block_lengths[block] = length;
    return block;
}

BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD free_type) {
    // A block is released whole, by the address VirtualAlloc gave.
    if (address == nullptr || size != 0 || free_type != MEM_RELEASE) {
        last_error = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    size_t length;
    {
        std::lock_guard<std::mutex> lock(blocks_mutex);
        auto found = block_lengths.find(address);
        if (found == block_lengths.end()) {
            last_error = ERROR_INVALID_ADDRESS;
            return FALSE;
        }
        length = found->second;
        block_lengths.erase(found);
    }
    munmap(address, length);
    return TRUE;
}

// ---- sleeping, threads, exit ---------------------------------------------------

void WINAPI Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;) {
            pause();
        }
    }
    timespec rest{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) == -1 && errno == EINTR) {
    }
}

namespace {
struct ThreadStart {
    LPTHREAD_START_ROUTINE start;
    LPVOID parameter;
};
// The handle's record.  No call closes or waits on a thread, so it lives
// as long as the process.
struct ThreadRecord {
    pthread_t thread;
    DWORD id;
};
}  // namespace

static void* thread_main(void* raw) {
    ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    start.start(start.parameter);
    return nullptr;
}

// Threads start at once and detached: the process ends with ExitProcess
// whatever they do.  Flags other than 0 (a suspended start) are refused.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stack_size, LPTHREAD_START_ROUTINE start,
                           LPVOID parameter, DWORD flags, LPDWORD thread_id) {
    constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;
    static std::atomic<DWORD> next_id{1};
    if (start == nullptr || (flags & ~STACK_SIZE_PARAM_IS_A_RESERVATION) != 0) {
        last_error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stack_size != 0) {
        size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_t least = static_cast<size_t>(PTHREAD_STACK_MIN);
        size_t size = stack_size < least ? least : stack_size;
        pthread_attr_setstacksize(&attributes, (size + page - 1) / page * page);
    }
    auto* record = new ThreadRecord{};
    record->id = next_id++;
    auto* start_record = new ThreadStart{start, parameter};
    int result = pthread_create(&record->thread, &attributes, thread_main, start_record);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        delete start_record;
        delete record;
        last_error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    if (thread_id != nullptr) {
        *thread_id = record->id;
    }
    return record;
}

// Ends the process at once, as the system does, without waiting for other
// threads or running destructors under their feet; what was printed is
// flushed first.  The exit status is the low 8 bits of the code.
void WINAPI ExitProcess(UINT exit_code) {
    std::fflush(nullptr);
    _exit(static_cast<int>(exit_code & 0xFF));
}

// ---- the multimedia clock --------------------------------------------------------

// Milliseconds of the monotonic clock (time since boot), kept to 32 bits so
// that the count wraps at 2^32 as the system's does.
DWORD WINAPI timeGetTime() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);
}

// Linux sleeps and clocks already have millisecond resolution or better;
// a request is accepted for any period of at least 1 ms and changes nothing.
constexpr MMRESULT TIMERR_NOCANDO = 97;

MMRESULT WINAPI timeBeginPeriod(UINT period_ms) {
    return period_ms == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

MMRESULT WINAPI timeEndPeriod(UINT period_ms) {
    return period_ms == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

// ---- COM -----------------------------------------------------------------------

// No COM object of this backend needs an apartment; the count per thread
// keeps the answers: S_OK the first time, S_FALSE when already initialised.
HRESULT WINAPI CoInitialize(LPVOID reserved) {
    static thread_local int initialised = 0;
    if (reserved != nullptr) {
        return E_FAIL;
    }
    return initialised++ == 0 ? S_OK : S_FALSE;
}
