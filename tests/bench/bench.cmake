# The benchmark's yardstick: the same per-frame platform calls and nothing else.
add_executable(bench_reference WIN32 bench/reference.cpp)
target_include_directories(bench_reference PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_reference PRIVATE opengl32 gdi32 user32)
trivolan_warnings(bench_reference)
trivolan_lean(bench_reference)
