# The tools, the presets, the workflow and the icons' sources (in the
# reference build), and the resources every other build must share with it.

if(NOT TRIVOLAN_REFERENCE)
  # Every compiler gives the program the same resources, byte for byte.
  add_test(NAME ${build_name}.resources.same_as_reference
    COMMAND ${Python3_EXECUTABLE} ${TOOLS_LIB}/pe.py same-resources
            ${TRIVOLAN_REFERENCE_BUILD}/trivolan.exe $<TARGET_FILE:trivolan>)
else()
  # The icons in the repository are the ones their text pictures make.
  add_test(NAME ${build_name}.icons.match_their_pictures
    COMMAND ${Python3_EXECUTABLE} ${TOOLS_LIB}/make_icons.py --check
            ${PROJECT_SOURCE_DIR}/resources/icons ${PROJECT_SOURCE_DIR}/resources/icons)
  add_test(NAME ${build_name}.tools.refuse_bad_arguments
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/refuse_test.py ${TOOLS_DIR})
  add_test(NAME ${build_name}.tools.shellcheck
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/shellcheck_test.py ${PROJECT_SOURCE_DIR})
  # setup's progress as apt prints it, and the sources it asks for.
  add_test(NAME ${build_name}.tools.setup
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/setup_test.py ${TOOLS_DIR}/setup)
  # A session stopped by a relative folder, with trivolan running in it.
  add_test(NAME ${build_name}.tools.session_stops_whole
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/session_test.py ${TOOLS_LIB}
            $<TARGET_FILE:trivolan> $<TARGET_FILE:probe> ${SESSIONS_DIR}/tools.session_stops_whole)
  # The tests of a slot sharing its session, the session a failed test drops,
  # a run whose caller went, and Wine's server folder.
  add_test(NAME ${build_name}.tools.shared_session
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/shared_session_test.py ${TOOLS_LIB}
            $<TARGET_FILE:trivolan> $<TARGET_FILE:probe> ${SESSIONS_DIR}/tools.shared_session)
  # Why tests were skipped, out of a CTest run of a project of its own.
  add_test(NAME ${build_name}.tools.skip_reasons
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/skip_reasons_test.py
            ${CMAKE_COMMAND} ${CMAKE_CTEST_COMMAND} ${TOOLS_LIB}/skip_reasons.py
            ${CMAKE_CURRENT_BINARY_DIR}/skip-reasons)
  # tools/run at a desktop of its own (an X server and openbox): two runs at
  # once, each closed by the window manager; a killed program; a display no
  # X server answers; runs stopped by signals; a run killed outright and the
  # next one's cleaning up after it. It runs what tools/run builds, this build.
  # Its runs get the retrace the test sessions have (tools/run passes the
  # environment on to Wine): without one each of them draws as fast as
  # llvmpipe can, on every core, while the other tests wait.
  add_test(NAME ${build_name}.tools.run_at_a_desktop
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/run_desktop_test.py ${PROJECT_SOURCE_DIR}
            $<TARGET_FILE:probe> ${CMAKE_CURRENT_BINARY_DIR}/run-desktop)
  set_tests_properties(${build_name}.tools.run_at_a_desktop PROPERTIES
    ENVIRONMENT "LD_PRELOAD=${retrace_preload};LP_NUM_THREADS=1")
  set_tests_properties(${build_name}.tools.setup ${build_name}.tools.session_stops_whole
                       ${build_name}.tools.shared_session
                       ${build_name}.tools.skip_reasons ${build_name}.tools.run_at_a_desktop
                       PROPERTIES TIMEOUT 120)
  # setup's slow stream is long, mostly waiting: it starts among the first,
  # as do the other tools' tests of ten seconds or so, rather than closing
  # the run alone.
  set_tests_properties(${build_name}.tools.setup ${build_name}.tools.shared_session
                       ${build_name}.tools.run_at_a_desktop PROPERTIES COST 10)
  # CMakePresets.json under the schema of the CMake running this build, the
  # rules for both hosts that the schema cannot say, and what this host lists.
  add_test(NAME ${build_name}.presets.both_hosts
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/ci/presets_test.py check
            ${CMAKE_COMMAND} ${CMAKE_ROOT}/Help/manual/presets/schema.json
            ${PROJECT_SOURCE_DIR}/CMakePresets.json)
  # The CI workflow: YAML, tools/test in Debian 12 and 13, both Windows presets.
  add_test(NAME ${build_name}.presets.ci_workflow
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/ci/workflow_test.py
            ${PROJECT_SOURCE_DIR}/.github/workflows/ci.yml ${PROJECT_SOURCE_DIR}/CMakePresets.json
            ${CMAKE_CURRENT_BINARY_DIR}/workflow)
  set_tests_properties(${build_name}.presets.ci_workflow PROPERTIES COST 10)
  # Its linux job run as GitHub runs it (both legs, tools/test narrowed to a
  # few tests), then its release job on the artifact that made.
  add_test(NAME ${build_name}.presets.ci_rehearsal
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/ci/workflow_rehearsal_test.py
            ${PROJECT_SOURCE_DIR}/.github/workflows/ci.yml ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION}
            ${CMAKE_CURRENT_BINARY_DIR}/rehearsal)
  set_tests_properties(${build_name}.presets.ci_rehearsal PROPERTIES TIMEOUT 300 COST 60 SKIP_RETURN_CODE 77)
endif()

# With the tests off the program needs none of their tools (Python, bash,
# Wine, GoogleTest), as on a Windows host: configured and built again from a
# PATH with cmake, ninja and this toolchain's own tools alone, it is the same
# program. The GNU build and the MSVC-ABI one, whose branches cl.exe takes.
if(TRIVOLAN_REFERENCE)
  # windres preprocesses the script with the default i686-w64-mingw32-gcc.
  set(bare_tools i686-w64-mingw32-gcc-posix i686-w64-mingw32-g++-posix i686-w64-mingw32-gcc
                 i686-w64-mingw32-windres i686-w64-mingw32-ar i686-w64-mingw32-ranlib)
elseif(MSVC)
  set(bare_tools)
  foreach(tool clang-cl lld-link llvm-lib llvm-rc llvm-mt llvm-nm llvm-ar)
    list(APPEND bare_tools ${tool}-${TRIVOLAN_LLVM_VERSION})
  endforeach()
endif()
if(DEFINED bare_tools)
  add_test(NAME ${build_name}.presets.without_test_tools
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/ci/presets_test.py bare-path
            ${CMAKE_COMMAND} ${CMAKE_MAKE_PROGRAM} ${PROJECT_SOURCE_DIR} ${build_name}
            ${CMAKE_CURRENT_BINARY_DIR}/without-test-tools $<TARGET_FILE:trivolan> ${bare_tools})
  set_tests_properties(${build_name}.presets.without_test_tools PROPERTIES TIMEOUT 300 COST 10)
endif()
