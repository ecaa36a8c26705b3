// The multimedia timer: a millisecond count since system start that wraps
// at 2^32, and the resolution requests that go with it.
#pragma once

#include "windows.h"

typedef UINT MMRESULT;
#define TIMERR_NOERROR 0

DWORD WINAPI timeGetTime();
MMRESULT WINAPI timeBeginPeriod(UINT period_ms);
MMRESULT WINAPI timeEndPeriod(UINT period_ms);
