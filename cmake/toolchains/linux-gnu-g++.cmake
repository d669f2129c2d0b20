# The ring for another Linux architecture with Debian's cross g++ 12 and its
# libstdc++, which scripts/bootstrap-cross installs. Included by the file named
# after the architecture, which sets `triple` (the compiler's prefix) and `qemu`
# (the emulator that runs what it builds). Linked statically, so that the
# emulator runs a program as it is, with no loader or libraries of the target to
# find; ctest runs every test program through it.
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${triple})
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
find_program(CMAKE_CROSSCOMPILING_EMULATOR ${qemu} REQUIRED)

# The target's headers and libraries are under the compiler's own prefix. The
# ring's package is a header and CMake files, the same for every architecture,
# so it is found wherever a project's prefix path says, the host's folders too.
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
