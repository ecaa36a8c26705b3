// The capture configuration text: which camera options the caller asks for.
// Shared by the camera backends of every system.
#pragma once

#include <DSVL.h>

#include <cstddef>
#include <string>

struct CaptureConfig {
    // The caller wants the format a user would pick in the driver's dialog.
    bool show_format_dialog = false;
    PIXELFORMAT pixel_format = PIXELFORMAT_UNKNOWN;
};

// Reads `<dsvl_input><camera show_format_dialog="..."><pixel_format><RGB32/>
// </pixel_format></camera></dsvl_input>`.  Every element and attribute of the
// text must be one this backend understands, so that nothing the caller asks
// for is silently dropped.  False, with the reason in *error, for text that
// is not well formed or does not have that shape; a pixel format other than
// RGB32 is parsed and returned, for the caller to refuse.
bool capture_config_parse(const char* text, size_t length, CaptureConfig* config,
                          std::string* error);
