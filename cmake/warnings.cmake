# One high warning level for every target, warnings as errors.
function(trivolan_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wcast-align -Wold-style-cast -Werror)
  endif()
endfunction()
