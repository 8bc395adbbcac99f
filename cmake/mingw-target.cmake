# What the MinGW-w64 toolchains share (GCC for i686 and x86_64, Clang for
# i686; the clang-cl one has settings of its own): Windows on the processor
# that the including file names in trivolan_processor (i686 or x86_64), the
# MinGW-w64 headers and libraries of that processor, and Wine to run what is
# built when CMake or CTest needs to.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${trivolan_processor})
set(triple ${trivolan_processor}-w64-mingw32)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/lib/wine_run.sh")
