# Cross toolchain: 32-bit Windows executables of the MSVC ABI from Linux with
# LLVM's drop-in tools for Microsoft's, which take Microsoft's command lines:
# clang-cl (cl.exe), lld-link (link.exe), llvm-lib (lib.exe), llvm-rc (rc.exe)
# and llvm-mt (mt.exe). Wine's headers, import libraries and start-up code
# stand in for the Windows SDK and the Visual C++ runtime, so the project goes
# through the branches a Visual Studio build takes (MSVC is true).
#
# Inputs, each a cache variable whose default is where Debian puts it:
#   TRIVOLAN_LLVM_VERSION    suffix of the LLVM tools' names: 22 for clang-cl-22,
#                            lld-link-22, llvm-lib-22, llvm-rc-22, llvm-mt-22,
#                            llvm-ar-22 and llvm-nm-22 (clang-22, lld-22, llvm-22);
#                            declared in llvm-version.cmake, with the LLVM
#                            MinGW toolchain's
#   TRIVOLAN_WINE_INCLUDE    the folder that holds Wine's C runtime and Win32
#                            headers as msvcrt/ and windows/ (libwine-dev):
#                            /usr/include/wine/wine on Debian 12, or
#                            /usr/include/wine, whichever holds them
#   TRIVOLAN_WINE_LIBRARIES  Wine's PE import libraries (libNAME.a) and its
#                            static start-up library libwinecrt0.a for 32-bit
#                            x86 (libwine-dev:i386):
#                            /usr/lib/i386-linux-gnu/wine/i386-windows
#   TRIVOLAN_GL_HEADER       an OpenGL 1.1 GL/gl.h for Windows, which Wine's
#                            headers lack: MinGW-w64's
#                            /usr/i686-w64-mingw32/include/GL/gl.h
#                            (mingw-w64-i686-dev); its only use here
#
# At configure time it makes, in the build tree (wine-sdk/), what lld-link
# looks for in an SDK and in Visual C++: NAME.lib for each of Wine's libNAME.a
# (kernel32.lib, user32.lib, ...), libcmt.lib for the static C runtime that
# /MT asks for, an empty oldnames.lib, and include/GL/gl.h; it also finds out
# which of Wine's header definitions Clang refuses (clang-cl-wine-sdk.cmake).
# It tells the project in TRIVOLAN_RUNTIME_IMPORTS which functions that
# runtime takes from a DLL beyond the usual five (ntdll.dll:_alldiv,...).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)

include(${CMAKE_CURRENT_LIST_DIR}/llvm-version.cmake)
foreach(folder /usr/include/wine/wine /usr/include/wine)
  if(NOT DEFINED trivolan_wine_include AND EXISTS ${folder}/windows/windows.h AND EXISTS ${folder}/msvcrt/stdlib.h)
    set(trivolan_wine_include ${folder})
  endif()
endforeach()
set(TRIVOLAN_WINE_INCLUDE "${trivolan_wine_include}" CACHE PATH "Folder with Wine's msvcrt/ and windows/ headers")
set(TRIVOLAN_WINE_LIBRARIES /usr/lib/i386-linux-gnu/wine/i386-windows CACHE PATH
    "Wine's 32-bit PE import libraries and libwinecrt0.a")
set(TRIVOLAN_GL_HEADER /usr/i686-w64-mingw32/include/GL/gl.h CACHE FILEPATH "GL/gl.h for Windows")
# CMake's test projects read this file again, on the main project's inputs and stand-ins.
if(NOT TRIVOLAN_WINE_SDK)
  set(TRIVOLAN_WINE_SDK ${CMAKE_BINARY_DIR}/wine-sdk)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TRIVOLAN_LLVM_VERSION TRIVOLAN_WINE_INCLUDE
     TRIVOLAN_WINE_LIBRARIES TRIVOLAN_GL_HEADER TRIVOLAN_WINE_SDK TRIVOLAN_WINE_HEADER_DEFINES)

set(triple i686-pc-windows-msvc)
set(CMAKE_C_COMPILER clang-cl-${TRIVOLAN_LLVM_VERSION})
set(CMAKE_CXX_COMPILER clang-cl-${TRIVOLAN_LLVM_VERSION})
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})
set(CMAKE_LINKER lld-link-${TRIVOLAN_LLVM_VERSION})
set(CMAKE_AR llvm-lib-${TRIVOLAN_LLVM_VERSION})
set(CMAKE_RC_COMPILER llvm-rc-${TRIVOLAN_LLVM_VERSION})
set(CMAKE_MT llvm-mt-${TRIVOLAN_LLVM_VERSION})
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/lib/wine_run.sh")

get_property(trivolan_in_test_project GLOBAL PROPERTY IN_TRY_COMPILE)
get_property(trivolan_sdk_made GLOBAL PROPERTY trivolan_wine_sdk_made)
if(NOT trivolan_in_test_project AND NOT trivolan_sdk_made)
  include(${CMAKE_CURRENT_LIST_DIR}/clang-cl-wine-sdk.cmake)
  set_property(GLOBAL PROPERTY trivolan_wine_sdk_made TRUE)
endif()

# Wine's headers stand in for the SDK's, as system headers (-imsvc) so that
# they raise no warnings; the lines after them are there only because of that.
set(trivolan_compile_flags
    -imsvc ${TRIVOLAN_WINE_INCLUDE}/msvcrt -imsvc ${TRIVOLAN_WINE_INCLUDE}/windows
    -imsvc ${TRIVOLAN_WINE_SDK}/include  # GL/gl.h, which Wine's headers lack
    -D_MSVCR_VER=0                       # Wine's C runtime headers for msvcrt.dll, not the Universal CRT
    -DWINE_UNICODE_NATIVE                # WCHAR is wchar_t, as in the SDK
    ${TRIVOLAN_WINE_HEADER_DEFINES}      # Wine 8's winnt.h defines some of Clang's builtins: renamed
    /GS-)                                # Wine's C runtime has no stack cookies (__security_cookie)
list(JOIN trivolan_compile_flags " " trivolan_compile_flags)
set(CMAKE_C_FLAGS_INIT "${trivolan_compile_flags}")
set(CMAKE_CXX_FLAGS_INIT "${trivolan_compile_flags}")

set(trivolan_link_flags
    /LIBPATH:${TRIVOLAN_WINE_SDK}/lib  # the SDK's and Visual C++'s libraries as Wine has them
    /ENTRY:mainCRTStartup              # Wine's start-up has no WinMainCRTStartup; its main calls WinMain
    /SAFESEH:NO)                       # Wine's libraries are GCC-built objects without SafeSEH tables
list(JOIN trivolan_link_flags " " CMAKE_EXE_LINKER_FLAGS_INIT)
# A DLL (the tests build one) links against the same stand-ins, also without
# SafeSEH; Wine's start-up code has no entry point for DLLs, so a DLL here
# names its own or none (/NOENTRY).
set(CMAKE_SHARED_LINKER_FLAGS_INIT "/LIBPATH:${TRIVOLAN_WINE_SDK}/lib /SAFESEH:NO")

# llvm-rc finds windows.h among Wine's headers.
set(CMAKE_RC_FLAGS_INIT "/I ${TRIVOLAN_WINE_INCLUDE}/windows")
