# 64-bit ARM Linux (Debian arm64): Raspberry Pi 3, 4, 5 and Zero 2 with a
# 64-bit system. Package crossbuild-essential-arm64; tests run under
# qemu-aarch64 as a Cortex-A53, the Raspberry Pi 3's CPU.
set(VANTREL_CROSS_TRIPLET aarch64-linux-gnu)
set(VANTREL_DEBIAN_ARCH arm64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VANTREL_QEMU qemu-aarch64 -cpu cortex-a53)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
