# The effect's pass after a wait of one display period, as the window runs
# it, beside a pass at once after it.
add_executable(bench_paced ${CMAKE_CURRENT_LIST_DIR}/bench_paced.cpp)
target_link_libraries(bench_paced PRIVATE flarewake_effect benchmark::benchmark)
