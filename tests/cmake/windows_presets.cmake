# The Windows presets, configured, built and tested with their own command
# lines through a stand-in for Visual Studio's developer prompt of the
# architecture each names (LLVM's tools under Microsoft's names, on this
# build's stand-in SDK for x86 and on one made from Wine's 64-bit libraries
# for x64), on a copy of the sources whose presets' host conditions are
# swapped. The x86 program must be this build's, byte for byte; each builds
# the program again with the tests off from a PATH of the prompt, cmake and
# ninja alone, and runs the end-to-end cases of its test preset the Windows way.
if(build_name STREQUAL "clang-cl")
  set(TRIVOLAN_WINE_LIBRARIES_X64 /usr/lib/x86_64-linux-gnu/wine/x86_64-windows CACHE PATH
      "Wine's 64-bit PE import libraries and libwinecrt0.a (libwine-dev:amd64), for the x64 stand-in prompt")
  set(TRIVOLAN_GL_HEADER_X64 /usr/x86_64-w64-mingw32/include/GL/gl.h CACHE FILEPATH
      "GL/gl.h for 64-bit Windows, for the x64 stand-in prompt")
  get_property(windows_cases GLOBAL PROPERTY trivolan_windows_cases)
  set(windows_presets_test ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/ci/windows_presets_test.py
      --cmake ${CMAKE_COMMAND} --ctest ${CMAKE_CTEST_COMMAND} --ninja ${CMAKE_MAKE_PROGRAM}
      --source ${PROJECT_SOURCE_DIR}
      --llvm-version ${TRIVOLAN_LLVM_VERSION} --wine-include ${TRIVOLAN_WINE_INCLUDE}
      --sdk x86 ${TRIVOLAN_WINE_SDK} "--sdk-header-defines=${TRIVOLAN_WINE_HEADER_DEFINES}"
      --wine-sdk x64 ${TRIVOLAN_WINE_LIBRARIES_X64} ${TRIVOLAN_GL_HEADER_X64})
  foreach(case IN LISTS windows_cases)
    list(APPEND windows_presets_test --case ${case})
  endforeach()
  foreach(preset windows-x86 windows-x64)
    if(preset STREQUAL "windows-x86")
      set(compare --machine i386 --same-as $<TARGET_FILE:trivolan>)
    else()
      set(compare --machine x86-64 --same-resources-as $<TARGET_FILE:trivolan>)
    endif()
    add_test(NAME ${build_name}.presets.${preset}
      COMMAND ${windows_presets_test} --preset ${preset}
              --work ${CMAKE_CURRENT_BINARY_DIR}/windows-presets/${preset} ${compare})
    # A long check (CTest's label "long"), which tools/test starts once this
    # build is done, beside the other builds.
    set_tests_properties(${build_name}.presets.${preset} PROPERTIES TIMEOUT 300 COST 50 LABELS long)
  endforeach()
  # Both test presets at once, each from its prompt, on one desktop that is
  # there before them and after them: two runs from two prompts on a
  # developer's desktop, where the desktop's lock keeps each case alone on it.
  add_test(NAME ${build_name}.presets.windows_at_once
    COMMAND ${windows_presets_test} --at-once --preset windows-x86 --preset windows-x64
            --work ${CMAKE_CURRENT_BINARY_DIR}/windows-presets/at-once)
  # Two builds and two runs that take turns on one desktop, beside the other
  # long checks: on a machine of two cores that takes longer than one
  # preset's test.
  set_tests_properties(${build_name}.presets.windows_at_once PROPERTIES TIMEOUT 600 COST 50 SKIP_RETURN_CODE 77)
endif()
