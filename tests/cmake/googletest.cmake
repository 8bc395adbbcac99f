# The GoogleTest programs: GoogleTest itself, how a program is built and how
# its cases become CTest tests, and the programs.

# The C runtime that a static library's objects were compiled for, as their
# linker directives name it (what link.exe compares when it stops with
# LNK2038): "static" for /MT (libcmt, RuntimeLibrary=MT_...), "DLL" for /MD
# (msvcrt, msvcprt, RuntimeLibrary=MD_...), "" where they name neither.
function(trivolan_library_runtime variable library)
  file(STRINGS "${library}" directives REGEX "RuntimeLibrary=|DEFAULTLIB:")
  string(TOLOWER "${directives}" directives)
  if(directives MATCHES "runtimelibrary=mdd?_|defaultlib:\"?msvcp?rtd?[.\" ]")
    set(${variable} DLL PARENT_SCOPE)
  elseif(directives MATCHES "runtimelibrary=mtd?_|defaultlib:\"?libcp?mtd?[.\" ]")
    set(${variable} static PARENT_SCOPE)
  else()
    set(${variable} "" PARENT_SCOPE)
  endif()
endfunction()

# The GoogleTest programs link the program's static C runtime (/MT,
# cmake/codegen.cmake); a GoogleTest built for the DLL runtime, as vcpkg's
# default triplets build it, would stop the link with LNK2038. Such a one is
# refused here, saying where to get one that fits.
function(trivolan_check_googletest_runtime)
  set(fitting "vcpkg's static-runtime triplet: vcpkg install gtest:${trivolan_vcpkg_triplet}, then "
              "cmake --fresh --preset ${trivolan_tree_name} "
              "-DGTest_DIR=<vcpkg>/installed/${trivolan_vcpkg_triplet}/share/gtest "
              "(or -DTRIVOLAN_GOOGLETEST=OFF to leave the GoogleTest programs out)")
  string(JOIN "" fitting ${fitting})
  foreach(target GTest::gtest GTest::gtest_main)
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
      set(target ${aliased})
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
      message(FATAL_ERROR "The GoogleTest that ${GTest_DIR} gives is a DLL (${target} is a ${type}), "
                          "built for the DLL C runtime (/MD); the GoogleTest programs link the static "
                          "one (/MT), as trivolan.exe does. Use ${fitting}")
    endif()
    get_target_property(configurations ${target} IMPORTED_CONFIGURATIONS)
    set(locations)
    foreach(configuration IN LISTS configurations)
      get_target_property(location ${target} IMPORTED_LOCATION_${configuration})
      list(APPEND locations ${location})
    endforeach()
    get_target_property(location ${target} IMPORTED_LOCATION)
    list(APPEND locations ${location})
    list(FILTER locations EXCLUDE REGEX "-NOTFOUND$")
    foreach(library IN LISTS locations)
      trivolan_library_runtime(runtime ${library})
      if(runtime STREQUAL "DLL")
        message(FATAL_ERROR "${library} (${target}) is built for the DLL C runtime (/MD); the "
                            "GoogleTest programs link the static one (/MT), as trivolan.exe does, "
                            "and the link would stop with LNK2038. Use ${fitting}")
      endif()
    endforeach()
  endforeach()
  message(STATUS "GoogleTest: ${GTest_DIR}, built for the static C runtime (/MT)")
endfunction()

if(TRIVOLAN_WINDOWS_DESKTOP_TESTS)
  # A Windows developer's GoogleTest, from vcpkg's static-runtime triplet
  # for one; without it the cases that need none still run.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(trivolan_vcpkg_triplet x64-windows-static)
  else()
    set(trivolan_vcpkg_triplet x86-windows-static)
  endif()
  if(TRIVOLAN_GOOGLETEST)
    find_package(GTest CONFIG QUIET)
    if(NOT GTest_FOUND)
      message(STATUS "The GoogleTest programs are left out: find_package(GTest) found no "
                     "GoogleTest (vcpkg install gtest:${trivolan_vcpkg_triplet}, and GTest_DIR "
                     "its share/gtest folder, provides one)")
      set(TRIVOLAN_GOOGLETEST OFF)
    else()
      trivolan_check_googletest_runtime()
    endif()
  endif()
