# Fails when an object of the stage loop copies defines a weak symbol: an
# inline function or template of a header compiled there.  The linker keeps
# one body of such a symbol for every copy, perhaps the AVX2 one, which a
# processor without AVX2 would then run.  OBJECTS: the objects, joined by |;
# WHAT, optional: what they are, for the messages.
if(NOT WHAT)
  set(WHAT "the stage loop copies")
endif()
string(REPLACE "|" ";" objects "${OBJECTS}")
foreach(object IN LISTS objects)
  execute_process(COMMAND ${NM} --defined-only ${object}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]* [WVu] [^\n]*" weak "${symbols}")
  if(weak)
    message(FATAL_ERROR "${object} defines weak symbols shared with the other copies: ${weak}")
  endif()
endforeach()
list(LENGTH objects count)
message(STATUS "${count} objects of ${WHAT} define no weak symbol")
