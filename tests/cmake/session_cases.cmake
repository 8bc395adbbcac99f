# The end-to-end cases in test sessions, and the preload that moves their
# calendar clock.

# The calendar clock moved while the program runs, for the GNU builds (the
# 32-bit program and the 64-bit one): the case that uses clock_shift. The
# program's Wine processes preload a library of the tests' own that moves
# their calendar clock by an offset the check writes to a file. A check of
# its own holds the library to the kernel's clocks in a process of each word
# size, and with 64-bit times on 32-bit x86.
if(MINGW AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  trivolan_host_preload(clock_shift_preload clockshift ${CMAKE_CURRENT_SOURCE_DIR}/e2e/clock_shift.c)
  set(clock_shift_dir ${CMAKE_CURRENT_BINARY_DIR}/clock_shift)
  set(clock_shift_check_source ${CMAKE_CURRENT_SOURCE_DIR}/e2e/clock_shift_check.c)
  set(clock_shift_outputs)
  # Its checks: name (from the word size), the compiler's extra options.
  foreach(variant "32;" "32_time64;-D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64" "64;")
    list(GET variant 0 name)
    list(GET variant 1 extra)
    separate_arguments(extra UNIX_COMMAND "${extra}")
    string(REGEX MATCH "^[0-9]+" bits ${name})
    set(check ${clock_shift_dir}/check_${name})
    add_custom_command(OUTPUT ${check}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${clock_shift_dir}
      COMMAND ${TRIVOLAN_HOST_CC} -m${bits} ${extra} ${host_c_flags} -o ${check} ${clock_shift_check_source}
      DEPENDS ${clock_shift_check_source} VERBATIM)
    list(APPEND clock_shift_outputs ${check})
    add_test(NAME ${build_name}.clock_shift.${name} COMMAND ${check})
    set_tests_properties(${build_name}.clock_shift.${name} PROPERTIES ENVIRONMENT
      "LD_PRELOAD=${clock_shift_preload};TRIVOLAN_CLOCK_OFFSET=${clock_shift_dir}/check_${name}.offset"
      TIMEOUT 30)
  endforeach()
  add_custom_target(clock_shift ALL DEPENDS ${clock_shift_outputs})
endif()

trivolan_register_cases(session)
