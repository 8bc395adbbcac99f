# The MinGW-w64 GCC cross toolchain for the processor that the including file
# names in trivolan_processor (i686 or x86_64).
include(${CMAKE_CURRENT_LIST_DIR}/mingw-target.cmake)

# The posix thread model: GoogleTest needs std::mutex, which the win32 model
# lacks. Everything is linked statically, so no runtime DLL is shipped.
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
