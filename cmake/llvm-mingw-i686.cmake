# Cross toolchain: 32-bit Windows executables from Linux with Clang, LLD and
# llvm-rc (the resource compiler that follows rc.exe's grammar), on the
# MinGW-w64 headers and libraries.
set(trivolan_processor i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-target.cmake)

set(TRIVOLAN_LLVM_VERSION 22 CACHE STRING "Version suffix of Debian's clang, lld and llvm-rc")
set(CMAKE_C_COMPILER clang-${TRIVOLAN_LLVM_VERSION})
set(CMAKE_CXX_COMPILER clang++-${TRIVOLAN_LLVM_VERSION})
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})
# Clang takes the C++ library and the C runtime from the MinGW-w64 GCC of the
# posix thread model; unlike that GCC's driver it links the thread library
# that this C++ library needs only when asked to.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -pthread")

# llvm-rc ignores #pragma code_page, so the script's UTF-8 is named here, and
# it needs the MinGW-w64 headers for windows.h.
set(CMAKE_RC_COMPILER llvm-rc-${TRIVOLAN_LLVM_VERSION})
set(CMAKE_RC_FLAGS_INIT "/C 65001 /I /usr/${triple}/include")
