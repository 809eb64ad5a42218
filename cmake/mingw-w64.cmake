# The shared part of the toolchain files for Windows, cross-compiled with
# Debian's mingw-w64: mingw-w64-x86_64.cmake (64-bit, package
# g++-mingw-w64-x86-64) and mingw-w64-i686.cmake (32-bit, package
# g++-mingw-w64-i686). Each sets VANTREL_MINGW_PREFIX (the compilers' prefix)
# and CMAKE_SYSTEM_PROCESSOR, then includes this one.
#
# The POSIX-threads variant of the compiler is taken (std::thread and the
# like work with it); its runtime is linked statically, so the .exe files
# need no DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_CXX_COMPILER NAMES ${VANTREL_MINGW_PREFIX}-g++-posix ${VANTREL_MINGW_PREFIX}-g++
             REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${VANTREL_MINGW_PREFIX}-gcc-posix ${VANTREL_MINGW_PREFIX}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${VANTREL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VANTREL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libstdc++, libgcc and winpthread linked in: the programs run on a bare
# Windows (or Wine) from any directory.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Tests built here run under Wine on the build machine (a 32-bit program
# under Wine's 32-bit part, package wine32).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
