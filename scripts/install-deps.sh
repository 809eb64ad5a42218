#!/usr/bin/env bash
# Installs the Debian packages that are missing:
#   scripts/install-deps.sh           everything the builds and all the tests need:
#                                     the compiler and CMake, the test libraries and
#                                     tools (GoogleTest, libvterm, strace, acl, attr, FUSE drivers
#                                     and mkfs for FAT and exFAT, dpkg-dev, lintian,
#                                     mandoc, man-db), mingw-w64 and Wine
#   scripts/install-deps.sh build     only what building the Linux programs needs
#   scripts/install-deps.sh windows   what the Windows build needs (no Wine)
set -euo pipefail

what=${1:-all}
build_packages=(g++ cmake make pkg-config)
# The tests: GoogleTest, the terminal emulator library, the tools of the
# fault tests (FAT and exFAT images mounted through FUSE; strace, which
# proves that --check only reads; setfacl, getfacl and setfattr, which give
# the game's files an ACL and attributes and run the repairs the programs
# print), the package and manual-page tests.
test_packages=(googletest libgtest-dev libgmock-dev libvterm-dev util-linux time dpkg-dev mandoc
  strace fusefat exfat-fuse dosfstools exfatprogs acl attr
  man-db groff-base)
# The Windows build (cross-compiled with mingw-w64) and Wine to test it;
# installed without the packages they merely recommend (fonts, sound,
# graphics libraries), which a console program under test does not need.
mingw_packages=(g++-mingw-w64-x86-64)
wine_packages=(wine wine64)
# The package test checks the .deb with lintian.
test_packages+=(lintian)

case "$what" in
  all) packages=("${build_packages[@]}" "${test_packages[@]}") windows_packages=("${mingw_packages[@]}" "${wine_packages[@]}") ;;
  build) packages=("${build_packages[@]}") windows_packages=() ;;
  windows) packages=("${build_packages[@]}") windows_packages=("${mingw_packages[@]}") ;;
  *) echo "usage: $0 [all|build|windows]" >&2; exit 2 ;;
esac

missing_of() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || echo "$package"
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t windows_missing < <(missing_of "${windows_packages[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#windows_missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]} ${windows_missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if [ ${#windows_missing[@]} -gt 0 ]; then
  $sudo apt-get install -y -qq --no-install-recommends "${windows_missing[@]}" >/dev/null
fi
