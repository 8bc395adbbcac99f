# The end-to-end cases: the tests' own Windows programs that drive
# trivolan.exe, the registration of the cases from their table
# (tests/e2e/case_table.py), and the cases of the Windows way.

# The end-to-end checks drive the real trivolan.exe from outside, through
# programs of the tests' own built by this build's toolchain: the probe, and
# for a start whose main window is refused, a hook DLL and the program that
# sets it (of trivolan.exe's word size), which reads the exit code as Windows
# gives it (Wine's server may kill a process that lingers after its last
# thread has ended: status 137).
add_executable(probe probe/probe.cpp probe/window.cpp probe/input.cpp probe/picture.cpp probe/box_texts.cpp probe/stress.cpp probe/helper_windows.cpp probe/program.cpp probe/title.cpp probe/wine_desktop.cpp)
add_library(refuse_windows SHARED start/refuse_windows.cpp)
add_executable(failed_start start/failed_start.cpp)
target_link_libraries(probe PRIVATE user32 gdi32)
target_link_libraries(failed_start PRIVATE refuse_windows)
foreach(target probe refuse_windows failed_start)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE user32)
  trivolan_warnings(${target})
  trivolan_static_runtime(${target})
endforeach()
set_target_properties(refuse_windows PROPERTIES PREFIX "")
if(MSVC)
  # No DllMain, and Wine's runtime has no start-up code for DLLs to call one.
  target_link_options(refuse_windows PRIVATE /NOENTRY)
endif()

