# The DLLs: the Windows thread model. Its libstdc++ guards local statics and
# keeps thread-locals on Windows' own primitives, where the POSIX model would
# link in a thread emulation (winpthread) of a third of the DLL. It has no
# std::thread, which nothing inside an extension starts.
set(QUENDRIX_MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-common.cmake)
