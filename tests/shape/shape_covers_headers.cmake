# Fails when one of our platform headers declares a name that the shape
# check does not mention: a declaration added to platform/ is compared with
# the system's from the day it is added.  HEADERS: the headers, joined by |;
# CHECK: shape_check.cpp.
string(REPLACE "|" ";" headers "${HEADERS}")
file(READ "${CHECK}" check)
# Where a declaration names itself: each pattern's first group.  A
# semicolon would split a CMake list, so the lines carry " SEMI" instead.
set(patterns
  "^#define ([A-Za-z_][A-Za-z0-9_]*)"
  "^FLAREWAKE_DECLARE_HANDLE\\(([A-Za-z_][A-Za-z0-9_]*)\\)"
  "^typedef [^(]*\\([^)]*\\* ([A-Za-z_][A-Za-z0-9_]*)\\)\\("
  "^typedef [^(]* ([A-Za-z_][A-Za-z0-9_]*) SEMI"
  "^struct ([A-Za-z_][A-Za-z0-9_]*) "
  "WINAPI ([A-Za-z_][A-Za-z0-9_]*)\\("
  "STDMETHODCALLTYPE ([A-Za-z_][A-Za-z0-9_]*)\\(")
set(names "")
foreach(header IN LISTS headers)
  file(READ "${header}" text)
  string(REPLACE ";" " SEMI" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    foreach(pattern IN LISTS patterns)
      if(line MATCHES "${pattern}")
        set(name "${CMAKE_MATCH_1}")
        # The header's own helper, gone again at its end.
        if(NOT name MATCHES "^FLAREWAKE_")
          list(APPEND names "${name}")
        endif()
        break()
      endif()
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
set(missing "")
foreach(name IN LISTS names)
  if(NOT check MATCHES "[^A-Za-z0-9_]${name}[^A-Za-z0-9_]")
    list(APPEND missing "${name}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "declared in platform/ but not compared in ${CHECK}: ${missing}")
endif()
list(LENGTH names count)
message(STATUS "the shape check compares all ${count} names of the platform's headers")
