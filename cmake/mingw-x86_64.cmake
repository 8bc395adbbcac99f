# Cross toolchain: 64-bit Windows executables from Linux with MinGW-w64 GCC.
set(trivolan_processor x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-gcc.cmake)
