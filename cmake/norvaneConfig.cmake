# find_package(norvane) reads this file: the package is the targets norvane::queue,
# norvane::blocking_queue and norvane::ring (three headers, with C++17 and C++20
# as their usage requirements) and nothing else.
include(${CMAKE_CURRENT_LIST_DIR}/norvaneTargets.cmake)
