# One step of the package's cases (tests/package/CMakeLists.txt makes them tests):
#   cmake -DSTEP=install|consumer|subproject -DPREFIX=DIR -DWORK=DIR -DEXAMPLE=FILE
#         -DSOURCE_DIR=DIR [-DBUILD_DIR=DIR -DVERSION=X.Y.Z] [-DCXX=NAME -DCXX_FLAGS=...]
#         [-DTOOLCHAIN=FILE] [-DEMULATOR=COMMAND] -P check.cmake
# install: `cmake --install BUILD_DIR --prefix PREFIX`, into a fresh PREFIX, which
#   must then hold the header, a program that runs (through EMULATOR, for a
#   build of another architecture), and a version file that accepts what its
#   compatibility rule says and nothing else.
# consumer: consumer/ and the README's ring example (EXAMPLE), copied into WORK,
#   configured against PREFIX with the compiler CXX, or with the CMake toolchain
#   file TOOLCHAIN for another architecture, whose emulator then runs the tests;
#   built and tested (consumer/CMakeLists.txt says what its tests are).
# subproject: host/ and the example, with the repository at SOURCE_DIR added by
#   add_subdirectory: its configure must print no warning, and its build of
#   everything and the example must pass.
cmake_minimum_required(VERSION 3.25)

# run([PROGRAM] COMMAND...): runs it and stops with its output when it fails;
# its output in `output` either way. A PROGRAM, one that this step built or
# installed, is also stopped when it runs past a limit, so that a hang fails the
# step by name; ctest's limit on the whole step is far longer, for the builds'
# sake (see CMakeLists.txt).
function(run)
  set(limit "")
  if(ARGV0 STREQUAL "PROGRAM")
    list(POP_FRONT ARGN)
    set(limit TIMEOUT 120)
  endif()
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
    ERROR_VARIABLE output ${limit})
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}\nfailed (${status}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# A project of WORK's own: DIR's files and the README's example beside them.
function(copy_project dir)
  file(REMOVE_RECURSE ${WORK})
  file(COPY ${CMAKE_CURRENT_LIST_DIR}/${dir}/ DESTINATION ${WORK}/source)
  file(COPY_FILE ${EXAMPLE} ${WORK}/source/ring_example.cpp)
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${PREFIX})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
  if(NOT EXISTS ${PREFIX}/include/norvane/spsc_ring.hpp)
    message(FATAL_ERROR "no include/norvane/spsc_ring.hpp under ${PREFIX}")
  endif()
  run(PROGRAM ${EMULATOR} ${PREFIX}/bin/norvane)
  string(REGEX MATCHALL "\n" newlines "${output}")
  list(LENGTH newlines lines)
  if(NOT lines EQUAL 32)
    message(FATAL_ERROR "the installed program wrote ${lines} lines, not 32:\n${output}")
  endif()

  # The version file as find_package reads it, asked for the installed minor
  # version, that version exactly, the next minor and the one before: while the
  # major version is 0 only the first two are compatible (a rule that accepts
  # any newer version, or the same major, would accept the last).
  string(REPLACE "." ";" parts ${VERSION})
  list(GET parts 0 major)
  list(GET parts 1 minor)
  math(EXPR next "${minor} + 1")
  math(EXPR previous "${minor} - 1")
  set(cases "${major}.${minor}=TRUE" "${VERSION}=TRUE" "${major}.${next}=FALSE")
  if(previous GREATER_EQUAL 0)
    list(APPEND cases "${major}.${previous}=FALSE")
  endif()
  foreach(case IN LISTS cases)
    string(REPLACE "=" ";" case ${case})
    list(GET case 0 PACKAGE_FIND_VERSION)
    list(GET case 1 expected)
    string(REPLACE "." ";" wanted ${PACKAGE_FIND_VERSION})
    list(LENGTH wanted PACKAGE_FIND_VERSION_COUNT)
    list(APPEND wanted 0 0 0)
    list(GET wanted 0 PACKAGE_FIND_VERSION_MAJOR)
    list(GET wanted 1 PACKAGE_FIND_VERSION_MINOR)
    list(GET wanted 2 PACKAGE_FIND_VERSION_PATCH)
    set(PACKAGE_VERSION_COMPATIBLE FALSE)
    include(${PREFIX}/share/cmake/norvane/norvaneConfigVersion.cmake)
    if(NOT PACKAGE_VERSION_COMPATIBLE STREQUAL expected)
      message(FATAL_ERROR "version ${PACKAGE_VERSION} asked for ${PACKAGE_FIND_VERSION}: "
        "compatible is ${PACKAGE_VERSION_COMPATIBLE}, not ${expected}")
    endif()
  endforeach()

elseif(STEP STREQUAL "consumer")
  copy_project(consumer)
  if(TOOLCHAIN)
    set(compiler -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
  else()
    set(compiler -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
  endif()
  run(${CMAKE_COMMAND} -S ${WORK}/source -B ${WORK}/build -G Ninja
    -DCMAKE_PREFIX_PATH=${PREFIX} ${compiler})
  run(${CMAKE_COMMAND} --build ${WORK}/build)
  run(${CMAKE_CTEST_COMMAND} --test-dir ${WORK}/build --output-on-failure --timeout 120)
  message("${output}")

elseif(STEP STREQUAL "subproject")
  copy_project(host)
  run(${CMAKE_COMMAND} -S ${WORK}/source -B ${WORK}/build -G Ninja
    -DCMAKE_CXX_COMPILER=${CXX} -DNORVANE_SOURCE_DIR=${SOURCE_DIR})
  if(output MATCHES "CMake [A-Za-z ]*Warning")
    message(FATAL_ERROR "the host's configure warned:\n${output}")
  endif()
  run(${CMAKE_COMMAND} --build ${WORK}/build)
  run(PROGRAM ${WORK}/build/ring_example)

else()
  message(FATAL_ERROR "STEP must be install, consumer or subproject, not '${STEP}'")
endif()
