# Code generation shared by the program and its tests.

# On 32-bit x86 doubles live in SSE2 registers, so arithmetic written in double
# is IEEE double; the x87 unit would keep 80-bit intermediates and round once
# at the end. Every Windows since 8 needs SSE2 of the processor. cl.exe has
# used it for x86 by default since 2012; clang-cl's default processor has none.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  if(MSVC)
    add_compile_options(/arch:SSE2)
  else()
    add_compile_options(-msse2 -mfpmath=sse)
  endif()
endif()

# MinGW-w64's winnt.h for x86-64 includes GCC's x86intrin.h, the intrinsics of
# every x86 instruction set there is, whether a file uses any or not: two thirds
# of what each file that includes windows.h compiles (main.cpp: 0.97 processor
# seconds, 0.32 without). Nothing here uses them, so GCC is told that header has
# been read already. The objects are the same byte for byte; a file that came
# to need an intrinsic would include its own header (immintrin.h and the like,
# which keep their own guards) or fail to compile, never compile otherwise.
if(MINGW AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  add_compile_definitions(_X86INTRIN_H_INCLUDED)
endif()

if(MSVC)
  # The sources are UTF-8; cl.exe would read them in the system's code page.
  add_compile_options(/utf-8)
  # The static C runtime: nothing like VCRUNTIME140.dll to ship.
  set(CMAKE_MSVC_RUNTIME_LIBRARY MultiThreaded)
  # CMake's default /EHsc would stand before trivolan_lean's /EHs-c-, and
  # cl.exe warns (D9025) when one option overrides another. Each target says
  # what it needs instead.
  string(REPLACE "/EHsc" "" CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS}")
  string(STRIP "${CMAKE_CXX_FLAGS}" CMAKE_CXX_FLAGS)
endif()

# What a Windows user runs: no exception, RTTI or unwind machinery for
# exceptions the program never throws, functions and data in sections of their
# own so that the linker drops whatever nothing uses, and an image that loads at
# a random address, keeps its data non-executable and is terminal-server aware.
# Self-contained (no runtime DLLs) and reproducible (no symbols, no time stamp).
function(trivolan_lean target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /GR- /EHs-c- /Gy /Gw)
    # /MANIFEST:NO: the resource script embeds the program's manifest; without
    # it the link step has the linker write one of its own and mt.exe put that
    # in the script's place.
    target_link_options(${target} PRIVATE /OPT:REF /OPT:ICF /DYNAMICBASE /NXCOMPAT /TSAWARE
                                          /MANIFEST:NO /Brepro)
    return()
  endif()
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
                                           -fno-unwind-tables -ffunction-sections -fdata-sections)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE -static -s -Wl,--no-insert-timestamp -Wl,--gc-sections
                                          -Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      target_link_options(${target} PRIVATE -Wl,--high-entropy-va)
    endif()
  endif()
endfunction()
