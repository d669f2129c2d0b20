# find_package(norvane) reads this file: the package is the targets norvane::queue,
# norvane::blocking_queue and norvane::ring (three headers, each with C++20 as its
# usage requirement) and nothing else.
include(${CMAKE_CURRENT_LIST_DIR}/norvaneTargets.cmake)
