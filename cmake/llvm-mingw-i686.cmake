# Cross toolchain: 32-bit Windows executables from Linux with Clang, LLD and
# llvm-rc (the resource compiler that follows rc.exe's grammar), on the
# MinGW-w64 headers and libraries.
set(trivolan_processor i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-target.cmake)

include(${CMAKE_CURRENT_LIST_DIR}/llvm-version.cmake)
set(CMAKE_C_COMPILER clang-${TRIVOLAN_LLVM_VERSION})
set(CMAKE_CXX_COMPILER clang++-${TRIVOLAN_LLVM_VERSION})
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})
# Clang takes the C++ library and the C runtime from the MinGW-w64 GCC of the
# posix thread model (GoogleTest needs its std::mutex). Left to itself, Clang's
# driver takes the folder of whichever thread model sorts last, win32 where both
# are installed, and here it ignores --gcc-toolchain and --gcc-install-dir; so
# the posix GCC names its folder, and Clang gets that folder's C++ headers,
# start files and libraries ahead of its own choice. Unlike that GCC's driver,
# Clang links the thread library that this C++ library needs only when asked to.
execute_process(COMMAND ${triple}-g++-posix -print-libgcc-file-name
  OUTPUT_VARIABLE trivolan_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
cmake_path(GET trivolan_libgcc PARENT_PATH trivolan_gcc_dir)
set(CMAKE_CXX_FLAGS_INIT "")
foreach(folder include/c++ include/c++/${triple} include/c++/backward)
  string(APPEND CMAKE_CXX_FLAGS_INIT " -stdlib++-isystem ${trivolan_gcc_dir}/${folder}")
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -pthread -B${trivolan_gcc_dir} -L${trivolan_gcc_dir}")

# The test programs take that C++ library from its DLLs, copied beside them:
# Clang and GCC pass an empty class by value differently on 32-bit x86, so a
# static link mixes both compilers' copies of the library's templates and
# GoogleTest crashes before main. The program itself stays static.
set(TRIVOLAN_TEST_RUNTIME_DLLS "")
foreach(dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${triple}-g++-posix -print-file-name=${dll}
    OUTPUT_VARIABLE trivolan_dll OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  cmake_path(NORMAL_PATH trivolan_dll)
  if(NOT IS_ABSOLUTE "${trivolan_dll}" OR NOT EXISTS "${trivolan_dll}")
    message(FATAL_ERROR "${triple}-g++-posix has no ${dll}")
  endif()
  list(APPEND TRIVOLAN_TEST_RUNTIME_DLLS ${trivolan_dll})
endforeach()

# llvm-rc needs the MinGW-w64 headers for windows.h.
set(CMAKE_RC_COMPILER llvm-rc-${TRIVOLAN_LLVM_VERSION})
set(CMAKE_RC_FLAGS_INIT "/I /usr/${triple}/include")
