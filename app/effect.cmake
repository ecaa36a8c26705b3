# The effect's stages.  Their loops run over whole images; -O3 lets the
# compiler vectorise them (see effect_target.h).
add_library(flarewake_effect STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ingest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ingest_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/region.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compose.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect.cpp)
target_link_libraries(flarewake_effect PUBLIC flarewake_headers flarewake_camera flarewake_slots)
target_compile_options(flarewake_effect PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O3>)
if(FLAREWAKE_REFERENCE_ONLY)
  target_compile_definitions(flarewake_effect PRIVATE FLAREWAKE_REFERENCE_ONLY)
endif()
