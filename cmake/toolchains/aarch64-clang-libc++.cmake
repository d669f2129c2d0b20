# The program for aarch64 Linux with clang 19 and libc++ 19, against the arm64
# sysroot that scripts/bootstrap-cross unpacks (NORVANE_CROSS_ROOT, as there).
# Linked statically, so that qemu-aarch64 runs a test as it is, with no loader
# or libraries of the target to find; ctest and GoogleTest's discovery run every
# test program through it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

if(DEFINED ENV{NORVANE_CROSS_ROOT})
  set(CMAKE_SYSROOT $ENV{NORVANE_CROSS_ROOT}/arm64-sysroot)
else()
  set(CMAKE_SYSROOT /opt/norvane-cross/arm64-sysroot)
endif()
if(NOT EXISTS ${CMAKE_SYSROOT}/usr/lib/llvm-19/include/c++/v1)
  message(FATAL_ERROR "no libc++ in ${CMAKE_SYSROOT}: run scripts/bootstrap-cross")
endif()

set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)

# libc++'s headers are the sysroot's, never the host's beside clang: its
# configuration header is the target's own. So they are named here, and
# -stdlib=libc++ is for the link alone, where it picks the library. Its features
# are those the host's presets ask for.
set(libcxx ${CMAKE_SYSROOT}/usr/lib/llvm-19)
set(CMAKE_CXX_FLAGS_INIT "-fexperimental-library -nostdinc++ -isystem ${libcxx}/include/c++/v1 \
-isystem ${libcxx}/include/aarch64-linux-gnu/c++/v1")
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-stdlib=libc++ -fexperimental-library -fuse-ld=lld -static -L${libcxx}/lib")

find_program(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 REQUIRED)

# The ring's package is a header and CMake files, the same for every
# architecture, so it is found wherever a project's prefix path says, the host's
# folders too; libraries and headers come from the sysroot alone.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
