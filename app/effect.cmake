# The effect's stages.  Their loops run over whole images; -O3 lets the
# compiler vectorise them.  The loops that gain from it (stage_loops.h) are
# compiled once per processor level into tables of their own, and the
# stages run the copy chosen at start-up.
set(EFFECT_OPTIMISE $<$<NOT:$<CONFIG:Debug>>:-O3>)

# One copy of the stage loops: its table names end in suffix, and it is
# compiled with these options.
function(effect_stage_loops suffix)
  set(copy flarewake_stage_loops${suffix})
  add_library(${copy} OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/region_loops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/glow_loops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compose_loops.cpp)
  target_link_libraries(${copy} PRIVATE flarewake_headers flarewake_cpu)
  target_compile_definitions(${copy} PRIVATE STAGE_COPY_SUFFIX=${suffix})
  target_compile_options(${copy} PRIVATE ${EFFECT_OPTIMISE} ${ARGN})
  target_sources(flarewake_effect PRIVATE $<TARGET_OBJECTS:${copy}>)
endfunction()

add_library(flarewake_effect STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ingest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ingest_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/region.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compose.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stage_loops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect.cpp)
target_link_libraries(flarewake_effect PUBLIC
  flarewake_headers flarewake_cpu flarewake_camera flarewake_slots)
target_compile_options(flarewake_effect PRIVATE ${EFFECT_OPTIMISE})

# The reference copy, scalar: what the others are tested against.  On x86-64
# (CPU_X86_64 in cpu/cpu.h) also the baseline processor's copy (SSE2) and
# the AVX2 one.
effect_stage_loops(_c -fno-tree-vectorize -fno-tree-slp-vectorize)
if(FLAREWAKE_X86_64)
  effect_stage_loops(_sse2)
  effect_stage_loops(_avx2 -mavx2)
endif()
