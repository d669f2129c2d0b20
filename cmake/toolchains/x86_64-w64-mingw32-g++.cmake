# The headers for 64-bit Windows with Debian's MinGW-w64 g++ 12 (its POSIX-threads
# flavour, for std::thread) and its libstdc++, which scripts/bootstrap-cross
# installs, run by wine. Linked statically: a program that needs the toolchain's
# threads DLL and does not find it exits without a word while wine's messages are
# off. Each build has a wine prefix of its own, made by the first program it runs,
# so nothing is read from or left in the user's ~/.wine. g++ 12's library has no
# <format> or <print>, so this builds the headers' checks, not the program.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# wine64 is on the path only with the wine package's recommended wrapper; the
# runner itself is where Debian's wine64 package puts it.
find_program(norvane_wine NAMES wine64 wine PATHS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wine
  WINEDEBUG=-all ${norvane_wine})

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
