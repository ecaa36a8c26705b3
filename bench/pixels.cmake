# Converters and pixel operations over a 320x240 row set, beside their plain
# rows, memcpy of the same bytes, and the peers side by side in one run:
# SDL_ConvertPixels and swscale for the converters, pixman for the pixel
# operations.
find_package(SDL2 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_PEERS REQUIRED IMPORTED_TARGET libswscale libavutil pixman-1)
add_executable(bench_pixels ${CMAKE_CURRENT_LIST_DIR}/bench_pixels.cpp)
target_link_libraries(bench_pixels PRIVATE flarewake_cpu flarewake_convert flarewake_pixelops
                      benchmark::benchmark SDL2::SDL2 PkgConfig::BENCH_PEERS)
