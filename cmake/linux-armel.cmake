# 32-bit ARM Linux with the soft-float calling convention (Debian armel), for
# the ARMv6 Raspberry Pi 1 and Zero (ARM1176JZF-S), which Debian armhf
# (ARMv7) does not run on. Package crossbuild-essential-armel.
#
# Debian armel's compiler makes ARMv5TE code with no FPU by default, and its
# C and C++ libraries are built so. The project's own code is made for the
# ARMv6 with its VFP unit (-march=armv6 -mfpu=vfp) but keeps the soft-float
# calling convention (-mfloat-abi=softfp), so that it links with those
# libraries; ARMv5TE code runs on an ARMv6. Raspberry Pi OS on these boards
# is an armhf system of its own (ARMv6, hard float) that has no armel
# libraries: the armel programs are meant to be linked statically
# (-DVANTREL_STATIC=ON, as scripts/release.sh does). Tests run under qemu-arm
# as an ARM1176, the CPU of those boards.
set(VANTREL_CROSS_TRIPLET arm-linux-gnueabi)
set(VANTREL_DEBIAN_ARCH armel)
set(CMAKE_SYSTEM_PROCESSOR armv6l)
set(VANTREL_QEMU qemu-arm -cpu arm1176)
set(CMAKE_C_FLAGS_INIT "-march=armv6 -mfpu=vfp -mfloat-abi=softfp")
set(CMAKE_CXX_FLAGS_INIT "-march=armv6 -mfpu=vfp -mfloat-abi=softfp")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
