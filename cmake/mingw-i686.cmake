# Cross toolchain: 32-bit Windows executables from Linux with MinGW-w64 GCC.
set(trivolan_processor i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-gcc.cmake)
