// What the POSIX system services offer the other backends: the codes they
// leave in GetLastError, and a failure whose reason is text.  Backends
// include this header; the program's modules never do.
#pragma once

#include <mmsystem.h>
#include <objbase.h>
#include <windows.h>

#include <string>

// The system's codes that the backends leave in GetLastError are the
// platform's (windows.h).  Failures whose reason is text (an SDL error, a
// setting that cannot be read) carry the backends' own code
// ERROR_BACKEND_REASON, and FormatMessageA gives the text that the same
// thread stored last with it.  Bit 29 marks the code as not the system's own.
constexpr DWORD ERROR_BACKEND_REASON = 0x20000001;

// Sets this thread's last error to ERROR_BACKEND_REASON with this text.
void posix_fail(const std::string& reason);
// The text stored with ERROR_BACKEND_REASON on this thread.
const std::string& posix_last_reason();

// The most of a user's value a message shows: a longer one is cut there,
// with "..." after it.
constexpr size_t QUOTED_VALUE_MAX = 200;
// A user's value as a message shows it, between double quotes: control
// characters escaped (\n, \t, \x1b, ...), so that the message stays one line
// and nothing reaches the terminal raw, and cut to QUOTED_VALUE_MAX
// characters.
std::string posix_quoted(const std::string& value);
// Text as one line of a message: control characters escaped as above.
std::string posix_one_line(const std::string& text);
