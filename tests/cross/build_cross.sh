#!/usr/bin/env bash
# Cross-compiles both programs and cross_unit_tests for a Linux CPU with
# Debian's cross compiler and checks that they are made for it.
#   build_cross.sh SOURCE_DIR ARCH BUILD_DIR
# ARCH: arm64, armhf, armel, i386 or s390x (cmake/linux-ARCH.cmake).
set -euo pipefail
source_dir=$1
arch=$2
build_dir=$3

# ARCH -> the compiler, the qemu-user program that runs its programs here
# (none for i386, which this machine runs itself), and what `file` says of
# its programs.
case $arch in
  arm64) compiler=aarch64-linux-gnu-g++ qemu=qemu-aarch64 machine='ARM aarch64' ;;
  armhf) compiler=arm-linux-gnueabihf-g++ qemu=qemu-arm machine='ARM, EABI5' ;;
  armel) compiler=arm-linux-gnueabi-g++ qemu=qemu-arm machine='ARM, EABI5' ;;
  i386) compiler=i686-linux-gnu-g++ qemu='' machine='Intel 80386' ;;
  s390x) compiler=s390x-linux-gnu-g++ qemu=qemu-s390x machine='IBM S/390' ;;
  *) echo "unknown CPU '$arch'" >&2; exit 2 ;;
esac
missing() {
  echo "$1 is missing: run scripts/install-deps.sh (Debian package $2)" >&2
  exit 1
}
command -v "$compiler" >/dev/null || missing "$compiler" "crossbuild-essential-$arch"
[ -z "$qemu" ] || command -v "$qemu" >/dev/null || missing "$qemu" qemu-user
command -v file >/dev/null || missing file file

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$source_dir" -B "$build_dir" \
         -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/linux-$arch.cmake" \
         -DCMAKE_BUILD_TYPE=Release -DVANTREL_WERROR=ON -DVANTREL_TESTS=ON &&
       cmake --build "$build_dir" -j2 --target convert07 convertb3 cross_unit_tests; } \
  >"$log" 2>&1; then
  cat "$log"
  echo "The $arch build failed." >&2
  exit 1
fi
for program in convert07/convert07 convertb3/convertb3 tests/cross/cross_unit_tests; do
  description=$(file -b "$build_dir/$program")
  case $description in
    ELF*"$machine"*) ;;
    *) echo "$program is not a $arch program: $description" >&2; exit 1 ;;
  esac
done
test -f "$build_dir/target_runner" || { echo "the build wrote no target_runner" >&2; exit 1; }
echo "Built for $arch: convert07, convertb3, cross_unit_tests in $build_dir" \
  "(run here by: $(cat "$build_dir/target_runner"))"
