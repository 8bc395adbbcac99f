# The end-to-end cases: the tests' own Windows programs that drive
# trivolan.exe, the registration of the cases from the table of
# program_test.py, and the cases of the Windows way.

# The end-to-end checks drive the real trivolan.exe from outside, through
# programs of the tests' own built by this build's toolchain: the probe, and
# for a start whose main window is refused, a hook DLL and the program that
# sets it (of trivolan.exe's word size), which reads the exit code as Windows
# gives it (Wine's server may kill a process that lingers after its last
# thread has ended: status 137).
add_executable(probe probe/probe.cpp)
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

# The end-to-end cases, registered from the table of program_test.py, which
# lists those a build of this one's facts runs (program_test.py --list).
set(program_test ${CMAKE_CURRENT_SOURCE_DIR}/e2e/program_test.py)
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
set(trivolan_cases)
if(Python3_Interpreter_FOUND)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${program_test} --list --build=${trivolan_build_facts}
                  OUTPUT_VARIABLE trivolan_cases RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "program_test.py --list failed (${listed})")
  endif()
  # (A Windows host's Python ends its lines with CR LF.)
  string(REPLACE "\r" "" trivolan_cases "${trivolan_cases}")
  string(REGEX REPLACE "\n$" "" trivolan_cases "${trivolan_cases}")
  string(REPLACE "\n" ";" trivolan_cases "${trivolan_cases}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${program_test} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/desktop.py)
endif()
set_property(GLOBAL PROPERTY trivolan_windows_cases)
# Tests that take no test slot (see the end of tests/CMakeLists.txt).
set_property(GLOBAL PROPERTY trivolan_slotless_tests)

# A case in a test session, its programs started through tools/lib/wine_run.sh.
#   trivolan_program_check(NAME [NO_GLX] [SETTINGS ...])
function(trivolan_program_check name)
  trivolan_session_test(program.${name} ${ARGN}
    COMMAND ${Python3_EXECUTABLE} ${program_test} ${name} ${CMAKE_BINARY_DIR})
  set_tests_properties(${build_name}.program.${name} PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
endfunction()

# A case the Windows way: as on a Windows host, on its desktop; otherwise in a
# test session of its own, every program started by Wine's loader itself.
function(trivolan_windows_case name)
  set(command ${Python3_EXECUTABLE} ${program_test} --windows ${name} ${CMAKE_BINARY_DIR})
  if(TRIVOLAN_WINDOWS_HOST)
    add_test(NAME ${build_name}.windows.${name} COMMAND ${command})
    trivolan_on_the_desktop(${build_name}.windows.${name})
  else()
    trivolan_session_test(windows.${name} COMMAND ${command})
  endif()
  set_tests_properties(${build_name}.windows.${name} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
  set_property(GLOBAL APPEND PROPERTY trivolan_windows_cases ${name})
endfunction()

# Registers the listed cases of the way (session or windows), each with its
# settings, GLX, cost and what it uses, and the check that CTest has them so.
function(trivolan_register_cases way)
  set(registered 0)
  foreach(line IN LISTS trivolan_cases)
    string(REPLACE " " ";" fields "${line}")
    list(POP_FRONT fields case_way name builds cost glx uses)
    if(NOT case_way STREQUAL way)
      continue()
    endif()
    math(EXPR registered "${registered} + 1")
    if(way STREQUAL "windows")
      set(test ${build_name}.windows.${name})
      trivolan_windows_case(${name})
    else()
      set(test ${build_name}.program.${name})
      set(options)
      if(glx STREQUAL "no-glx")
        set(options NO_GLX)
      endif()
      trivolan_program_check(${name} ${options} SETTINGS ${fields})
    endif()
    if(NOT cost EQUAL 0)
      set_tests_properties(${test} PROPERTIES COST ${cost})
    endif()
    string(REPLACE "," ";" uses "${uses}")
    foreach(use IN LISTS uses)
      if(use STREQUAL "-")
      elseif(use STREQUAL "soak_seconds")
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "TRIVOLAN_SOAK_SECONDS=${TRIVOLAN_SOAK_SECONDS}")
        set_tests_properties(${test} PROPERTIES TIMEOUT ${soak_timeout} COST ${TRIVOLAN_SOAK_SECONDS})
        set_property(GLOBAL APPEND PROPERTY trivolan_slotless_tests ${test})
      elseif(use STREQUAL "clock_shift" AND DEFINED clock_shift_preload)
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "TRIVOLAN_CLOCK_SHIFT=${clock_shift_preload}")
      else()
        message(FATAL_ERROR "${test} uses ${use}, which this build does not give")
      endif()
    endforeach()
  endforeach()
  if(registered GREATER 0)
    set(options)
    if(way STREQUAL "windows")
      set(options --windows)
    endif()
    add_test(NAME ${build_name}.e2e.registered_${way}_cases
      COMMAND ${Python3_EXECUTABLE} ${program_test} --registered ${CMAKE_CTEST_COMMAND} ${CMAKE_BINARY_DIR}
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
