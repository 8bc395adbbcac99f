# Test sessions: the libraries they preload, a session of its own for each
# test that needs a display, and the one desktop of a Windows host.

# Every test's name begins with its build's folder name (mingw., llvm., ...),
# so that one CTest run over several builds keeps them and their fixtures apart.
get_filename_component(build_name ${CMAKE_BINARY_DIR} NAME)
set(SESSIONS_DIR ${CMAKE_CURRENT_BINARY_DIR}/sessions)

# Libraries that test sessions preload into Wine's processes, built for the
# host by the host's C compiler, once for each word size, into the folder
# that ld.so reads $LIB as in a process of that size, so that one LD_PRELOAD
# serves whichever Wine process loads it. Sets VARIABLE to that LD_PRELOAD.
#   trivolan_host_preload(VARIABLE NAME SOURCE)
set(host_c_flags -O2 -Wall -Wextra -Wconversion -Werror)
function(trivolan_host_preload variable name source)
  find_program(TRIVOLAN_HOST_CC NAMES gcc REQUIRED
               DOC "The host's C compiler, for the libraries the test sessions preload")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(outputs)
  # The library: word size, the folder of $LIB.
  foreach(variant "32;lib/i386-linux-gnu" "64;lib/x86_64-linux-gnu")
    list(GET variant 0 bits)
    list(GET variant 1 folder)
    set(library ${dir}/${folder}/lib${name}.so)
    add_custom_command(OUTPUT ${library}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/${folder}
      COMMAND ${TRIVOLAN_HOST_CC} -m${bits} ${host_c_flags} -fPIC -shared -o ${library} ${source} -ldl
      DEPENDS ${source} VERBATIM)
    list(APPEND outputs ${library})
  endforeach()
  add_custom_target(preload_${name} ALL DEPENDS ${outputs})
  set(${variable} "${dir}/$LIB/lib${name}.so" PARENT_SCOPE)
endfunction()

# Xvfb has no vertical retrace: every session preloads one (e2e/retrace.c),
# so that the programs under test show a frame each sixtieth of a second, as
# on a real display, rather than drawing flat out beside the checks; and
# Mesa's rasteriser draws in one thread of theirs, not in one per core.
if(NOT CMAKE_HOST_WIN32)
  trivolan_host_preload(retrace_preload retrace ${CMAKE_CURRENT_SOURCE_DIR}/e2e/retrace.c)
endif()

# A test that needs a display runs in a test session: a virtual X server and
# a Wine prefix that no other test uses while it runs, so that no two tests
# ever share a display and none waits for another's. SHARED, for a test with
# the usual settings and GLX: in tools/test's run, the session of its CTest
# test slot, which the slot's tests take in turn (tools/lib/test_session.sh
# says how, docs/testing.md "Sessions, shared or not" why); elsewhere one of
# its own. SETTINGS are tools/lib/test_session.sh's for a machine set up
# otherwise than the usual 24-bit screen, US keyboard and 96 DPI (--depth 16,
# --keyboard de, ...).
#   trivolan_session_test(NAME [SHARED] [NO_GLX] [SETTINGS ...] COMMAND ...)
function(trivolan_session_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SHARED;NO_GLX" "" "SETTINGS;COMMAND")
  set(xvfb_options)
  if(arg_NO_GLX)
    set(xvfb_options -extension GLX)
  endif()
  set(shared)
  if(arg_SHARED)
    if(arg_NO_GLX OR arg_SETTINGS)
      message(FATAL_ERROR "trivolan_session_test(${name}): a shared session has the usual settings and GLX")
    endif()
    set(shared --shared)
  endif()
  add_test(NAME ${build_name}.${name}
    COMMAND ${TOOLS_LIB}/test_session.sh run ${shared} ${SESSIONS_DIR}/${name} ${wine_arch} ${arg_SETTINGS}
            ${xvfb_options} -- ${arg_COMMAND})
  set_property(TEST ${build_name}.${name} APPEND PROPERTY ENVIRONMENT
               "LD_PRELOAD=${retrace_preload}" LP_NUM_THREADS=1)
  if(arg_SHARED)
    # The shared sessions end once the build's last test that may share one
    # has ended.
    if(NOT TEST ${build_name}.sessions.end_shared)
      add_test(NAME ${build_name}.sessions.end_shared
               COMMAND ${TOOLS_LIB}/test_session.sh end-shared ${SESSIONS_DIR})
      set_tests_properties(${build_name}.sessions.end_shared PROPERTIES
        FIXTURES_CLEANUP ${build_name}.shared_sessions TIMEOUT 120)
    endif()
    set_tests_properties(${build_name}.${name} PROPERTIES FIXTURES_REQUIRED ${build_name}.shared_sessions)
  endif()
endfunction()

# As on a Windows host: the one desktop, which the tests that need a display
# take turns on: one at a time within a CTest run (a resource lock), and
# across runs by the desktop's own lock, which each of them takes
# (tests/harness/desktop_lock.py). Off Windows a fixture starts it as a
# test session before them and ends it after them, unless
# TRIVOLAN_DESKTOP_SESSION names one started outside the run, there before
# it and after it as a Windows desktop is (so that two runs share one);
# Wine's loader, through tools/lib/wine_run.sh in that session, starts every
# program there.
set(TRIVOLAN_DESKTOP_SESSION "" CACHE PATH
    "A test session started outside CTest that the tests use as the Windows host's desktop (off Windows)")
if(TRIVOLAN_WINDOWS_HOST AND NOT CMAKE_HOST_WIN32)
  set(TRIVOLAN_WINDOWS_LOADER ${TOOLS_LIB}/wine_run.sh --direct)
  if(TRIVOLAN_DESKTOP_SESSION)
    set(trivolan_desktop_session ${TRIVOLAN_DESKTOP_SESSION})
  else()
    set(trivolan_desktop_session ${SESSIONS_DIR}/desktop)
  endif()
else()
  set(TRIVOLAN_WINDOWS_LOADER)
  set(trivolan_desktop_session)
endif()
function(trivolan_on_the_desktop test)
  set_tests_properties(${test} PROPERTIES RESOURCE_LOCK trivolan_desktop)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT TRIVOLAN_WINDOWS_HOST=1)
  if(NOT trivolan_desktop_session)
    return()
  endif()
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
               TRIVOLAN_SESSION=${trivolan_desktop_session} "LD_PRELOAD=${retrace_preload}" LP_NUM_THREADS=1)
  if(TRIVOLAN_DESKTOP_SESSION)
    return()
  endif()
  if(NOT TEST ${build_name}.desktop.start)
    add_test(NAME ${build_name}.desktop.start
             COMMAND ${TOOLS_LIB}/test_session.sh start ${trivolan_desktop_session} ${wine_arch})
    add_test(NAME ${build_name}.desktop.end
             COMMAND ${TOOLS_LIB}/test_session.sh end ${trivolan_desktop_session})
    set_tests_properties(${build_name}.desktop.start PROPERTIES FIXTURES_SETUP ${build_name}.desktop
      ENVIRONMENT "LD_PRELOAD=${retrace_preload};LP_NUM_THREADS=1" TIMEOUT 120)
    set_tests_properties(${build_name}.desktop.end PROPERTIES FIXTURES_CLEANUP ${build_name}.desktop
      TIMEOUT 60)
  endif()
  set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED ${build_name}.desktop)
endfunction()
