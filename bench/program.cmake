# The whole program beside a GStreamer pipeline (bench_program.sh, run by
# `make bench-program`): a library it preloads into the program to time
# the pictures presented.
add_library(present_times MODULE ${CMAKE_CURRENT_LIST_DIR}/present_times.cpp)
target_link_libraries(present_times PRIVATE ${CMAKE_DL_LIBS})
