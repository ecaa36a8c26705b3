// What a test that ran the program's own modules in-process leaves behind
// and the next one must not find: the framework's slots and the camera's
// capture object and sizes.  Shared by every test that runs the program's
// passes on the fake (the program's own tests, the GStreamer replays).
#pragma once

#include "camera/camera.h"
#include "framework/framework.h"

namespace scene {

// Frees every slot and forgets the camera, as at program start.
inline void forget_program_state() {
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot) {
        slot_free(slot);
    }
    delete camera_source;
    camera_source = nullptr;
    camera_width = 0;
    camera_height = 0;
    camera_rows_top_down = false;
}

}  // namespace scene