elseif(TRIVOLAN_GOOGLETEST)
  set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build the tests with")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GTEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL SYSTEM)
  # GoogleTest is most of the tests' compile time, and the tests spend none
  # of theirs in it.
  if(NOT MSVC)
    target_compile_options(gtest PRIVATE ${TRIVOLAN_QUICK_BUILD})
    target_compile_options(gtest_main PRIVATE ${TRIVOLAN_QUICK_BUILD})
  endif()
endif()

if(TRIVOLAN_GOOGLETEST)
  function(trivolan_test_program target)
    add_executable(${target} ${ARGN})
    # One translation unit for the test files: GoogleTest's and Windows'
    # headers are read once per program, not once per file.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    # The code they test is trivolan_core, built as the program is.
    if(NOT MSVC)
      target_compile_options(${target} PRIVATE ${TRIVOLAN_QUICK_BUILD})
    endif()
    target_link_libraries(${target} PRIVATE trivolan_core GTest::gtest_main)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    trivolan_warnings(${target})
    if(TRIVOLAN_TEST_RUNTIME_DLLS)
      # The toolchain's C++ library does not link statically into these (its
      # toolchain file says why): its DLLs, copied beside the programs once,
      # by one step that every program waits for.
      if(NOT TARGET test_runtime_dlls)
        set(copies)
        foreach(dll IN LISTS TRIVOLAN_TEST_RUNTIME_DLLS)
          get_filename_component(dll_name ${dll} NAME)
          set(copy ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${dll_name})
          add_custom_command(OUTPUT ${copy}
            COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dll} ${copy}
            DEPENDS ${dll} VERBATIM)
          list(APPEND copies ${copy})
        endforeach()
        add_custom_target(test_runtime_dlls DEPENDS ${copies})
      endif()
      add_dependencies(${target} test_runtime_dlls)
    else()
      trivolan_static_runtime(${target})
    endif()
    if(MSVC)
      # GoogleTest's C++ needs exceptions (a Windows developer's GoogleTest).
      target_compile_options(${target} PRIVATE /EHsc)
    endif()
  endfunction()

  # A GoogleTest program runs whole, in one Wine process (in a session of its
  # own when it needs a display; directly on a Windows host), and each of its
  # cases is a test of its own that reads its result from that run's report.
  # The cases are read from the sources here; the run fails if the program's
  # cases are not exactly those. With TIME_ZONE the program runs under that
  # TZ, and the tests' names take the LABEL after the build's.
  #   trivolan_test_cases(TARGET [DISPLAY] [TIME_ZONE TZ LABEL])
  function(trivolan_test_cases target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "DISPLAY" "" "TIME_ZONE")
    set(label ${build_name})
    set(zone)
    if(arg_TIME_ZONE)
      list(GET arg_TIME_ZONE 0 zone)
      list(GET arg_TIME_ZONE 1 zone_label)
      set(label ${build_name}.${zone_label})
    endif()
    get_target_property(sources ${target} SOURCES)
    set(cases)
    foreach(source IN LISTS sources)
      if(source MATCHES "_test\\.cpp$")
        file(STRINGS ${source} lines REGEX "^TEST(_F)?\\(")
        foreach(line IN LISTS lines)
          string(REGEX REPLACE "^TEST(_F)?\\( *([A-Za-z0-9_]+), *([A-Za-z0-9_]+) *\\).*" "\\2.\\3" case "${line}")
          list(APPEND cases ${case})
        endforeach()
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
      endif()
    endforeach()
    set(cases_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.cases)
    list(JOIN cases "\n" text)
    file(WRITE ${cases_file} "${text}\n")
    set(report ${CMAKE_CURRENT_BINARY_DIR}/${label}.${target}.xml)
    if(TRIVOLAN_WINDOWS_HOST)
      set(program ${TRIVOLAN_WINDOWS_LOADER} $<TARGET_FILE:${target}>)
    else()
      set(program ${TOOLS_LIB}/wine_run.sh $<TARGET_FILE:${target}>)
    endif()
    set(run ${harness_python} ${CMAKE_CURRENT_SOURCE_DIR}/support/gtest_cases.py run
            ${cases_file} ${report} -- ${program})
    string(REPLACE "${build_name}." "" name ${label}.${target})
    if(arg_DISPLAY AND NOT TRIVOLAN_WINDOWS_HOST)
      trivolan_session_test(${name} SHARED COMMAND ${run})
    else()
      add_test(NAME ${label}.${target} COMMAND ${run})
      if(arg_DISPLAY)
        trivolan_on_the_desktop(${label}.${target})
      endif()
    endif()
    set_tests_properties(${label}.${target} PROPERTIES
      FIXTURES_SETUP ${label}.${target} TIMEOUT 300 COST 30)
    if(zone)
      set_tests_properties(${label}.${target} PROPERTIES ENVIRONMENT "TZ=${zone}")
    endif()
    foreach(case IN LISTS cases)
      add_test(NAME ${label}.${case}
        COMMAND ${harness_python} ${CMAKE_CURRENT_SOURCE_DIR}/support/gtest_cases.py case
                ${report} ${case})
      set_tests_properties(${label}.${case} PROPERTIES
        FIXTURES_REQUIRED ${label}.${target} TIMEOUT 60)
    endforeach()
  endfunction()

