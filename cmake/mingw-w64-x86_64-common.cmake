# Cross-build for 64-bit Windows with Debian's mingw-w64, in the thread model
# that QUENDRIX_MINGW_THREADS names. Included by the two toolchain files beside
# this one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUENDRIX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUENDRIX_MINGW_TRIPLE}-gcc-${QUENDRIX_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${QUENDRIX_MINGW_TRIPLE}-g++-${QUENDRIX_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${QUENDRIX_MINGW_TRIPLE}-windres)

# Libraries and headers come from the target sysroot only, so a host package can
# never leak into the DLL; build tools still come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QUENDRIX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
