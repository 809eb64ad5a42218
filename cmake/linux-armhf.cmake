# 32-bit ARM Linux with hardware floating point (Debian armhf: ARMv7-A, VFPv3,
# Thumb-2): Raspberry Pi 2 and later with a 32-bit system. Package
# crossbuild-essential-armhf; tests run under qemu-arm as a Cortex-A7, the
# Raspberry Pi 2's CPU.
set(VANTREL_CROSS_TRIPLET arm-linux-gnueabihf)
set(VANTREL_DEBIAN_ARCH armhf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(VANTREL_QEMU qemu-arm -cpu cortex-a7)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
