# 64-bit IBM Z Linux (Debian s390x), a big-endian CPU: built to show that the
# record files come out byte for byte the same whatever the CPU's byte order.
# Package crossbuild-essential-s390x; tests run under qemu-s390x.
set(VANTREL_CROSS_TRIPLET s390x-linux-gnu)
set(VANTREL_DEBIAN_ARCH s390x)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VANTREL_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
