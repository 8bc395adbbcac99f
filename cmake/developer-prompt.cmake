# The Windows presets name Microsoft's compilers as plain cl, which only a
# Visual Studio developer prompt (or Visual Studio itself) puts on the PATH.
# Without one CMake stops at "cl is not a full path and was not found in the
# PATH", which says nothing of the prompt; so the project says it first.
# Read before project(), which is where CMake looks for the compiler.
if(CMAKE_C_COMPILER STREQUAL "cl" OR CMAKE_CXX_COMPILER STREQUAL "cl")
  find_program(trivolan_cl_found cl NO_CACHE)
  if(NOT trivolan_cl_found)
    get_filename_component(trivolan_tree_name ${CMAKE_BINARY_DIR} NAME)
    message(FATAL_ERROR "No cl.exe on the PATH: the ${trivolan_tree_name} preset builds with "
                        "Visual Studio's compiler, which a developer prompt provides. Open the "
                        "x86 Native Tools Command Prompt for windows-x86 (x64 for windows-x64), "
                        "or Visual Studio itself, then configure this tree afresh from there: "
                        "cmake --fresh --preset ${trivolan_tree_name}")
  endif()
endif()
