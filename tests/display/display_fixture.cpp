/*
 * Sets the fake platform and the quit flag to a known state before a test, then closes the display
 * and reads the fake's records to prove that nothing stays behind. The other functions open the
 * display at one fixed size and search the fake's log by the start of a line, so a test can match
 * a call without spelling out its arguments.
 */
#include "display_fixture.h"

#include <gmock/gmock.h>

void DisplayTest::SetUp() {
    fake::reset();
    quit_requested = 0;
}

void DisplayTest::TearDown() {
    close_and_expect_all_released();
}

void close_and_expect_all_released() {
    // The close comes first, since the checks below judge the state it leaves.
    display_close();
    for (const fake::DirectDrawObject& object : fake::ddraw_objects()) {
        EXPECT_TRUE(object.destroyed) << object.name << " left alive";
        EXPECT_FALSE(object.released_by_owner) << object.name << " left to its owner";
    }
    EXPECT_EQ(fake::libraries_loaded(), 0);
    for (const fake::Window& window : fake::windows()) {
        EXPECT_TRUE(window.destroyed) << window.title;
    }
    EXPECT_THAT(fake::faults(), ::testing::IsEmpty());
}

int32_t open_windowed() {
    return display_open("Flarewake", IMAGE_WIDTH, IMAGE_HEIGHT, 1);
}
int32_t open_full_screen() {
    return display_open("Flarewake", IMAGE_WIDTH, IMAGE_HEIGHT, 0);
}

std::vector<std::string> starting(const std::vector<std::string>& calls,
                                  const std::string& prefix) {
    std::vector<std::string> matching;
    for (const std::string& line : calls) {
        // A line shorter than the prefix does not match, and an empty prefix matches every line.
        if (line.compare(0, prefix.size(), prefix) == 0) {
            matching.push_back(line);
        }
    }
    return matching;
}

int32_t first_index(const std::vector<std::string>& calls, const std::string& prefix) {
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].compare(0, prefix.size(), prefix) == 0) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

std::vector<std::string> live_ddraw_objects() {
    std::vector<std::string> live;
    for (const fake::DirectDrawObject& object : fake::ddraw_objects()) {
        if (!object.destroyed) {
            live.push_back(object.name);
        }
    }
    return live;
}
