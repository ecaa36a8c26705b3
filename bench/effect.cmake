# The effect: one pass for a small moving light and for a full-bright
# frame, each beside a memcpy of its footprint with the caches warm and
# cold, and each stage alone, on an instance of the engine.
add_executable(bench_effect ${CMAKE_CURRENT_LIST_DIR}/bench_effect.cpp)
target_link_libraries(bench_effect PRIVATE flarewake_effect benchmark::benchmark)
