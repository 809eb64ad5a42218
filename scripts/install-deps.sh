#!/usr/bin/env bash
# Installs the Debian packages that are missing:
#   scripts/install-deps.sh           everything the builds and all the tests need:
#                                     the compiler and CMake, the test libraries and
#                                     tools (GoogleTest, libvterm, strace, acl, attr, FUSE drivers
#                                     and mkfs for FAT and exFAT, sshfs and the SFTP
#                                     server, dpkg-dev, lintian,
#                                     mandoc, man-db), mingw-w64 and Wine (64-bit and
#                                     32-bit), the cross compilers and qemu-user
#   scripts/install-deps.sh build     only what building the Linux programs needs
#   scripts/install-deps.sh test-libs what building them needs and the test
#                                     libraries (GoogleTest, libvterm): enough
#                                     to build and run the unit and end-to-end
#                                     tests, without the cross tools or Wine
#   scripts/install-deps.sh windows   what the Windows builds need (no Wine)
#   scripts/install-deps.sh release   what scripts/release.sh needs: every
#                                     compiler, the .deb tools and lintian, zip
# 32-bit Wine and the i386 libraries come from Debian's multiarch: the i386
# architecture is added to dpkg when it is missing.
set -euo pipefail

what=${1:-all}
build_packages=(g++ cmake make pkg-config)
# The tests: GoogleTest, the terminal emulator library, the tools of the
# fault tests (FAT and exFAT images mounted through FUSE; one folder mounted
# twice through sshfs, each mount talking to an SFTP server of its own, as
# two machines sharing a drive; strace, which
# proves that --check only reads; setfacl, getfacl and setfattr, which give
# the game's files an ACL and attributes and run the repairs the programs
# print), the package and manual-page tests.
test_library_packages=(googletest libgtest-dev libgmock-dev libvterm-dev)
test_packages=("${test_library_packages[@]}" util-linux time dpkg-dev mandoc
  strace fusefat exfat-fuse dosfstools exfatprogs sshfs openssh-sftp-server acl attr
  man-db groff-base)
# The Windows build (cross-compiled with mingw-w64) and Wine to test it;
# installed without the packages they merely recommend (fonts, sound,
# graphics libraries), which a console program under test does not need.
mingw_packages=(g++-mingw-w64-x86-64 g++-mingw-w64-i686)
wine_packages=(wine wine64 wine32:i386)
# The package test checks the .deb with lintian; the build tests check what
# the compilers made with file.
test_packages+=(lintian file)
# The Linux builds for other CPUs (the toolchain files cmake/linux-ARCH.cmake)
# and qemu-user, which runs their programs here; i386 programs run natively
# with the i386 C and C++ libraries. These also give dpkg-shlibdeps the
# i386 libraries' dependency information for the i386 .deb.
cross_packages=(qemu-user crossbuild-essential-arm64 crossbuild-essential-armhf
  crossbuild-essential-armel crossbuild-essential-i386 crossbuild-essential-s390x
  libc6:i386 libstdc++6:i386)
# scripts/release.sh: the .deb files (dpkg-dev, lintian; dpkg-shlibdeps finds
# the dependencies of the arm64 and armhf packages in those architectures'
# libraries), the Windows .zip files, the manual pages as text (mandoc, col).
release_packages=(dpkg-dev lintian file zip mandoc bsdextrautils
  libc6:arm64 libstdc++6:arm64 libc6:armhf libstdc++6:armhf)

case "$what" in
  all) packages=("${build_packages[@]}" "${test_packages[@]}" "${cross_packages[@]}")
    windows_packages=("${mingw_packages[@]}" "${wine_packages[@]}") ;;
  build) packages=("${build_packages[@]}") windows_packages=() ;;
  test-libs) packages=("${build_packages[@]}" "${test_library_packages[@]}") windows_packages=() ;;
  windows) packages=("${build_packages[@]}") windows_packages=("${mingw_packages[@]}") ;;
  release) packages=("${build_packages[@]}" "${release_packages[@]}" "${cross_packages[@]}")
    windows_packages=("${mingw_packages[@]}") ;;
  *) echo "usage: $0 [all|build|test-libs|windows|release]" >&2; exit 2 ;;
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
# Packages of another architecture (NAME:ARCH: 32-bit Wine, the i386, arm64
# and armhf libraries) need it added to dpkg first.
for arch in $(printf '%s\n' "${missing[@]}" "${windows_missing[@]}" | sed -n 's/.*:\(.*\)$/\1/p' |
  sort -u); do
  dpkg --print-foreign-architectures | grep -qx "$arch" || $sudo dpkg --add-architecture "$arch"
done
$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if [ ${#windows_missing[@]} -gt 0 ]; then
  $sudo apt-get install -y -qq --no-install-recommends "${windows_missing[@]}" >/dev/null
fi
