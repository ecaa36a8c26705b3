// The contract's suite on the fake: a fresh fake for each test, surfaces
// lost on request, and the fake's record of misuse.
#include "contract.h"
#include "platform/fake/fake.h"
#include "platform/fake/fake_display.h"

bool backend_start() {
    fake::reset();
    return true;
}

std::string backend_name() {
    return "the fake";
}

bool backend_lose_screen(HWND, bool) {
    fake::lose_surfaces();
    return true;
}

void backend_regain_screen(HWND) {}

int backend_misuses() {
    return static_cast<int>(fake::faults().size());
}
