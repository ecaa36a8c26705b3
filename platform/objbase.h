// COM: the base of every interface the platform hands out, and the
// initialisation that the capture library expects of its caller.
#pragma once

#include "windows.h"

// A 32-bit count, long where long has 32 bits, as DWORD is.
#if __SIZEOF_LONG__ == 4
typedef unsigned long ULONG;
#else
typedef uint32_t ULONG;
#endif

struct GUID {
    ULONG Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

// An interface's methods take the system's calling convention, as its
// functions do.
#define STDMETHODCALLTYPE WINAPI

// Interfaces are released, never deleted: Release frees the object when its
// last reference goes.
struct IUnknown {
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;
};

HRESULT WINAPI CoInitialize(LPVOID reserved);
