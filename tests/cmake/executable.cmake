# The executable a Windows user gets: its kind, imports, size and hardening,
# no x87 arithmetic, and that it can be built again byte for byte.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(executable_check --machine x86-64 --max-size 28672 --flag HIGH_ENTROPY_VA)
elseif(MSVC)
  # The MSVC-ABI build here links against Wine's msvcrt.dll, whose start-up
  # code is smaller than MinGW-w64's.
  set(executable_check --machine i386 --max-size 16384)
else()
  set(executable_check --machine i386 --max-size 24576)
endif()
# Functions a toolchain's runtime takes from a DLL beyond the usual five.
foreach(allowance IN LISTS TRIVOLAN_RUNTIME_IMPORTS)
  list(APPEND executable_check --allow-import ${allowance})
endforeach()
add_test(NAME ${build_name}.build.executable
  COMMAND ${TOOLS_LIB}/check_executable.py $<TARGET_FILE:trivolan> ${executable_check}
          --rebuild ${PROJECT_SOURCE_DIR} ${CMAKE_TOOLCHAIN_FILE})
set_tests_properties(${build_name}.build.executable PROPERTIES TIMEOUT 300 COST 40)
# That check's rule for imports, and its reading of them from this program.
add_test(NAME ${build_name}.build.imports_check
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/imports_test.py $<TARGET_FILE:trivolan>
          $<IF:$<EQUAL:${CMAKE_SIZEOF_VOID_P},8>,x86-64,i386>)
