# The Windows programs that drive the DLLs (the stand-in, quendrix-run, the
# suite): the POSIX thread model, whose libstdc++ has std::thread and
# std::mutex, which the stand-in and the tests' threads need.
set(QUENDRIX_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-common.cmake)
