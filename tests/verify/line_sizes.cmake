# Asks each compiler of docs/ARCHITECTURE.md's table of cache-line sizes (the
# rows between the two line-sizes markers) for its
# std::hardware_destructive_interference_size, which GCC and clang both
# predefine as __GCC_DESTRUCTIVE_SIZE, and stops on every row that says
# otherwise, and on a table with no rows, which would prove nothing:
#   cmake -DDOCUMENT=FILE -P line_sizes.cmake
cmake_minimum_required(VERSION 3.25)

file(READ ${DOCUMENT} text)
if(NOT text MATCHES "<!-- line-sizes: begin -->\n(.*)<!-- line-sizes: end -->")
  message(FATAL_ERROR "${DOCUMENT}: no table between the line-sizes markers")
endif()
string(REGEX MATCHALL "\n\\|[^|\n]+\\| `[^`\n]+` \\| [0-9]+ \\|" rows "${CMAKE_MATCH_1}")
if(rows STREQUAL "")
  message(FATAL_ERROR "${DOCUMENT}: the table between the line-sizes markers has no rows")
endif()

set(wrong "")
foreach(row IN LISTS rows)
  string(REGEX MATCH "`([^`]+)` \\| ([0-9]+)" cells "${row}")
  set(compiler "${CMAKE_MATCH_1}")
  set(documented ${CMAKE_MATCH_2})
  separate_arguments(command UNIX_COMMAND "${compiler}")
  execute_process(COMMAND ${command} -x c++ -E -dM /dev/null
    RESULT_VARIABLE status OUTPUT_VARIABLE macros ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    list(APPEND wrong "${compiler}: failed (${status}): ${errors}")
  elseif(NOT macros MATCHES "#define __GCC_DESTRUCTIVE_SIZE ([0-9]+)")
    list(APPEND wrong "${compiler}: defines no __GCC_DESTRUCTIVE_SIZE")
  elseif(NOT CMAKE_MATCH_1 EQUAL documented)
    list(APPEND wrong "${compiler}: ${CMAKE_MATCH_1}, not the table's ${documented}")
  endif()
endforeach()
if(wrong)
  list(JOIN wrong "\n  " wrong)
  message(FATAL_ERROR "${DOCUMENT}'s cache-line sizes are not the compilers':\n  ${wrong}")
endif()
