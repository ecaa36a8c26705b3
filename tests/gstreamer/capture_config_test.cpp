// The capture configuration text: what is read from it and what is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/capture/capture_config.h"

namespace {

const char PROGRAM_CONFIG_TEXT[] =
    "<?xml version=\"1.0\"?><dsvl_input><camera show_format_dialog=\"true\"><pixel_format>"
    "<RGB32/></pixel_format></camera></dsvl_input>";

struct ConfigCase {
    const char* text;
    bool parses;
    bool dialog = false;
    PIXELFORMAT format = PIXELFORMAT_UNKNOWN;
};

const ConfigCase CONFIG_CASES[] = {
    {PROGRAM_CONFIG_TEXT, true, true, PIXELFORMAT_RGB32},
    // Whitespace between elements, a false dialog, no XML declaration.
    {"<dsvl_input>\n  <camera show_format_dialog=\"false\">\n    <pixel_format><RGB32/>"
     "</pixel_format>\n  </camera>\n</dsvl_input>\n",
     true, false, PIXELFORMAT_RGB32},
    {"<dsvl_input><camera><pixel_format><RGB32/></pixel_format></camera></dsvl_input>", true, false,
     PIXELFORMAT_RGB32},
    // Another format parses; refusing it is the caller's decision.
    {"<dsvl_input><camera><pixel_format><RGB24/></pixel_format></camera></dsvl_input>", true, false,
     PIXELFORMAT_RGB24},
    // A comment, single quotes and another spelling of a boolean.
    {"<!-- the camera --><dsvl_input><camera show_format_dialog='yes'><pixel_format><RGB32/>"
     "</pixel_format></camera></dsvl_input>",
     true, true, PIXELFORMAT_RGB32},
    // What XML allows and the reader refuses rather than misreads.
    {"<!DOCTYPE dsvl_input><dsvl_input><camera><pixel_format><RGB32/></pixel_format></camera>"
     "</dsvl_input>",
     false},
    {"<dsvl_input><camera show_format_dialog=\"&#116;rue\"><pixel_format><RGB32/></pixel_format>"
     "</camera></dsvl_input>",
     false},
    {"<dsvl_input><camera show_format_dialog=\"true\" show_format_dialog=\"false\"><pixel_format>"
     "<RGB32/></pixel_format></camera></dsvl_input>",
     false},
    // Not well formed.
    {"", false},
    {"<dsvl_input><camera show_format_dialog=\"true\"><pixel_format><RGB32/></pixel_format>"
     "</camera>",
     false},
    {"<dsvl_input><camera show_format_dialog=\"true\"><pixel_format><RGB32/></camera>"
     "</pixel_format></dsvl_input>",
     false},
    {"<dsvl_input><camera show_format_dialog=true><pixel_format><RGB32/></pixel_format>"
     "</camera></dsvl_input>",
     false},
    // Well formed but not this shape, or asking for what is not understood.
    {"<dsvl_input><camera show_format_dialog=\"maybe\"><pixel_format><RGB32/></pixel_format>"
     "</camera></dsvl_input>",
     false},
    {"<dsvl_input><camera frame_width=\"640\"><pixel_format><RGB32/></pixel_format></camera>"
     "</dsvl_input>",
     false},
    {"<dsvl_input><camera><pixel_format><RGB32/><RGB24/></pixel_format></camera></dsvl_input>",
     false},
    {"<dsvl_input><camera><pixel_format><ARGB32/></pixel_format></camera></dsvl_input>", false},
    {"<dsvl_input><camera><pixel_format></pixel_format></camera></dsvl_input>", false},
    {"<dsvl_input><camera></camera></dsvl_input>", false},
    {"<dsvl_input></dsvl_input>", false},
    {"<camera><pixel_format><RGB32/></pixel_format></camera>", false},
    {"<dsvl_input><camera><pixel_format><RGB32/></pixel_format></camera><camera/></dsvl_input>",
     false},
    {"<dsvl_input><camera><pixel_format><RGB32>x</RGB32></pixel_format></camera></dsvl_input>",
     false},
    {"<dsvl_input><camera><pixel_format><RGB32/></pixel_format></camera></dsvl_input><x/>", false},
};

TEST(CaptureConfig, ReadsTheKnownShapeAndRefusesEverythingElse) {
    for (const ConfigCase& c : CONFIG_CASES) {
        SCOPED_TRACE(c.text);
        CaptureConfig config;
        config.show_format_dialog = !c.dialog;
        std::string error;
        ASSERT_EQ(capture_config_parse(c.text, std::strlen(c.text), &config, &error), c.parses);
        if (c.parses) {
            EXPECT_EQ(config.show_format_dialog, c.dialog);
            EXPECT_EQ(config.pixel_format, c.format);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(CaptureConfig, ReadsOnlyTheGivenLength) {
    // The program's text cut short anywhere is not a whole document.
    for (size_t n = 0; n < std::strlen(PROGRAM_CONFIG_TEXT); n++) {
        CaptureConfig config;
        std::string error;
        EXPECT_FALSE(capture_config_parse(PROGRAM_CONFIG_TEXT, n, &config, &error)) << n;
    }
}

}  // namespace
