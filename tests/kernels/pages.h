// Memory by whole pages, for the tests that put a row against a read-only
// page: the system's own calls (mmap on Linux, VirtualAlloc on Windows),
// in a file of its own built without the platform's declarations.
#pragma once

#include <cstddef>

size_t pages_size();
// Read-write pages, or null.
void* pages_map(size_t bytes);
bool pages_make_read_only(void* at, size_t bytes);
void pages_unmap(void* at, size_t bytes);
