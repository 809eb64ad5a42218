#!/usr/bin/env bash
# Builds every download of a release into DIST_DIR (default: dist/):
#   vantrel-converters_VERSION_ARCH.deb        amd64, arm64, armhf, i386: the
#       Debian package, linked with the system's libraries as Debian expects
#   vantrel-converters-VERSION-linux-CPU.tar.gz  amd64, arm64, armhf, armel,
#       i386: both programs linked statically (they run on older systems too),
#       the manual pages and README.md
#   vantrel-converters-VERSION-windows-x64.zip and -windows-x86.zip: both
#       .exe files and README.txt (CR LF): the Windows guide (docs/windows.md)
#       and the manual pages as text
#   SHA256SUMS                                 the checksums of all of them
# Each is checked as it is made: the CPU of every program (file), static
# linking, the packages' architecture, lintian without errors or warnings;
# then the whole set (tests/package/check_release.sh): names, checksums,
# contents, and each static program run by itself (under qemu-user as the
# oldest CPU it is for). The builds are made in build-release/, from the sources as they
# are; the version is the one of project() in CMakeLists.txt.
#   scripts/release.sh [DIST_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
dist=$(realpath -m "${1:-dist}")
work="$source_dir/build-release"

scripts/install-deps.sh release

version=$(sed -n 's/^project(vantrel_converters VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt's project()" >&2; exit 1; }
name=vantrel-converters
jobs=$(nproc)
# The time stamp of every file in the archives: the release date of the
# Debian changelog (cmake/Packaging.cmake), so that the same sources give the
# same archives.
release_time="2026-12-12 12:00:00 UTC"

rm -rf "$dist"
mkdir -p "$dist" "$work"

fail() {
  echo "release: $*" >&2
  exit 1
}

# build DIR TOOLCHAIN_FILE|"" CMAKE_ARGUMENTS...: a Release build of the
# programs and their manual pages, its output kept in DIR.log.
build() {
  local dir=$1 toolchain=$2
  shift 2
  local toolchain_argument=()
  [ -z "$toolchain" ] || toolchain_argument=(-DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/$toolchain")
  echo "== Building $(basename "$dir")"
  if ! { cmake -S "$source_dir" -B "$dir" "${toolchain_argument[@]}" -DCMAKE_BUILD_TYPE=Release \
           -DVANTREL_TESTS=OFF -DVANTREL_SANITIZE=OFF "$@" &&
         cmake --build "$dir" -j"$jobs" --target convert07 convertb3; } >"$dir.log" 2>&1; then
    cat "$dir.log" >&2
    fail "the build in $dir failed"
  fi
}

# Debian's architecture -> toolchain file ("" for this machine's own),
# what `file` says of its programs.
toolchain_of() {
  case $1 in
    amd64) echo "" ;;
    *) echo "linux-$1.cmake" ;;
  esac
}
machine_of() {
  case $1 in
    amd64) echo 'x86-64' ;;
    arm64) echo 'ARM aarch64' ;;
    armhf | armel) echo 'ARM, EABI5' ;;
    i386) echo 'Intel 80386' ;;
  esac
}
# The floating-point calling convention of the 32-bit ARM programs, as
# readelf -A shows it: armhf passes floating-point values in VFP registers,
# armel (soft float) does not.
check_arm_float_abi() {  # ARCH PROGRAM
  local attributes
  attributes=$(readelf -A "$2")
  case $1 in
    armhf) grep -q 'Tag_ABI_VFP_args: VFP registers' <<<"$attributes" ||
      fail "$2 does not use the armhf calling convention" ;;
    armel) ! grep -q 'Tag_ABI_VFP_args: VFP registers' <<<"$attributes" ||
      fail "$2 uses the armhf calling convention" ;;
  esac
}

check_program() {  # ARCH PROGRAM LINKING(dynamically|statically)
  local description
  description=$(file -b "$2")
  [[ $description == ELF*"$(machine_of "$1")"*", $3 linked"* ]] ||
    fail "$2 is not a $3 linked $1 program: $description"
  check_arm_float_abi "$1" "$2"
}

# --- The Debian packages ------------------------------------------------------

for arch in amd64 arm64 armhf i386; do
  dir="$work/deb-$arch"
  build "$dir" "$(toolchain_of "$arch")"
  for program in convert07/convert07 convertb3/convertb3; do
    check_program "$arch" "$dir/$program" dynamically
  done
  # dpkg-shlibdeps finds the target's libraries through Debian's multiarch
  # (/usr/lib/TRIPLET, packages libc6:ARCH and libstdc++6:ARCH).
  (cd "$dir" && DEB_HOST_ARCH=$arch cpack -G DEB -B "$dir/package") >"$dir-cpack.log" 2>&1 ||
    { cat "$dir-cpack.log" >&2; fail "cpack failed for $arch"; }
  deb="${name}_${version}_${arch}.deb"
  [ -f "$dir/package/$deb" ] || fail "cpack made no $deb"
  [ "$(dpkg-deb -f "$dir/package/$deb" Architecture)" = "$arch" ] ||
    fail "$deb: Architecture is not $arch"
  lintian --no-tag-display-limit "$dir/package/$deb" >"$dir-lintian.log" 2>&1 || true
  if grep -E '^[EW]: ' "$dir-lintian.log"; then fail "lintian finds errors or warnings in $deb"; fi
  cp "$dir/package/$deb" "$dist/"
  echo "   $deb (Depends: $(dpkg-deb -f "$dist/$deb" Depends))"
