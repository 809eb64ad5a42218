# The shared part of the toolchain files for Linux on other CPUs, with
# Debian's cross compilers (package crossbuild-essential-ARCH). Each
# linux-ARCH.cmake beside this file names its CPU and includes this one:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-arm64.cmake
# ARCH is Debian's name of the CPU (arm64, armhf, armel, i386, s390x), which
# the Debian package takes as its architecture.
#
# The toolchain file sets, before it includes this one:
#   VANTREL_CROSS_TRIPLET  the GNU triplet: the compilers' prefix, and
#                          /usr/TRIPLET, where the target's C and C++ libraries are
#   VANTREL_DEBIAN_ARCH    Debian's name of the CPU
#   CMAKE_SYSTEM_PROCESSOR
#   VANTREL_QEMU           the command of qemu-user that runs the target's
#                          programs here, with its options (a CPU model of
#                          the oldest machine the build is meant for); empty
#                          when this machine runs them itself (i386 on x86-64)
# binfmt_misc may be missing on the build machine, so every program of the
# target that a test runs is started through VANTREL_QEMU explicitly
# (CMAKE_CROSSCOMPILING_EMULATOR), with -L /usr/TRIPLET for its libraries.
set(CMAKE_SYSTEM_NAME Linux)

find_program(CMAKE_CXX_COMPILER NAMES ${VANTREL_CROSS_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${VANTREL_CROSS_TRIPLET}-gcc)

set(CMAKE_FIND_ROOT_PATH /usr/${VANTREL_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(VANTREL_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTREL_QEMU} -L /usr/${VANTREL_CROSS_TRIPLET})
endif()
