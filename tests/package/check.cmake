# One step of the package's cases (tests/package/CMakeLists.txt makes them tests):
#   cmake -DSTEP=install|consumer|subproject|ring-only -DPREFIX=DIR -DWORK=DIR
#         -DEXAMPLE=FILE -DQUEUE_EXAMPLE=FILE -DSOURCE_DIR=DIR -DHEADERS=H1,H2...
#         [-DPACKAGE_DIR=DIR]
#         [-DBUILD_DIR=DIR -DVERSION=X.Y.Z]
#         [-DCXX=NAME -DCXX_FLAGS=...] [-DTOOLCHAIN=FILE] [-DEMULATOR=COMMAND]
#         [-DRULES=OFF] [-DQUEUE_TESTS=DIR] [-DOPTION=NAME]
#         -P check.cmake
# install: `cmake --install BUILD_DIR --prefix PREFIX`, into a fresh PREFIX, which
#   must then hold the ring's and the queue's files (ring_files below), a
#   program that runs (through EMULATOR, for a build of another architecture),
#   and a version file that accepts what its compatibility rule says and
#   nothing else.
# consumer: consumer/ and the README's ring and queue examples (EXAMPLE,
#   QUEUE_EXAMPLE), copied into WORK, configured against PREFIX with the
#   compiler CXX, or with the CMake toolchain file TOOLCHAIN for another
#   architecture, whose emulator then runs the tests; built and tested
#   (consumer/CMakeLists.txt says what its tests are). Without PREFIX, against
#   what the system has installed, with no path given: find_package must then
#   have found the package in PACKAGE_DIR (the Debian package's test,
#   tests/package/installed-consumer). With RULES=OFF, without its compile-time
#   rule cases, which depend on the compiler alone: for an install whose
#   compiler another case's consumer checks already. With QUEUE_TESTS, the
#   repository's tests/ folder, the queue's own tests too, built against the
#   install with GoogleTest's sources from /usr/src.
# subproject: host/ and the examples, with the repository at SOURCE_DIR added by
#   add_subdirectory: its configure must print no warning, its build of
#   everything must pass, and so must the examples it built.
# ring-only: the repository at SOURCE_DIR configured into WORK with the compiler
#   CXX and NORVANE_HEADERS_ONLY (or OPTION, another name for it), which must read none of the repository but its
#   top and src/, offer no target but CMake's own and no test, and install into
#   WORK's fresh prefix the ring's and the queue's files and nothing else; then
#   the consumer step against that prefix, with CXX or, for another
#   architecture, TOOLCHAIN.
#   PREFIX is not touched.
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

# A project of WORK's own: DIR's files and the README's examples beside them.
function(copy_project dir)
  file(REMOVE_RECURSE ${WORK})
  file(COPY ${CMAKE_CURRENT_LIST_DIR}/${dir}/ DESTINATION ${WORK}/source)
  file(COPY_FILE ${EXAMPLE} ${WORK}/source/ring_example.cpp)
  file(COPY_FILE ${QUEUE_EXAMPLE} ${WORK}/source/queue_example.cpp)
endfunction()

# What every install of the ring and the queue puts under its prefix: the
# headers (HEADERS, the list the top-level CMakeLists.txt installs), the CMake
# package's files, the pkg-config file and the licence.
string(REPLACE "," ";" headers "${HEADERS}")
list(TRANSFORM headers PREPEND include/norvane/)
set(ring_files ${headers}
  share/cmake/norvane/norvaneConfig.cmake
  share/cmake/norvane/norvaneConfigVersion.cmake share/cmake/norvane/norvaneTargets.cmake
  share/pkgconfig/norvane.pc share/doc/norvane/LICENSE)

# expect_ring_files(PREFIX [ALONE]): stops unless PREFIX holds every one of
# ring_files and, with ALONE, nothing else, and its pkg-config file names PREFIX
# as its prefix (the one the install was given, not the configure's).
function(expect_ring_files prefix)
  if(NOT ring_files MATCHES "include/norvane/[^;]+\\.hpp")
    message(FATAL_ERROR "no header in HEADERS='${HEADERS}'")
  endif()
  file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
  set(missing "")
  set(extra ${installed})
  foreach(file IN LISTS ring_files)
    if(file IN_LIST installed)
      list(REMOVE_ITEM extra ${file})
    else()
      list(APPEND missing ${file})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "no ${missing} under ${prefix}")
  endif()
  if(ARGV1 STREQUAL "ALONE" AND extra)
    list(JOIN extra ", " extra)
    message(FATAL_ERROR "${prefix} holds more than the ring's and the queue's files: ${extra}")
  endif()
  file(STRINGS ${prefix}/share/pkgconfig/norvane.pc said_prefix REGEX "^prefix=")
  if(NOT said_prefix STREQUAL "prefix=${prefix}")
    message(FATAL_ERROR "${prefix}/share/pkgconfig/norvane.pc says '${said_prefix}', "
      "not prefix=${prefix}")
  endif()
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${PREFIX})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
  expect_ring_files(${PREFIX})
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
  if(RULES STREQUAL "OFF")
    list(APPEND compiler -DRULES=OFF)
  endif()
  if(QUEUE_TESTS)
    list(APPEND compiler -DQUEUE_TESTS=${QUEUE_TESTS} -DGTEST_SOURCE=/usr/src/googletest)
  endif()
  if(PREFIX)
    list(APPEND compiler -DCMAKE_PREFIX_PATH=${PREFIX})
  endif()
  run(${CMAKE_COMMAND} -S ${WORK}/source -B ${WORK}/build -G Ninja ${compiler})
  if(PACKAGE_DIR)
    file(STRINGS ${WORK}/build/CMakeCache.txt found REGEX "^norvane_DIR:")
    if(NOT found STREQUAL "norvane_DIR:PATH=${PACKAGE_DIR}")
      message(FATAL_ERROR "find_package(norvane) read '${found}', not ${PACKAGE_DIR}")
    endif()
  endif()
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
  run(PROGRAM ${WORK}/build/queue_example)

