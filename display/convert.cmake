# The row converters and the block copy.  On x86 the MMX kernels are built,
# and on x86-64 the SSE2 kernels too, which the converters then prefer;
# FLAREWAKE_REFERENCE_ONLY builds the plain rows alone, which is also all that
# builds elsewhere.  The definitions are public so that the tests and the
# benchmark reach every kernel that was built.
add_library(flarewake_convert STATIC ${CMAKE_CURRENT_SOURCE_DIR}/convert.cpp)
target_link_libraries(flarewake_convert PUBLIC flarewake_headers)
if(NOT FLAREWAKE_REFERENCE_ONLY AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  target_sources(flarewake_convert PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/convert_mmx.cpp)
  target_compile_definitions(flarewake_convert PUBLIC FLAREWAKE_CONVERT_MMX)
  # Without SSE2 the compiler keeps the 64-bit intrinsics on the MMX
  # registers instead of lowering them to the low halves of XMM registers.
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/convert_mmx.cpp
    PROPERTIES COMPILE_OPTIONS "-mmmx;-msse;-mno-sse2")
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    target_sources(flarewake_convert PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/convert_sse2.cpp)
    target_compile_definitions(flarewake_convert PUBLIC FLAREWAKE_CONVERT_SSE2)
  endif()
endif()
