# Part of the clang-cl toolchain (clang-cl-i686.cmake), run once at configure
# time: makes in TRIVOLAN_WINE_SDK what lld-link and clang-cl look for in the
# Windows SDK and Visual C++, from Wine's development files, and finds out which
# of Wine's header definitions clash with Clang. For 32-bit x86 (triple
# i686-pc-windows-msvc) or x86-64 (x86_64-pc-windows-msvc), from Wine's
# libraries of that processor in TRIVOLAN_WINE_LIBRARIES.
#
# It also runs as a script, for the stand-in developer prompts of the tests
# (tests/ci/windows_presets_test.py), with the toolchain's inputs given as
# -D options beside triple:
#   cmake -Dtriple=x86_64-pc-windows-msvc -DTRIVOLAN_WINE_SDK=... -P clang-cl-wine-sdk.cmake
# and then also writes header-defines.txt, TRIVOLAN_WINE_HEADER_DEFINES below,
# into the folder.
#
#   lib/NAME.lib      Wine's libNAME.a: lld-link looks only for NAME.lib
#   lib/libcmt.lib    the static C runtime that /MT asks for: Wine's msvcrt.dll
#                     import library with its start-up code, _fltused from
#                     libwinecrt0.a, and from ntdll.dll the helpers that
#                     compiled code calls and msvcrt.dll lacks; the same as
#                     libcmtd.lib, msvcrt.lib and msvcrtd.lib, for CMake's
#                     test programs, which are built before the project picks
#                     its runtime (Wine has one C runtime for all four)
#   lib/oldnames.lib  empty: Wine's msvcrt.dll import library has the old
#                     names (open, ...) already
#   include/GL/gl.h   the one header Wine's headers lack
#
# Wine numbers the members of its import libraries differently from version to
# version (ntdll_head-00000001.o in Wine 8, ntdll_head-00000000.o in 10), so the
# members are found by the symbols they define.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()
set(llvm_suffix -${TRIVOLAN_LLVM_VERSION})
set(wine_libraries ${TRIVOLAN_WINE_LIBRARIES})
# Helpers that compiled code calls by itself, as ntdll.dll exports them.
# Microsoft's C runtime has them; Wine's msvcrt.dll does not, but its
# ntdll.dll does. On 32-bit x86: 64-bit integer arithmetic and the stack
# probe, with C names under a leading underscore; on x86-64 the stack probe.
if(triple MATCHES "^x86_64-")
  set(machine x64)
  set(symbol_prefix "")
  set(wine_package libwine-dev:amd64)
  set(TRIVOLAN_NTDLL_HELPERS __chkstk)
elseif(triple MATCHES "^i686-")
  set(machine x86)
  set(symbol_prefix _)
  set(wine_package libwine-dev:i386)
  set(TRIVOLAN_NTDLL_HELPERS _alldiv _alldvrm _allmul _allrem _allshl _allshr
                             _aulldiv _aulldvrm _aullrem _aullshr _chkstk)
else()
  message(FATAL_ERROR "No stand-in SDK for the triple '${triple}': i686-pc-windows-msvc or x86_64-pc-windows-msvc")
endif()
foreach(input msvcrt/stdlib.h windows/windows.h)
  if(NOT EXISTS ${TRIVOLAN_WINE_INCLUDE}/${input})
    message(FATAL_ERROR "No ${input} of Wine's in TRIVOLAN_WINE_INCLUDE (${TRIVOLAN_WINE_INCLUDE}); "
                        "Wine's headers are in libwine-dev")
  endif()
endforeach()
foreach(input libkernel32.a libmsvcrt.a libntdll.a libwinecrt0.a)
  if(NOT EXISTS ${wine_libraries}/${input})
    message(FATAL_ERROR "No ${input} in TRIVOLAN_WINE_LIBRARIES (${wine_libraries}); "
                        "Wine's ${machine} import libraries are in ${wine_package}")
  endif()
endforeach()
if(NOT EXISTS ${TRIVOLAN_GL_HEADER})
  message(FATAL_ERROR "No GL/gl.h at TRIVOLAN_GL_HEADER (${TRIVOLAN_GL_HEADER})")
endif()

set(sdk ${TRIVOLAN_WINE_SDK})
file(REMOVE_RECURSE ${sdk})
file(MAKE_DIRECTORY ${sdk}/lib ${sdk}/include/GL ${sdk}/members)
file(CREATE_LINK ${TRIVOLAN_GL_HEADER} ${sdk}/include/GL/gl.h SYMBOLIC)

file(GLOB wine_archives RELATIVE ${wine_libraries} ${wine_libraries}/lib*.a)
foreach(archive IN LISTS wine_archives)
  string(REGEX REPLACE "^lib(.*)\\.a$" "\\1.lib" name ${archive})
  file(CREATE_LINK ${wine_libraries}/${archive} ${sdk}/lib/${name} SYMBOLIC)
endforeach()

file(WRITE ${sdk}/lib/oldnames.lib "!<arch>\n")

