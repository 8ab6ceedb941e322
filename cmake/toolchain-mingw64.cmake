# Cross-compiles the Windows build with Debian's mingw-w64 (posix thread flavour) on Linux.
# Everything is linked statically, so pellux.exe and the test programs run under wine
# without any DLL of the compiler beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PELLUX_MINGW_PREFIX x86_64-w64-mingw32)
find_program(PELLUX_MINGW_CXX NAMES ${PELLUX_MINGW_PREFIX}-g++-posix ${PELLUX_MINGW_PREFIX}-g++
  REQUIRED)
set(CMAKE_CXX_COMPILER ${PELLUX_MINGW_CXX})
# C only for GoogleTest's own project set-up, which the Windows tests build from source.
find_program(PELLUX_MINGW_CC NAMES ${PELLUX_MINGW_PREFIX}-gcc-posix ${PELLUX_MINGW_PREFIX}-gcc
  REQUIRED)
set(CMAKE_C_COMPILER ${PELLUX_MINGW_CC})
set(CMAKE_RC_COMPILER ${PELLUX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PELLUX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs are run through wine, with a private prefix inside the build tree.
find_program(PELLUX_WINE NAMES wine wine64)
if(PELLUX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PELLUX_WINE})
endif()
