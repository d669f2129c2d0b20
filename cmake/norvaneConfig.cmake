# find_package(norvane) reads this file: the package is the targets norvane::queue
# and norvane::ring (two headers, each with C++20 as its usage requirement) and
# nothing else.
include(${CMAKE_CURRENT_LIST_DIR}/norvaneTargets.cmake)
