// The fake's system services: call log, clock, key state, memory blocks,
// sleeping, threads, process exit, COM and the last error.
#include "platform/fake/fake.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Stands in for the clock, keyboard, memory, thread and process calls, answering from values a
// test sets. Setters and system calls meet in system_state under system_mutex, and the calls that
// log do so through log_call, which takes that same mutex. The mutex is not recursive, so code
// holding it must not call log_call or another function that locks it. The last error is kept per
// thread, and allocated blocks have their own set and mutex.
struct KeyScript {
    SHORT state = 0;
    std::deque<SHORT> scripted;
    int queries = 0;
};

struct SystemState {
    std::vector<std::string> log;
    bool dump_calls_on_exit = false;
    void (*exit_hook)(UINT) = nullptr;
    uint32_t clock = 0;
    uint32_t clock_step = 0;
    std::map<int, KeyScript> keys;
    // While false, CreateThread reports success but starts nothing.
    bool threads_run = false;
    bool real_sleep = false;
};

// Holder threads log from their own threads, so every access is locked.
// Never destroyed: those threads may still log while the process exits.
std::mutex& system_mutex = *new std::mutex;
SystemState& system_state = *new SystemState;
thread_local DWORD last_error = 0;

// The blocks VirtualAlloc gave and VirtualFree has not yet released.  Kept
// apart from the rest, and not forgotten by fake::reset: a block outlives
// the test that reset the fake before releasing it.
std::mutex& blocks_mutex = *new std::mutex;
std::set<void*>& live_blocks = *new std::set<void*>;

}  // namespace

namespace fake {

void reset_camera();

void reset() {
    {
        // Released before the two resets below: a log_call made from them while this thread held
        // the lock would deadlock.
        std::lock_guard<std::mutex> lock(system_mutex);
        system_state = SystemState{};
    }
    reset_camera();
    reset_display();
}

void log_call(const std::string& line) {
    std::lock_guard<std::mutex> lock(system_mutex);
    system_state.log.push_back(line);
}

std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(system_mutex);
    return system_state.log;
}

void clear_calls() {
    std::lock_guard<std::mutex> lock(system_mutex);
    system_state.log.clear();
}

std::vector<std::string> calls_starting(const std::string& prefix) {
    std::vector<std::string> matching;
    for (const std::string& line : calls()) {
        // A line shorter than the prefix compares unequal, and an empty prefix matches each line.
        // "Lock(" picks the Lock calls without also matching a longer name that begins with Lock.
        if (line.compare(0, prefix.size(), prefix) == 0) {
            matching.push_back(line);
        }
    }
    return matching;
}

void set_dump_calls_on_exit(bool dump) {
    std::lock_guard<std::mutex> lock(system_mutex);
    system_state.dump_calls_on_exit = dump;
}

void set_exit_hook(void (*hook)(UINT exit_code)) {
    std::lock_guard<std::mutex> lock(system_mutex);
    system_state.exit_hook = hook;
}

void set_time(uint32_t milliseconds) {
    std::lock_guard<std::mutex> lock(system_mutex);
    system_state.clock = milliseconds;
}

void advance_time(uint32_t milliseconds) {
    std::lock_guard<std::mutex> lock(system_mutex);
    system_state.clock += milliseconds;  // unsigned: wraps at 2^32 as the real counter does
}

void set_time_step(uint32_t milliseconds) {
    std::lock_guard<std::mutex> lock(system_mutex);
    system_state.clock_step = milliseconds;
}

void set_key_state(int virtual_key, SHORT state) {
    std::lock_guard<std::mutex> lock(system_mutex);
    // The steady answer, given whenever no scripted one is left.
    system_state.keys[virtual_key].state = state;
}

void script_key_states(int virtual_key, const std::vector<SHORT>& states) {
    std::lock_guard<std::mutex> lock(system_mutex);
    KeyScript& key = system_state.keys[virtual_key];
    // Replaces the answers still waiting; the steady state and the query count stay as they are.
    key.scripted.assign(states.begin(), states.end());
}

int key_queries(int virtual_key) {
    std::lock_guard<std::mutex> lock(system_mutex);
    // Looking up a key not seen before adds it with a count of 0.
    return system_state.keys[virtual_key].queries;
}

void set_threads_run(bool run) {
    std::lock_guard<std::mutex> lock(system_mutex);
    system_state.threads_run = run;
}

void set_real_sleep(bool real) {
    std::lock_guard<std::mutex> lock(system_mutex);
    system_state.real_sleep = real;
}

}  // namespace fake

DWORD WINAPI timeGetTime() {
    std::lock_guard<std::mutex> lock(system_mutex);
    uint32_t now = system_state.clock;
    // Stepped after the reading is taken: from 100 with a step of 16, calls return 100, 116, 132.
    // A loop that waits for time to pass can therefore end without a test advancing the clock.
    system_state.clock += system_state.clock_step;
    return now;
}