# The end-to-end cases, registered from their table, which writes those a
# build of this one's facts runs as a file of trivolan_case() calls, each
# fact named by its keyword (program_test.py --cmake).
set(program_test ${CMAKE_CURRENT_SOURCE_DIR}/e2e/program_test.py)
set(trivolan_cases_file ${CMAKE_CURRENT_BINARY_DIR}/e2e_cases.cmake)
set(trivolan_build_facts)
if(TRIVOLAN_REFERENCE)
  list(APPEND trivolan_build_facts reference)
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  list(APPEND trivolan_build_facts 64-bit)
endif()
if(MINGW AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND trivolan_build_facts gnu-mingw)
endif()
list(JOIN trivolan_build_facts "," trivolan_build_facts)
if(Python3_Interpreter_FOUND)
  execute_process(COMMAND ${harness_python} ${program_test} --cmake ${trivolan_cases_file}
                          --build=${trivolan_build_facts}
                  RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "program_test.py --cmake failed (${listed})")
  endif()
  file(GLOB trivolan_harness CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/*.py
       ${CMAKE_CURRENT_SOURCE_DIR}/harness/*.py)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${trivolan_harness})
endif()
set_property(GLOBAL PROPERTY trivolan_windows_cases)
# Tests that take no test slot (see the end of tests/CMakeLists.txt).
set_property(GLOBAL PROPERTY trivolan_slotless_tests)

# A case in a test session, its programs started through tools/lib/wine_run.sh.
#   trivolan_program_check(NAME [SHARED] [NO_GLX] [SETTINGS ...])
function(trivolan_program_check name)
  trivolan_session_test(program.${name} ${ARGN}
    COMMAND ${harness_python} ${program_test} ${name} ${CMAKE_BINARY_DIR})
  set_tests_properties(${build_name}.program.${name} PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
endfunction()

# A case the Windows way: as on a Windows host, on its desktop; otherwise in a
# test session of its own, every program started by Wine's loader itself.
function(trivolan_windows_case name)
  set(command ${harness_python} ${program_test} --windows ${name} ${CMAKE_BINARY_DIR})
  if(TRIVOLAN_WINDOWS_HOST)
    add_test(NAME ${build_name}.windows.${name} COMMAND ${command})
    trivolan_on_the_desktop(${build_name}.windows.${name})
  else()
    trivolan_session_test(windows.${name} SHARED COMMAND ${command})
  endif()
  # The harness ends a case itself shortly before CTest's timeout would kill
  # it, so that it still ends its programs and sets the desktop back.
  set(timeout 300)
  set_tests_properties(${build_name}.windows.${name} PROPERTIES TIMEOUT ${timeout} SKIP_RETURN_CODE 77)
  set_property(TEST ${build_name}.windows.${name} APPEND PROPERTY ENVIRONMENT TRIVOLAN_CASE_TIMEOUT=${timeout})
  set_property(GLOBAL APPEND PROPERTY trivolan_windows_cases ${name})
endfunction()

# One case of the table, registered where it is of the way being registered
# (trivolan_register_cases' way), with its settings, GLX, cost and what it
# uses; the file of the table's cases calls it.
#   trivolan_case(WAY way NAME name COST cost GLX ON|OFF [USES ...] [SETTINGS ...])
function(trivolan_case)
  cmake_parse_arguments(PARSE_ARGV 0 case "" "WAY;NAME;COST;GLX" "USES;SETTINGS")
  foreach(field WAY NAME COST GLX)
    if(NOT DEFINED case_${field})
      message(FATAL_ERROR "trivolan_case(${ARGN}) gives no ${field}")
    endif()
  endforeach()
  if(case_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "trivolan_case() has no field ${case_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT case_WAY STREQUAL way)
    return()
  endif()
  set(name ${case_NAME})
  math(EXPR registered "${registered} + 1")
  set(registered ${registered} PARENT_SCOPE)
  if(way STREQUAL "windows")
    set(test ${build_name}.windows.${name})
    trivolan_windows_case(${name})
  else()
    set(test ${build_name}.program.${name})
    # A case of the usual settings shares a session; one that moves the
    # clock or runs for the soak's length has its own.
    set(options SHARED)
    if(NOT case_GLX OR case_SETTINGS OR case_USES)
      set(options)
    endif()
    if(NOT case_GLX)
      list(APPEND options NO_GLX)
    endif()
    trivolan_program_check(${name} ${options} SETTINGS ${case_SETTINGS})
  endif()
  if(NOT case_COST EQUAL 0)
    set_tests_properties(${test} PROPERTIES COST ${case_COST})
  endif()
  foreach(use IN LISTS case_USES)
    if(use STREQUAL "soak_seconds")
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "TRIVOLAN_SOAK_SECONDS=${TRIVOLAN_SOAK_SECONDS}")
      set_tests_properties(${test} PROPERTIES TIMEOUT ${soak_timeout} COST ${TRIVOLAN_SOAK_SECONDS} LABELS long)
      set_property(GLOBAL APPEND PROPERTY trivolan_slotless_tests ${test})
    elseif(use STREQUAL "clock_shift" AND DEFINED clock_shift_preload)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "TRIVOLAN_CLOCK_SHIFT=${clock_shift_preload}")
    else()
      message(FATAL_ERROR "${test} uses ${use}, which this build does not give")
    endif()
  endforeach()
endfunction()

# Registers the table's cases of the way (session or windows), and the check
# that CTest has them as the table says.
function(trivolan_register_cases way)
  set(registered 0)
  include(${trivolan_cases_file})
  if(registered GREATER 0)
    set(options)
    if(way STREQUAL "windows")
      set(options --windows)
    endif()
    add_test(NAME ${build_name}.e2e.registered_${way}_cases
      COMMAND ${harness_python} ${program_test} --registered ${CMAKE_CTEST_COMMAND} ${CMAKE_BINARY_DIR}
              --build=${trivolan_build_facts} ${options})
  endif()
endfunction()

# A minute of animation by default; -DTRIVOLAN_SOAK_SECONDS=3600 for an hour.
set(TRIVOLAN_SOAK_SECONDS 60 CACHE STRING "How long the soak check lets the program run")
math(EXPR soak_timeout "${TRIVOLAN_SOAK_SECONDS} + 300")

if(Python3_Interpreter_FOUND)
  trivolan_register_cases(windows)
else()
  # Said at configure time, and by CTest, which would otherwise find no tests.
  message(WARNING "The end-to-end cases are left out: ${trivolan_python_advice}")
  set(python_missing ${CMAKE_CURRENT_BINARY_DIR}/python-missing.cmake)
  file(WRITE ${python_missing} "message(FATAL_ERROR [[${trivolan_python_advice}]])\n")
  add_test(NAME ${build_name}.e2e.needs_python COMMAND ${CMAKE_COMMAND} -P ${python_missing})
endif()

# The turning rate and phase as a starved machine's pictures give them.
if(Python3_Interpreter_FOUND AND TRIVOLAN_REFERENCE)
  add_test(NAME ${build_name}.e2e.turning_fit
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/turning_test.py)
endif()
