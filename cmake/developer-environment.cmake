# What a preset expects of the compiler it finds: the Windows presets take
# whichever cl.exe the developer environment puts on the PATH, and an x64
# prompt's would otherwise build a 64-bit program into build/windows-x86.
#
# A tree configured once from the wrong prompt keeps that compiler in its
# cache and in CMakeFiles/: configured again from the right prompt, CMake
# reads the old compiler's findings, fails the same way and only then asks
# for the cache to be deleted. So the message says to configure afresh, with
# the preset named by the tree's folder (the presets' binaryDir is
# build/PRESET).
get_filename_component(trivolan_tree_name ${CMAKE_BINARY_DIR} NAME)
set(trivolan_fresh_advice
    "then configure this tree afresh from there: cmake --fresh --preset ${trivolan_tree_name}")
if(TRIVOLAN_REQUIRE_MSVC AND NOT MSVC)
  message(FATAL_ERROR "This preset is for the MSVC ABI; ${CMAKE_CXX_COMPILER} is not an MSVC-ABI "
                      "compiler: open a Visual Studio developer prompt (vcvarsall.bat x86 for "
                      "windows-x86, x64 for windows-x64), ${trivolan_fresh_advice}")
endif()
if(TRIVOLAN_REQUIRE_POINTER_SIZE AND NOT CMAKE_SIZEOF_VOID_P EQUAL TRIVOLAN_REQUIRE_POINTER_SIZE)
  math(EXPR have "${CMAKE_SIZEOF_VOID_P} * 8")
  math(EXPR want "${TRIVOLAN_REQUIRE_POINTER_SIZE} * 8")
  message(FATAL_ERROR "This preset builds a ${want}-bit program, but ${CMAKE_CXX_COMPILER} "
                      "compiles for ${have}-bit Windows: use the matching developer environment "
                      "(vcvarsall.bat x86 for windows-x86, x64 for windows-x64), "
                      "${trivolan_fresh_advice}")
endif()
