# What both Windows toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR
# and FLAREWAKE_MINGW_TRIPLET first.
# The -posix compilers: the capture backend's threads and locks are the
# C++ library's, which MinGW's win32 threading model leaves out.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${FLAREWAKE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FLAREWAKE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${FLAREWAKE_MINGW_TRIPLET}-windres)

# Libraries and headers from the MinGW tree only, programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${FLAREWAKE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