elseif(STEP STREQUAL "ring-only")
  set(option NORVANE_HEADERS_ONLY)
  if(OPTION)
    set(option ${OPTION})
  endif()
  file(REMOVE_RECURSE ${WORK})
  set(build ${WORK}/build)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G Ninja
    -DCMAKE_CXX_COMPILER=${CXX} -D${option}=ON)

  # The files the configure read are the inputs of the build tool's rule that
  # runs it again: besides CMake's own modules and this build's files, the
  # top-level CMakeLists.txt and those under src/. So nothing of the tests, the
  # benchmark or GoogleTest's sources is needed, or even looked at.
  file(STRINGS ${build}/build.ninja rerun REGEX "^build build\\.ninja: RERUN_CMAKE \\| ")
  if(rerun STREQUAL "")
    message(FATAL_ERROR "${build}/build.ninja has no rule that runs the configure again")
  endif()
  string(REGEX REPLACE "^[^|]*\\| " "" inputs "${rerun}")
  separate_arguments(inputs UNIX_COMMAND "${inputs}")
  set(strays "")
  foreach(input IN LISTS inputs)
    if(IS_ABSOLUTE ${input})
      cmake_path(IS_PREFIX CMAKE_ROOT ${input} NORMALIZE cmake_own)
      file(RELATIVE_PATH relative ${SOURCE_DIR} ${input})
      if(NOT (cmake_own OR relative MATCHES "^(CMakeLists\\.txt|src/.*)$"))
        list(APPEND strays "read ${input}")
      endif()
    endif()
  endforeach()

  # The targets it offers are those CMake makes for every project, in each
  # directory, and no other: no program, test, benchmark, GoogleTest or tidy
  # unit. And it has no test, so no test file. The list must have the install
  # target, or it was not read right and would prove nothing.
  run(${CMAKE_COMMAND} --build ${build} --target help)
  if(NOT output MATCHES "\ninstall: ")
    message(FATAL_ERROR "no install target in the list of targets:\n${output}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${output}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+): ")
      set(target ${CMAKE_MATCH_1})
      if(NOT target MATCHES "^(.+/)?(all|clean|help|build\\.ninja|edit_cache|rebuild_cache|list_install_components|install(/local|/strip)?)$")
        list(APPEND strays "target ${target}")
      endif()
    endif()
  endforeach()
  file(GLOB_RECURSE test_files ${build}/CTestTestfile.cmake)
  foreach(file IN LISTS test_files)
    list(APPEND strays "tests in ${file}")
  endforeach()
  if(strays)
    list(JOIN strays "\n  " strays)
    message(FATAL_ERROR
      "the ring-only configure has more than the ring and the queue:\n  ${strays}")
  endif()

  set(prefix ${WORK}/prefix)
  run(${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
  if(IS_DIRECTORY ${prefix}/bin)
    message(FATAL_ERROR "the ring-only install made ${prefix}/bin")
  endif()
  expect_ring_files(${prefix} ALONE)
  # The consumer step itself, against this prefix, so that the consumer is built
  # the same way whichever install it is given.
  run(${CMAKE_COMMAND} -DSTEP=consumer -DPREFIX=${prefix} -DWORK=${WORK}/consumer
    -DEXAMPLE=${EXAMPLE} -DQUEUE_EXAMPLE=${QUEUE_EXAMPLE} -DCXX=${CXX}
    "-DCXX_FLAGS=${CXX_FLAGS}" -DTOOLCHAIN=${TOOLCHAIN} -DRULES=${RULES}
    -P ${CMAKE_CURRENT_LIST_FILE})
  message("${output}")

else()
  message(FATAL_ERROR
    "STEP must be install, consumer, subproject or ring-only, not '${STEP}'")
endif()
