# The release's archives (tools/release), made from this build's program twice
# over under other folders, time zones, umasks and inputs' file times: the
# same bytes, every entry dated as given, sums and unzip -t passing; and
# tools/release itself, in a clean copy and a polluted one: the same sums.
if(TRIVOLAN_REFERENCE)
  add_test(NAME ${build_name}.release.reproducible
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/release_test.py ${TOOLS_DIR}
            ${PROJECT_SOURCE_DIR} $<TARGET_FILE:trivolan> ${CMAKE_CURRENT_BINARY_DIR}/release
            ${PROJECT_VERSION})
  # Releases made over and over: started among the first, not closing the run.
  set_tests_properties(${build_name}.release.reproducible PROPERTIES TIMEOUT 300 COST 20)
endif()
