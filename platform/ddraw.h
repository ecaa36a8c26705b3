// DirectDraw, first version of its interfaces: what the display needs of
// IDirectDraw, IDirectDrawSurface and IDirectDrawClipper, the records they
// fill, and the constants the display passes.  The display never links
// against DirectDraw: it loads "ddraw.dll" with LoadLibraryA and looks up
// DirectDrawCreate by name, with the type of the declaration below.
#pragma once

#include "objbase.h"
#include "windows.h"

struct IDirectDraw;
struct IDirectDrawSurface;
struct IDirectDrawClipper;
typedef IDirectDraw* LPDIRECTDRAW;
typedef IDirectDrawSurface* LPDIRECTDRAWSURFACE;
typedef IDirectDrawClipper* LPDIRECTDRAWCLIPPER;

// A range of pixel values, low to high. Four of these sit in DDSURFACEDESC, so the struct has to
// stay two DWORDs long for the fields after them to keep their offsets.
struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};

// Eight DWORDs, 4 bytes apiece, make the 32 that dwSize holds. The masks give the bits of a pixel
// that carry a colour: in a 16-bit 5-6-5 format, red is 0xF800, green 0x07E0 and blue 0x001F.
struct DDPIXELFORMAT {
    DWORD dwSize;  // 32
    DWORD dwFlags;
    DWORD dwFourCC;
    DWORD dwRGBBitCount;
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
};
typedef DDPIXELFORMAT* LPDDPIXELFORMAT;

struct DDSCAPS {
    DWORD dwCaps;
};
typedef DDSCAPS* LPDDSCAPS;

// Field order is part of the interface, height before width included. dwSize is the caller's to
// set before the record is passed; dwFlags says which of the other fields hold something.
// lpSurface makes the total size depend on the pointer width, so use sizeof and not a fixed
// number.
struct DDSURFACEDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    DWORD dwBackBufferCount;
    DWORD dwRefreshRate;
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    LPVOID lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};
typedef DDSURFACEDESC* LPDDSURFACEDESC;

// Left incomplete, so a program can pass a pointer to one but cannot make one here; in practice
// the argument of Blt is null.
struct DDBLTFX;
typedef DDBLTFX* LPDDBLTFX;

// Results are told apart by sign: the error values have the top bit set, so FAILED sees them as
// negative HRESULTs. In the 0x8876 group the low 16 bits are DirectDraw's own code, so 0x887601C2
// is code 0x1C2, or 450.
#define DD_OK ((HRESULT)0)
#define DDERR_GENERIC ((HRESULT)0x80004005u)
#define DDERR_SURFACELOST ((HRESULT)0x887601C2u)
#define DDERR_INVALIDMODE ((HRESULT)0x88760078u)
#define DDERR_NOFLIPHW ((HRESULT)0x887600E6u)
#define DDERR_NOTFOUND ((HRESULT)0x887600FFu)
#define DDERR_UNSUPPORTED ((HRESULT)0x80004001u)
#define DDERR_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define DDERR_INVALIDPARAMS ((HRESULT)0x80070057u)
#define DDERR_INVALIDOBJECT ((HRESULT)0x88760082u)
#define DDERR_INVALIDRECT ((HRESULT)0x88760096u)
#define DDERR_NOCOOPERATIVELEVELSET ((HRESULT)0x887600D4u)
#define DDERR_NOEXCLUSIVEMODE ((HRESULT)0x887600E1u)
#define DDERR_SURFACEBUSY ((HRESULT)0x887601AEu)
#define DDERR_PRIMARYSURFACEALREADYEXISTS ((HRESULT)0x88760234u)
#define DDERR_NOTFLIPPABLE ((HRESULT)0x88760246u)
#define DDERR_NOTLOCKED ((HRESULT)0x88760248u)

// Cooperative levels.
#define DDSCL_FULLSCREEN 0x00000001
#define DDSCL_NORMAL 0x00000008
// Goes together with DDSCL_FULLSCREEN: 0x01 | 0x10 gives 0x11.
#define DDSCL_EXCLUSIVE 0x00000010

// Surface description fields.
#define DDSD_CAPS 0x00000001
#define DDSD_HEIGHT 0x00000002
#define DDSD_WIDTH 0x00000004
#define DDSD_PITCH 0x00000008
#define DDSD_BACKBUFFERCOUNT 0x00000020
#define DDSD_LPSURFACE 0x00000800
#define DDSD_PIXELFORMAT 0x00001000

// Surface capabilities.
#define DDSCAPS_BACKBUFFER 0x00000004
#define DDSCAPS_COMPLEX 0x00000008
#define DDSCAPS_FLIP 0x00000010
#define DDSCAPS_OFFSCREENPLAIN 0x00000040
#define DDSCAPS_PRIMARYSURFACE 0x00000200
#define DDSCAPS_VIDEOMEMORY 0x00004000

// Pixel format flags.
#define DDPF_ALPHAPIXELS 0x00000001
#define DDPF_FOURCC 0x00000004
#define DDPF_PALETTEINDEXED8 0x00000020
#define DDPF_RGB 0x00000040

// Zero, so it cannot be tested for with &; it merely names the default.
#define DDLOCK_SURFACEMEMORYPTR 0x00000000
#define DDLOCK_WAIT 0x00000001
// The wait flag of a blit is a different bit from that of a lock or a flip, so the three are not
// interchangeable.
#define DDBLT_WAIT 0x01000000
#define DDFLIP_WAIT 0x00000001

struct IDirectDrawClipper : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetHWnd(DWORD flags, HWND window) = 0;

protected:
    // Protected and not virtual: deleting through an interface pointer does not compile, which
    // leaves Release as the way to give an object up.
    ~IDirectDrawClipper() = default;
};

struct IDirectDrawSurface : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Blt(LPRECT dest_rect, LPDIRECTDRAWSURFACE source,
                                          LPRECT source_rect, DWORD flags, LPDDBLTFX effects) = 0;
    virtual HRESULT STDMETHODCALLTYPE Flip(LPDIRECTDRAWSURFACE target_override, DWORD flags) = 0;
    // A surface handed out here carries a reference of its own, which the caller has to give back
    // with Release.
    virtual HRESULT STDMETHODCALLTYPE GetAttachedSurface(LPDDSCAPS caps,
                                                         LPDIRECTDRAWSURFACE* surface) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPixelFormat(LPDDPIXELFORMAT format) = 0;
    // A null rect locks the whole surface. Step from row to row by the lPitch that comes back, not
    // by width times pixel size, since rows may be padded.
    virtual HRESULT STDMETHODCALLTYPE Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags,
                                           HANDLE event) = 0;
    virtual HRESULT STDMETHODCALLTYPE Restore() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetClipper(LPDIRECTDRAWCLIPPER clipper) = 0;
    // Takes the address that Lock gave, or null.
    virtual HRESULT STDMETHODCALLTYPE Unlock(LPVOID surface_memory) = 0;

protected:
    ~IDirectDrawSurface() = default;
};

struct IDirectDraw : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* clipper,
                                                    IUnknown* outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC desc,
                                                    LPDIRECTDRAWSURFACE* surface,
                                                    IUnknown* outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE RestoreDisplayMode() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDisplayMode(DWORD width, DWORD height,
                                                     DWORD bits_per_pixel) = 0;

protected:
    ~IDirectDraw() = default;
};

// The entry point that "ddraw.dll" exports.  Declared for its type only:
// nothing links against it, and the display calls it through the address
// that GetProcAddress gives.
HRESULT WINAPI DirectDrawCreate(GUID* driver, LPDIRECTDRAW* ddraw, IUnknown* outer);