endif()

if(TRIVOLAN_GOOGLETEST)
  # Arithmetic and data that need no display; also in a time zone east and
  # one west of UTC (POSIX zones, which need no time zone files), so that a
  # clock read in local time shows.
  trivolan_test_program(logic_tests view/frame_clock_test.cpp view/scene_angle_test.cpp)
  trivolan_test_cases(logic_tests)
  trivolan_test_cases(logic_tests TIME_ZONE JST-9 east)
  trivolan_test_cases(logic_tests TIME_ZONE EST5 west)

  # The view on a real OpenGL context of a window of the test's own.
  trivolan_test_program(view_tests
    view/scene_test.cpp
    view/render_context_test.cpp
    support/test_window.cpp)
  trivolan_test_cases(view_tests DISPLAY)

  # The shell in-process: main window, version box, and the resources as the
  # platform reads them out of the real trivolan.exe.
  trivolan_test_program(shell_tests
    shell/main_window_test.cpp
    shell/resources_test.cpp
    ${PROJECT_SOURCE_DIR}/resources/trivolan.rc)
  target_include_directories(shell_tests PRIVATE ${PROJECT_SOURCE_DIR}/resources)
  target_link_libraries(shell_tests PRIVATE version)
  add_dependencies(shell_tests trivolan)
  trivolan_test_cases(shell_tests DISPLAY)
elseif(NOT TRIVOLAN_WINDOWS_DESKTOP_TESTS)
  # The reference build's resource tests, reading this build's program.
  trivolan_session_test(resources.read_back SHARED
    COMMAND ${TOOLS_LIB}/wine_run.sh ${TRIVOLAN_REFERENCE_BUILD}/shell_tests.exe
            --gtest_filter=ResourcesTest.*:IconsTest.*)
  set_property(TEST ${build_name}.resources.read_back APPEND PROPERTY ENVIRONMENT
               "TRIVOLAN_PROGRAM=Z:$<TARGET_FILE:trivolan>")
  set_tests_properties(${build_name}.resources.read_back PROPERTIES
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [1-9][0-9]* tests"
    FAIL_REGULAR_EXPRESSION "FAILED|no such file"
    TIMEOUT 120)
endif()
