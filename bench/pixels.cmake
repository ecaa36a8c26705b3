# Converters and pixel operations over a 320x240 row set, beside their plain
# rows, memcpy of the same bytes and SDL_ConvertPixels of the same format.
find_package(SDL2 REQUIRED)
add_executable(bench_pixels ${CMAKE_CURRENT_LIST_DIR}/bench_pixels.cpp)
target_link_libraries(bench_pixels PRIVATE flarewake_cpu flarewake_convert flarewake_pixelops
                      benchmark::benchmark SDL2::SDL2)
