# Code generation shared by the program and its tests.

# On 32-bit x86 doubles live in SSE2 registers, so arithmetic written in double
# is IEEE double; the x87 unit would keep 80-bit intermediates and round once
# at the end. Every Windows since 8 needs SSE2 of the processor, and MSVC has
# used it for x86 by default since 2012.
if(NOT MSVC AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_options(-msse2 -mfpmath=sse)
endif()

# What a Windows user runs: no exception, RTTI or unwind machinery for
# exceptions the program never throws, functions and data in sections of their
# own so that the linker drops whatever nothing uses, and an image that loads at
# a random address, keeps its data non-executable and is terminal-server aware.
# Self-contained (no runtime DLLs) and reproducible (no symbols, no time stamp).
function(trivolan_lean target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /GR- /EHs-c- /Gy /Gw)
    target_link_options(${target} PRIVATE /OPT:REF /OPT:ICF /DYNAMICBASE /NXCOMPAT /Brepro)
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