# Extracts from Wine's ARCHIVE the members that define SYMBOLS (as the
# compiler names them, with the leading underscore of 32-bit x86), and the
# members of the same archive that those need, as the linker would pull them
# in (an import library's descriptor and DLL name), into members/; appends
# their paths to the list named by OUT.
function(wine_members archive out)
  execute_process(COMMAND llvm-nm${llvm_suffix} -A ${wine_libraries}/${archive}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "llvm-nm${llvm_suffix} could not read ${wine_libraries}/${archive}")
  endif()
  string(REPLACE "." "\\." file "${archive}")
  set(members ${${out}})
  set(extracted)
  set(wanted ${ARGN})
  while(wanted)
    list(POP_FRONT wanted symbol)
    # A line of llvm-nm -A: ARCHIVE:MEMBER: VALUE TYPE SYMBOL, U for undefined.
    if(NOT listing MATCHES "${file}:([^:\n]+): [0-9a-f]+ [A-TV-Za-z] ${symbol}\n")
      message(FATAL_ERROR "No member of ${wine_libraries}/${archive} defines ${symbol}")
    endif()
    set(member ${CMAKE_MATCH_1})
    if(member IN_LIST extracted)
      continue()
    endif()
    execute_process(COMMAND llvm-ar${llvm_suffix} x --output=${sdk}/members ${wine_libraries}/${archive} ${member}
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "llvm-ar${llvm_suffix} could not extract ${member} from ${wine_libraries}/${archive}")
    endif()
    list(APPEND extracted ${member})
    list(APPEND members ${sdk}/members/${member})
    string(REPLACE "." "\\." member "${member}")
    string(REGEX MATCHALL "${file}:${member}: +U [^\n]+" needs "${listing}")
    foreach(need IN LISTS needs)
      string(REGEX REPLACE ".* U " "" need "${need}")
      if(listing MATCHES ": [0-9a-f]+ [A-TV-Za-z] ${need}\n")
        list(APPEND wanted ${need})
      endif()
    endforeach()
  endwhile()
  set(${out} ${members} PARENT_SCOPE)
endfunction()

set(ntdll_symbols)
foreach(helper IN LISTS TRIVOLAN_NTDLL_HELPERS)
  list(APPEND ntdll_symbols ${symbol_prefix}${helper})
endforeach()
set(runtime_members)
wine_members(libwinecrt0.a runtime_members ${symbol_prefix}_fltused)
wine_members(libntdll.a runtime_members ${ntdll_symbols})
execute_process(COMMAND llvm-lib${llvm_suffix} /machine:${machine} /out:${sdk}/lib/libcmt.lib
                        ${wine_libraries}/libmsvcrt.a ${runtime_members}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "llvm-lib${llvm_suffix} could not make ${sdk}/lib/libcmt.lib")
endif()
foreach(name libcmtd msvcrt msvcrtd)
  file(CREATE_LINK libcmt.lib ${sdk}/lib/${name}.lib SYMBOLIC)
endforeach()

# What the built program may import beyond the DLLs every Windows has: the
# helpers above, from ntdll.dll.
list(JOIN TRIVOLAN_NTDLL_HELPERS "," helpers)
set(TRIVOLAN_RUNTIME_IMPORTS "ntdll.dll:${helpers}")

# Wine 8's winnt.h defines for 32-bit x86 functions that Clang has as builtins
# (_InterlockedAnd64, ...); Wine 10's does not. Whatever Clang refuses is
# renamed, by the names in its own complaint. (The "--" ends clang-cl's
# options: a path under /work would be its option /w.)
set(probe ${sdk}/windows-h.cpp)
file(WRITE ${probe} "#include <windows.h>\n")
set(probe_command clang-cl${llvm_suffix} --target=${triple} /nologo /Zs /TP
    -imsvc ${TRIVOLAN_WINE_INCLUDE}/msvcrt -imsvc ${TRIVOLAN_WINE_INCLUDE}/windows
    -D_MSVCR_VER=0 -DWINE_UNICODE_NATIVE)
execute_process(COMMAND ${probe_command} -- ${probe} RESULT_VARIABLE failed ERROR_VARIABLE complaint
                OUTPUT_VARIABLE complaint)
set(TRIVOLAN_WINE_HEADER_DEFINES "")
if(failed)
  string(REGEX MATCHALL "definition of builtin function '[A-Za-z0-9_]+'" clashes "${complaint}")
  set(renames)
  foreach(clash IN LISTS clashes)
    string(REGEX REPLACE ".*'(.*)'" "\\1" name "${clash}")
    list(APPEND renames -D${name}=wine${name})
  endforeach()
  execute_process(COMMAND ${probe_command} ${renames} -- ${probe} RESULT_VARIABLE failed
                  ERROR_VARIABLE complaint OUTPUT_VARIABLE complaint)
  if(failed OR NOT renames)
    message(FATAL_ERROR "clang-cl${llvm_suffix} cannot compile Wine's windows.h:\n${complaint}")
  endif()
  list(JOIN renames " " TRIVOLAN_WINE_HEADER_DEFINES)
endif()
if(CMAKE_SCRIPT_MODE_FILE)
  file(WRITE ${sdk}/header-defines.txt "${TRIVOLAN_WINE_HEADER_DEFINES}\n")
endif()
