# find_package(norvane) reads this file: the package is the target norvane::ring
# (the header-only ring, with C++20 as its usage requirement) and nothing else.
include(${CMAKE_CURRENT_LIST_DIR}/norvaneTargets.cmake)