done

# --- The static programs of each Linux CPU --------------------------------------

# Files of an archive: owned by root, with fixed time stamps, in name order.
tar_options=(--sort=name --owner=0 --group=0 --numeric-owner --mtime="$release_time"
  --mode=go-w)

for arch in amd64 arm64 armhf armel i386; do
  dir="$work/static-$arch"
  build "$dir" "$(toolchain_of "$arch")" -DVANTREL_STATIC=ON
  cmake --build "$dir" --target man_pages >>"$dir.log" 2>&1 || fail "the manual pages of $dir"
  strip_tool=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$dir/CMakeCache.txt")
  folder="$name-$version-linux-$arch"
  stage="$dir/stage/$folder"
  rm -rf "$dir/stage"
  mkdir -p "$stage"
  for program in convert07 convertb3; do
    install -m 755 "$dir/$program/$program" "$stage/$program"
    "$strip_tool" "$stage/$program"
    check_program "$arch" "$stage/$program" statically
    # No dynamic section at all: nothing is loaded at run time, so the C
    # library of the system that runs it (and its version) plays no part.
    ! readelf -d "$stage/$program" | grep -q NEEDED || fail "$stage/$program loads libraries"
    install -m 644 "$dir/man/$program.1" "$stage/$program.1"
  done
  install -m 644 README.md "$stage/README.md"
  tar -C "$dir/stage" "${tar_options[@]}" -cf - "$folder" | gzip -9n >"$dist/$folder.tar.gz"
  echo "   $folder.tar.gz"
done

# --- Windows --------------------------------------------------------------------

# The Windows guide as plain text, naming only what the .zip holds: a link
# in parentheses of its own points the web's reader to another guide and is
# left out (the other guides are not in the .zip; the manual pages that
# follow the guide say what they do); any other link keeps its words,
# without where it leads.
windows_guide_text() {
  sed -e 's/ *(\[[^]]*\]([^)]*))//g' -e 's/\[\([^]]*\)\]([^)]*)/\1/g' docs/windows.md
}

# README.txt: CR LF line ends, as Notepad before Windows 10 needs them.
windows_readme() {
  local dir=$1
  {
    windows_guide_text
    for page in convert07 convertb3; do
      printf '\n\n'
      MANWIDTH=78 mandoc -T ascii "$dir/man/$page.1" | col -b
    done
  } | sed 's/$/\r/'
}

for cpu in x64 x86; do
  case $cpu in
    x64) toolchain=mingw-w64-x86_64.cmake machine='PE32+ executable (console) x86-64' ;;
    x86) toolchain=mingw-w64-i686.cmake machine='PE32 executable (console) Intel 80386' ;;
  esac
  dir="$work/windows-$cpu"
  build "$dir" "$toolchain"
  # The manual pages are made by the Linux builds; the amd64 one's are the same.
  strip_tool=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$dir/CMakeCache.txt")
  folder="$name-$version-windows-$cpu"
  stage="$dir/stage/$folder"
  rm -rf "$dir/stage"
  mkdir -p "$stage"
  for program in convert07 convertb3; do
    install -m 644 "$dir/$program/$program.exe" "$stage/$program.exe"
    "$strip_tool" "$stage/$program.exe"
    [[ $(file -b "$stage/$program.exe") == "$machine"* ]] ||
      fail "$program.exe is not a $cpu Windows program: $(file -b "$stage/$program.exe")"
  done
  windows_readme "$work/static-amd64" >"$stage/README.txt"
  for section in '# The converters on Windows' '## Going back' 'NAME'; do
    grep -q "^$section"$'\r'"\$" "$stage/README.txt" || fail "README.txt lacks its part '$section'"
  done
  find "$dir/stage" -exec touch -h -d "$release_time" {} +
  (cd "$dir/stage" && find "$folder" -print | LC_ALL=C sort | zip -X -q -9 "$dist/$folder.zip" -@)
  echo "   $folder.zip"
done

# --- Checksums ------------------------------------------------------------------

(cd "$dist" && sha256sum -- *.deb *.tar.gz *.zip >SHA256SUMS)
# The whole set checked as an operator gets it.
bash tests/package/check_release.sh "$dist" "$version" || fail "the downloads are not right"
echo "== The downloads of $version, in $dist:"
ls -l "$dist"