MMRESULT WINAPI timeBeginPeriod(UINT period_ms) {
    fake::log_call("timeBeginPeriod(" + std::to_string(period_ms) + ")");
    return TIMERR_NOERROR;
}

MMRESULT WINAPI timeEndPeriod(UINT period_ms) {
    fake::log_call("timeEndPeriod(" + std::to_string(period_ms) + ")");
    return TIMERR_NOERROR;
}

SHORT WINAPI GetAsyncKeyState(int virtual_key) {
    std::lock_guard<std::mutex> lock(system_mutex);
    KeyScript& key = system_state.keys[virtual_key];
    // Scripted and steady answers both count as queries.
    ++key.queries;
    if (!key.scripted.empty()) {
        SHORT state = key.scripted.front();
        key.scripted.pop_front();
        return state;
    }
    return key.state;
}

// The backend's answers, over the C library's cleared blocks: the sanitizers
// then see every block that a test leaks or overruns.
LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocation_type, DWORD protect) {
    if (address != nullptr || size == 0 || allocation_type != (MEM_RESERVE | MEM_COMMIT) ||
        protect != PAGE_READWRITE) {
        last_error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    // calloc because VirtualAlloc promises zeroed pages.
    void* block = std::calloc(size, 1);
    if (block == nullptr) {
        last_error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(blocks_mutex);
    live_blocks.insert(block);
    return block;
}

BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD free_type) {
    // MEM_RELEASE frees a whole allocation, so it requires a size of 0.
    if (address == nullptr || size != 0 || free_type != MEM_RELEASE) {
        last_error = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(blocks_mutex);
        // A block leaves the set before it is freed. In the other order, another thread could be
        // given the same address and insert it, and this erase would then drop that thread's live
        // block. A second release finds nothing and fails without reaching free.
        if (live_blocks.erase(address) == 0) {
            last_error = ERROR_INVALID_ADDRESS;
            return FALSE;
        }
    }
    std::free(address);
    return TRUE;
}

void WINAPI Sleep(DWORD milliseconds) {
    fake::log_call("Sleep(" + std::to_string(milliseconds) + ")");
    bool real;
    {
        // The flag is copied out so that the lock is not held while sleeping, which would stall
        // other threads that log.
        std::lock_guard<std::mutex> lock(system_mutex);
        real = system_state.real_sleep;
    }
    if (real) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start,
                           LPVOID parameter, DWORD, LPDWORD thread_id) {
    fake::log_call("CreateThread(" + std::to_string(reinterpret_cast<uintptr_t>(parameter)) + ")");
    bool run;
    {
        std::lock_guard<std::mutex> lock(system_mutex);
        run = system_state.threads_run;
    }
    if (run) {
        // Detached because the returned handle cannot be used to wait for it.
        std::thread(start, parameter).detach();
    }
    if (thread_id != nullptr) {
        *thread_id = 1;
    }
    // A handle the caller never uses; any non-null value serves.
    static int thread_token;
    return &thread_token;
}

void WINAPI ExitProcess(UINT exit_code) {
    std::vector<std::string> log;
    bool dump;
    void (*hook)(UINT);
    {
        // Everything needed is copied first, so the hook runs without the lock and may log.
        std::lock_guard<std::mutex> lock(system_mutex);
        dump = system_state.dump_calls_on_exit;
        hook = system_state.exit_hook;
        log = system_state.log;
    }
    // Printed before the hook runs, so the lines come out even if the hook does not return.
    if (dump) {
        for (const std::string& line : log) {
            std::fprintf(stderr, "fake-call: %s\n", line.c_str());
        }
    }
    if (hook != nullptr) {
        hook(exit_code);
    }
    // _Exit need not flush the C streams, so buffered output could be lost without these calls.
    std::fflush(stdout);
    std::fflush(stderr);
    // Ends at once, as the process exit does, without running destructors
    // or waiting for the other threads.
    std::_Exit(static_cast<int>(exit_code));
}

HRESULT WINAPI CoInitialize(LPVOID) {
    fake::log_call("CoInitialize");
    return S_OK;
}

DWORD WINAPI GetLastError() {
    return last_error;
}

void WINAPI SetLastError(DWORD error) {
    last_error = error;
}

DWORD WINAPI FormatMessageA(DWORD, const void*, DWORD message_id, DWORD, LPSTR buffer, DWORD size,
                            va_list*) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    int written = std::snprintf(buffer, size, "fake error %u", static_cast<unsigned>(message_id));
    // snprintf returns the length it wanted, so the text that fitted is measured instead. "fake
    // error 126" has 14 characters; a buffer of 8 receives "fake er" and the answer is 7.
    return written < 0 ? 0 : static_cast<DWORD>(std::strlen(buffer));
}
