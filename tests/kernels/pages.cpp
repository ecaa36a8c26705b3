// Memory by whole pages, with the system's calls.
#include "pages.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(_WIN32)

size_t pages_size() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

void* pages_map(size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

bool pages_make_read_only(void* at, size_t bytes) {
    // VirtualProtect fails without somewhere to store the old protection, though nothing here
    // reads it.
    DWORD old;
    return VirtualProtect(at, bytes, PAGE_READONLY, &old) != 0;
}

void pages_unmap(void* at, size_t) {
    // MEM_RELEASE requires size 0 and the address VirtualAlloc returned; it frees the whole
    // reservation, so the byte count is unused.
    VirtualFree(at, 0, MEM_RELEASE);
}

#else

size_t pages_size() {
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

void* pages_map(size_t bytes) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap signals failure with MAP_FAILED, which is not null.
    return memory == MAP_FAILED ? nullptr : memory;
}

bool pages_make_read_only(void* at, size_t bytes) {
    // mprotect fails unless the address lies on a page boundary.
    return mprotect(at, bytes, PROT_READ) == 0;
}

void pages_unmap(void* at, size_t bytes) {
    munmap(at, bytes);
}

#endif
