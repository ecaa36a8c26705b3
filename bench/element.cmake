# The element per buffer beside the effect's pass alone, in one process.
if(TARGET flarewake_element)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BENCH_GST_CHECK REQUIRED IMPORTED_TARGET gstreamer-check-1.0)
  add_executable(bench_element ${CMAKE_CURRENT_LIST_DIR}/bench_element.cpp)
  target_link_libraries(bench_element PRIVATE flarewake_element PkgConfig::BENCH_GST_CHECK
    benchmark::benchmark)
endif()
