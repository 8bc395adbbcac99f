# The LLVM tools of both LLVM toolchains (llvm-mingw-i686.cmake and
# clang-cl-i686.cmake), by the suffix of Debian's names for them: 22 for
# clang-22, clang-cl-22, lld-link-22, llvm-rc-22, ... (clang-22, lld-22, llvm-22).
set(TRIVOLAN_LLVM_VERSION 22 CACHE STRING "Version suffix of Debian's Clang, LLD and LLVM tools")
