// The whole life of the process: opens the camera and the framework,
// creates and clears the effect's images, runs passes until Escape or a
// close request, and ends in framework_close.  Never returns.
#pragma once

[[noreturn]] void app_main();
