# The row converters and the block copy.  On x86 the MMX kernels are built,
# and on x86-64 the SSE2 and AVX2 kernels too; which of them the entry
# points run is chosen at start-up from the processor's features (cpu/), so
# a build has every kernel its processor family can run.  Elsewhere the
# plain rows alone are built.  The conditions are those of CPU_X86 and
# CPU_X86_64 in cpu/cpu.h.
add_library(flarewake_convert STATIC ${CMAKE_CURRENT_SOURCE_DIR}/convert.cpp)
target_link_libraries(flarewake_convert PUBLIC flarewake_headers flarewake_cpu)
if(FLAREWAKE_X86)
  target_sources(flarewake_convert PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/convert_mmx.cpp)
  # Without SSE2 the compiler keeps the 64-bit intrinsics on the MMX
  # registers instead of lowering them to the low halves of XMM registers.
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/convert_mmx.cpp
    PROPERTIES COMPILE_OPTIONS "-mmmx;-msse;-mno-sse2")
endif()
if(FLAREWAKE_X86_64)
  target_sources(flarewake_convert PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/convert_sse2.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/convert_avx2.cpp)
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/convert_avx2.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx2")
endif()
