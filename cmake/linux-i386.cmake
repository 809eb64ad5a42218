# 32-bit x86 Linux (Debian i386: i686 and later). Package
# crossbuild-essential-i386. An x86-64 machine runs the programs itself, with
# the i386 libraries of Debian's multiarch (libc6:i386, libstdc++6:i386).
set(VANTREL_CROSS_TRIPLET i686-linux-gnu)
set(VANTREL_DEBIAN_ARCH i386)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VANTREL_QEMU "")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
