# The row converters and the block copy.  Their MMX kernels are built on x86
# unless FLAREWAKE_REFERENCE_ONLY asks for the plain rows alone, which is
# also all that builds elsewhere.
add_library(flarewake_convert STATIC ${CMAKE_CURRENT_SOURCE_DIR}/convert.cpp)
target_link_libraries(flarewake_convert PUBLIC flarewake_headers)
if(NOT FLAREWAKE_REFERENCE_ONLY AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  target_sources(flarewake_convert PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/convert_mmx.cpp)
  target_compile_definitions(flarewake_convert PRIVATE FLAREWAKE_PIXELS_MMX)
  # Without SSE2 the compiler keeps the 64-bit intrinsics on the MMX
  # registers instead of lowering them to the low halves of XMM registers.
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/convert_mmx.cpp
    PROPERTIES COMPILE_OPTIONS "-mmmx;-msse;-mno-sse2")
endif()
