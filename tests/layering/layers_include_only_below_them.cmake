# Fails with every include that crosses a layer the wrong way: for each
# folder, the quoted includes of the project it must not name.
set(rules
  # folders below the program: what they must not include
  "effect|app/ framework/ camera/ display/ pixelops/ platform/ gst/ frei0r/"
  "gst|app/ framework/ camera/ display/ pixelops/ platform/ frei0r/"
  "frei0r|app/ framework/ camera/ display/ pixelops/ platform/ gst/"
  "framework|app/ gst/ frei0r/"
  "camera|app/ gst/ frei0r/"
  "display|app/ gst/ frei0r/"
  "pixelops|app/ gst/ frei0r/"
  "platform|app/ gst/ frei0r/ effect/ framework/ camera/ display/"
  "cpu|app/ gst/ frei0r/ effect/")
# The engine names no system's or backend's headers either.
set(effect_system_headers "<windows.h>|<SDL|<gst/|<X11/|<DSVL.h>|<ddraw.h>|<mmsystem.h>|<frei0r.h>")

set(faults "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 forbidden)
  string(REPLACE " " ";" forbidden "${forbidden}")
  file(GLOB_RECURSE sources "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include ")
    foreach(line IN LISTS includes)
      foreach(prefix IN LISTS forbidden)
        if(line MATCHES "^#include \"${prefix}")
          list(APPEND faults "${source}: ${line}")
        endif()
      endforeach()
      if(folder STREQUAL "effect" AND line MATCHES "${effect_system_headers}")
        list(APPEND faults "${source}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "includes that cross a layer the wrong way:\n  ${text}")
endif()
