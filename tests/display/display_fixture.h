// What every display test shares: a fresh fake, and after each test the
// display closed with everything it made released exactly once.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display/display.h"
#include "platform/fake/fake.h"
#include "platform/fake/fake_display.h"

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Closes the display and checks that nothing is left: every interface
    // released by the display itself (none left to its owner), the library
    // freed, every window destroyed, and no misuse of the platform.
    void TearDown() override;
};

// Closes the display and checks what TearDown checks; for tests that open
// it more than once.
void close_and_expect_all_released();

constexpr int32_t IMAGE_WIDTH = 320;
constexpr int32_t IMAGE_HEIGHT = 240;

int32_t open_windowed();
int32_t open_full_screen();

// The logged calls made while action ran.
template <typename Action>
std::vector<std::string> calls_during(Action action) {
    fake::clear_calls();
    action();
    return fake::calls();
}

// Lines of calls that start with prefix.
std::vector<std::string> starting(const std::vector<std::string>& calls, const std::string& prefix);
// Index of the first line that starts with prefix, or -1.
int32_t first_index(const std::vector<std::string>& calls, const std::string& prefix);

// Names of the DirectDraw objects that are not destroyed: the DirectDraw
// object, then surfaces, then the clipper.
std::vector<std::string> live_ddraw_objects();
