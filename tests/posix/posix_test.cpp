// The POSIX system services called directly: the clock, sleeping, threads,
// the process's end, the last error's text and COM initialisation.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "posix/posix_system.h"

namespace {

uint64_t monotonic_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The count is read between two reads of the clock, so that a test
// descheduled in between (a loaded machine) still knows what it should be.
TEST(System, ClockCountsMillisecondsOfTheMonotonicClock) {
    uint64_t before = monotonic_ms();
    DWORD start = timeGetTime();
    uint64_t after = monotonic_ms();
    // The count is the clock's milliseconds modulo 2^32.
    EXPECT_LE(static_cast<DWORD>(start - static_cast<DWORD>(before)),
              static_cast<DWORD>(after - before));
    Sleep(50);
    DWORD elapsed = timeGetTime() - start;
    EXPECT_GE(elapsed, 50u);
    // Far more than any preemption; a sleep this long is a sleep gone wrong.
    EXPECT_LT(elapsed, 1000u);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_NE(timeBeginPeriod(0), TIMERR_NOERROR);
}

std::atomic<int> thread_started{0};

DWORD WINAPI start_and_block(LPVOID parameter) {
    thread_started = *static_cast<int*>(parameter);
    Sleep(INFINITE);
    return 0;
}

// The thread runs at once; ExitProcess ends the process while it still
// blocks, with the exit code and with what was buffered written out.
TEST(System, ExitProcessEndsWithoutWaitingForThreads) {
    EXPECT_EXIT(
        {
            static int token = 42;
            DWORD id = 0;
            HANDLE thread = CreateThread(nullptr, 0, start_and_block, &token, 0, &id);
            if (thread == nullptr || id == 0) {
                std::abort();
            }
            while (thread_started != 42) {
                Sleep(1);
            }
            static char buffer[256];
            std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
            std::fputs("buffered line\n", stderr);
            ExitProcess(7);
        },
        ::testing::ExitedWithCode(7), "buffered line");
    EXPECT_EQ(CreateThread(nullptr, 0, start_and_block, nullptr, 4 /* suspended */, nullptr),
              nullptr);
}

// The text stored with a failure is the text of its code, on the thread
// that failed; a buffer too small for it, or a code with no text, gives
// nothing and says why.
TEST(System, LastErrorTextNamesTheReason) {
    posix_fail("the reason, in words");
    char text[64] = "";
    ASSERT_EQ(GetLastError(), ERROR_BACKEND_REASON);
    EXPECT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, GetLastError(), 0, text,
                             sizeof text, nullptr),
              0u);
    EXPECT_STREQ(text, "the reason, in words");

    char small[4];
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_BACKEND_REASON, 0, small,
                             sizeof small, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xDEAD, 0, small, sizeof small,
                             nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);

    std::string other_thread;
    std::thread([&] { other_thread = posix_last_reason(); }).join();
    EXPECT_EQ(other_thread, "");
}

// The flags the kernel shows for the mapping that holds address, from
// /proc/self/smaps; empty when none holds it.
std::string mapping_flags(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    FILE* maps = std::fopen("/proc/self/smaps", "r");
    if (maps == nullptr) {
        return "";
    }
    char line[512];
    bool inside = false;
    std::string flags;
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        // A mapping's first line starts with its range in lower-case hex;
        // the lines of its measures with a capitalised name.
        unsigned long start = 0;
        unsigned long end = 0;
        if (std::strchr("0123456789abcdef", line[0]) != nullptr &&
            std::sscanf(line, "%lx-%lx", &start, &end) == 2) {
            inside = start <= at && at < end;
        } else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
            flags = line + 8;
            break;
        }
    }
    std::fclose(maps);
    return flags;
}

// A block of a huge page or more starts on a huge page's boundary and is
// offered to huge pages over its whole length (the kernel's "hg" flag on
// its mapping); a smaller one is ordinary pages.
TEST(System, LargeBlocksAreOnHugePageBoundariesAndOfferedToHugePages) {
    if (access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) != 0) {
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    }
    constexpr SIZE_T huge = SIZE_T{2} << 20;
    struct Case {
        SIZE_T size;
        bool offered;
    };
    const Case cases[] = {
        {huge - 1, false}, {huge, true}, {1280 * 960 * 4, true}, {3 * huge + 1, true}};
    for (const Case& c : cases) {
        auto* block = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, c.size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        ASSERT_NE(block, nullptr) << c.size;
        const std::string flags = mapping_flags(block);
        ASSERT_NE(flags, "") << c.size << ": no mapping holds the block";
        EXPECT_EQ(flags.find(" hg") != std::string::npos, c.offered) << c.size << ":" << flags;
        if (c.offered) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % huge, 0u) << c.size;
        }
        block[c.size - 1] = 1;
        EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE)) << c.size;
    }
}

// More than the address space holds is refused as memory running out.
TEST(System, ABlockBeyondTheAddressSpaceIsNotEnoughMemory) {
    const SIZE_T sizes[] = {SIZE_MAX, SIZE_MAX / 2};
    for (SIZE_T size : sizes) {
        SetLastError(0);
        EXPECT_EQ(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)) << size;
    }
}

TEST(System, CoInitializeOncePerThread) {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    HRESULT other = E_FAIL;
    std::thread([&] { other = CoInitialize(nullptr); }).join();
    EXPECT_EQ(other, S_OK);
}

// A user's value in a message: one line, nothing raw, never too long.
TEST(System, AUsersValueIsQuotedOnOneLineAndCut) {
    struct {
        std::string value;
        std::string shown;
    } cases[] = {
        {"videotestsrc pattern=ball", "\"videotestsrc pattern=ball\""},
        {"", "\"\""},
        {"two\nlines", "\"two\\nlines\""},
        {"tab\there", "\"tab\\there\""},
        {"\x1b[31mred", "\"\\x1b[31mred\""},
        {std::string("nul\0in", 6), "\"nul\\x00in\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {std::string(QUOTED_VALUE_MAX, 'a'), "\"" + std::string(QUOTED_VALUE_MAX, 'a') + "\""},
        {std::string(100000, 'a'), "\"" + std::string(QUOTED_VALUE_MAX, 'a') + "\"..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(posix_quoted(c.value), c.shown);
    }
}

// A write into a pipe nobody reads any more fails; the process goes on.
TEST(System, AWriteToAClosedPipeFailsAndThePipeDoesNotEndTheProcess) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    errno = 0;
    EXPECT_EQ(write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(ends[1]);
}

}  // namespace

namespace {

// An exception nobody catches, thrown on a thread of its own as a
// backend's library code would throw it.
[[noreturn]] void throw_uncaught(bool out_of_memory) {
    std::thread([out_of_memory] {
        if (out_of_memory) {
            throw std::bad_alloc();
        }
        throw std::runtime_error("not about memory");
    }).join();
    std::exit(0);
}

// Memory that runs out inside library code is one line and status 1; any
// other exception is still the fault it is.
TEST(System, MemoryRunningOutInLibraryCodeIsOneLineAndStatusOne) {
    EXPECT_EXIT(throw_uncaught(true), ::testing::ExitedWithCode(1), "^flarewake: out of memory\n$");
    EXPECT_EXIT(throw_uncaught(false), ::testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
