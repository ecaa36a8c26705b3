// What only the fake can show of the contract: misuse that the desktop
// backend answers but could not survive to report (a call on an interface
// the program released) is answered the same way and written into the
// fake's record, so that a display test fails on it.
#include <ddraw.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/fake/fake.h"
#include "platform/fake/fake_display.h"

namespace {

using ::testing::HasSubstr;

// Gives each test a DirectDraw object and one 16 by 8 offscreen surface, with the fake's record
// empty, so a fault found later comes from the test's own calls.
class FakeRecord : public ::testing::Test {
protected:
    // Runs before each test body through gtest, and is called again by the misuse loop for every
    // case. The reset comes first, so each call starts from a clean record and replaces both
    // pointers with new objects.
    void SetUp() override {
        fake::reset();
        HMODULE library = LoadLibraryA("ddraw.dll");
        auto create = reinterpret_cast<decltype(&DirectDrawCreate)>(
            reinterpret_cast<void (*)()>(GetProcAddress(library, "DirectDrawCreate")));
        ASSERT_EQ(create(nullptr, &ddraw, nullptr), DD_OK);
        ASSERT_EQ(ddraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
        DDSURFACEDESC desc;
        std::memset(&desc, 0, sizeof desc);
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
        desc.dwWidth = 16;
        desc.dwHeight = 8;
        ASSERT_EQ(ddraw->CreateSurface(&desc, &surface, nullptr), DD_OK);
        // The setup calls must leave no fault themselves, because the tests expect the record to
        // hold exactly one entry after a single misuse.
        ASSERT_THAT(fake::faults(), ::testing::IsEmpty());
    }

    LPDIRECTDRAW ddraw = nullptr;
    LPDIRECTDRAWSURFACE surface = nullptr;
};

// Each case misuses the objects once; the answer is the contract's and the
// record names the misuse.
TEST_F(FakeRecord, MisuseIsAnsweredAndRecorded) {
    struct Case {
        const char* name;
        // Takes both interfaces, though a case may use only one, so that all cases fit one table.
        std::function<HRESULT(LPDIRECTDRAW, LPDIRECTDRAWSURFACE)> misuse;
        // Release and AddRef return a reference count rather than a result code; those cases cast
        // it to HRESULT and compare it with 0.
        HRESULT answer;
        // Matched as a substring, so the rest of the recorded message may change without breaking
        // the case.
        const char* recorded;
    };
    const Case cases[] = {
        {"lock of a released surface",
         [](LPDIRECTDRAW, LPDIRECTDRAWSURFACE s) {
             // This gives back the only reference, the one CreateSurface handed out in SetUp, so
             // the Lock below is made on a released surface.
             s->Release();
             DDSURFACEDESC desc{};
             desc.dwSize = sizeof desc;
             return s->Lock(nullptr, &desc, 0, nullptr);
         },
         DDERR_INVALIDOBJECT, "Lock on released offscreen"},
        {"released twice",
         [](LPDIRECTDRAW, LPDIRECTDRAWSURFACE s) {
             s->Release();
             return static_cast<HRESULT>(s->Release());
         },
         0, "Release of released offscreen"},
        {"AddRef of a released surface",
         [](LPDIRECTDRAW, LPDIRECTDRAWSURFACE s) {
             s->Release();
             return static_cast<HRESULT>(s->AddRef());
         },
         0, "AddRef on released offscreen"},
        {"a call on a released DirectDraw",
         [](LPDIRECTDRAW d, LPDIRECTDRAWSURFACE) {
             d->Release();
             return d->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
         },
         DDERR_INVALIDOBJECT, "SetCooperativeLevel on released ddraw"},
        {"unlock at another address",
         [](LPDIRECTDRAW, LPDIRECTDRAWSURFACE s) {
             DDSURFACEDESC desc{};
             desc.dwSize = sizeof desc;
             s->Lock(nullptr, &desc, 0, nullptr);
             // The lock's address plus 4 bytes is not the pointer Lock returned. The call still
             // answers DD_OK, so only the record shows the mistake.
             return s->Unlock(static_cast<uint8_t*>(desc.lpSurface) + 4);
         },
         DD_OK, "with another address than the lock's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh objects are needed because the previous case may have released them, and the reset
        // keeps faults from adding up: without it the second case would find two entries, not one.
        SetUp();
        EXPECT_EQ(c.misuse(ddraw, surface), c.answer);
        // Must stop the test on failure, since the next line reads element 0.
        ASSERT_EQ(fake::faults().size(), 1u);
        EXPECT_THAT(fake::faults()[0], HasSubstr(c.recorded));
    }
}

// The back buffers are the chain's: the program may give back only what
// GetAttachedSurface gave it.
TEST_F(FakeRecord, BackBufferReleasedBeyondWhatWasGivenIsRecorded) {
    HWND window = nullptr;
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.lpszClassName = "Record";
    RegisterClassA(&window_class);
    window = CreateWindowExA(0, "Record", "Record", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                             nullptr);
    // Gives back the windowed surface from SetUp with its one reference, which is correct use and
    // adds no fault.
    surface->Release();
    ASSERT_EQ(ddraw->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    // One back buffer makes a chain of two surfaces, the front and the one the fake names "back1".
    desc.dwBackBufferCount = 1;
    LPDIRECTDRAWSURFACE front = nullptr;
    ASSERT_EQ(ddraw->CreateSurface(&desc, &front, nullptr), DD_OK);
    DDSCAPS caps{DDSCAPS_BACKBUFFER};
    LPDIRECTDRAWSURFACE back = nullptr;
    // Hands the program one reference to the back buffer, which entitles it to exactly one
    // Release.
    ASSERT_EQ(front->GetAttachedSurface(&caps, &back), DD_OK);
    EXPECT_EQ(back->Release(), 0u);
    EXPECT_THAT(fake::faults(), ::testing::IsEmpty()) << "the chain still holds it";
    // The second Release has no reference of the program's behind it. It answers 0 just like the
    // first, so the return value cannot tell them apart and the record has to.
    EXPECT_EQ(back->Release(), 0u);
    ASSERT_EQ(fake::faults().size(), 1u);
    EXPECT_THAT(fake::faults()[0], HasSubstr("beyond the program's references"));
    // The surplus Release must not take the back buffer out of the chain: it can still be found by
    // name while the front lives.
    EXPECT_EQ(fake::surface("back1").name, "back1");
    EXPECT_EQ(front->Release(), 0u);
    // Once the front is released, the object list still carries the back buffer's entry, so its
    // final state can be read here.
    for (const fake::DirectDrawObject& object : fake::ddraw_objects()) {
        if (object.name == "back1") {
            EXPECT_TRUE(object.destroyed) << "gone with its front";
            EXPECT_FALSE(object.released_by_owner) << "the program gave back its reference";
        }
    }
    ddraw->Release();
    DestroyWindow(window);
}

}  // namespace
