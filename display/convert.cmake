# The row converters and the block copy.  On x86 the MMX kernels are built,
# and on x86-64 the SSE2 and AVX2 kernels too; which of them the entry
# points run is chosen at start-up from the processor's features (cpu/), so
# a build has every kernel its processor family can run.  Elsewhere the
# plain rows alone are built.  The conditions are those of CPU_X86 and
# CPU_X86_64 in cpu/cpu.h.
add_library(flarewake_convert STATIC ${CMAKE_CURRENT_SOURCE_DIR}/convert.cpp)
target_link_libraries(flarewake_convert PUBLIC flarewake_headers flarewake_cpu)
# Without SSE2 the compiler keeps the MMX kernels' 64-bit intrinsics on the
# MMX registers instead of lowering them to the low halves of XMM registers.
if(FLAREWAKE_X86)
  flarewake_level_copy(LIBRARY flarewake_convert COPY flarewake_convert_mmx
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/convert_mmx.cpp OPTIONS -mmmx -msse -mno-sse2)
endif()
# The vector kernels (convert_vector.cpp), whose entry names end in the
# copy's suffix: on x86-64 the SSE2 copy and the AVX2 one.
if(FLAREWAKE_X86_64)
  flarewake_level_copy(LIBRARY flarewake_convert COPY flarewake_convert_sse2
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/convert_vector.cpp DEFINE CONVERT_COPY_SUFFIX SUFFIX _sse2)
  flarewake_level_copy(LIBRARY flarewake_convert COPY flarewake_convert_avx2
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/convert_vector.cpp DEFINE CONVERT_COPY_SUFFIX SUFFIX _avx2
    OPTIONS -mavx2)
endif()
