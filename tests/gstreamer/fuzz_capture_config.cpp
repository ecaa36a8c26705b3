// libFuzzer target: the capture configuration parser over any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/capture/capture_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CaptureConfig config;
    std::string error;
    if (capture_config_parse(reinterpret_cast<const char*>(data), size, &config, &error)) {
        // A text that parses names one of the known formats.
        if (config.pixel_format <= PIXELFORMAT_UNKNOWN ||
            config.pixel_format >= PIXELFORMAT_INVALID) {
            __builtin_trap();
        }
    } else if (error.empty()) {
        // A refusal always says why.
        __builtin_trap();
    }
    return 0;
}
