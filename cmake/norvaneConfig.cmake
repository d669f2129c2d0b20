# find_package(norvane) reads this file: the package is the targets norvane::queue
# and norvane::ring (two headers, with C++17 and C++20 as their usage
# requirements) and nothing else.
include(${CMAKE_CURRENT_LIST_DIR}/norvaneTargets.cmake)
