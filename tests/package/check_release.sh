#!/usr/bin/env bash
# Checks the downloads of a release as scripts/release.sh leaves them in
# DIST_DIR: exactly the expected files, SHA256SUMS that checks every other
# one, the .deb files' architecture and contents, the .tar.gz and .zip
# files' contents, every program made for its CPU, the Linux programs of
# the .tar.gz files statically linked and running by themselves (under
# qemu-user as the oldest CPU each is for, without the target's libraries),
# README.txt with CR LF line ends, naming no guide the .zip does not hold.
#   check_release.sh DIST_DIR VERSION
set -uo pipefail
dist=$1
version=$2
name=vantrel-converters

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
for tool in dpkg-deb file readelf sha256sum tar unzip; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool not found; scripts/install-deps.sh release installs it" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

debs=(amd64 arm64 armhf i386)
tars=(amd64 arm64 armhf armel i386)
zips=(x64 x86)

expected=(SHA256SUMS)
for arch in "${debs[@]}"; do expected+=("${name}_${version}_$arch.deb"); done
for arch in "${tars[@]}"; do expected+=("$name-$version-linux-$arch.tar.gz"); done
for cpu in "${zips[@]}"; do expected+=("$name-$version-windows-$cpu.zip"); done
[ "$(ls -A "$dist" | sort)" = "$(printf '%s\n' "${expected[@]}" | sort)" ] ||
  fail "$dist holds other files than expected: $(ls -A "$dist" | tr '\n' ' ')"

# SHA256SUMS: one line for every other file, and each one matches.
summed=$(awk '{ print $2 }' "$dist/SHA256SUMS" | sort)
[ "$summed" = "$(printf '%s\n' "${expected[@]}" | grep -vx SHA256SUMS | sort)" ] ||
  fail "SHA256SUMS does not name every other file: $summed"
(cd "$dist" && sha256sum -c --quiet SHA256SUMS) || fail "SHA256SUMS does not check"

# Debian's architecture -> what `file` says of its programs; how this machine
# runs a static program of it (qemu-user as the oldest CPU it is for).
machine_of() {
  case $1 in
    amd64) echo 'x86-64' ;; arm64) echo 'ARM aarch64' ;; armhf | armel) echo 'ARM, EABI5' ;;
    i386) echo 'Intel 80386' ;;
  esac
}
runner_of() {
  case $1 in
    amd64 | i386) echo "" ;; arm64) echo "qemu-aarch64 -cpu cortex-a53" ;;
    armhf) echo "qemu-arm -cpu cortex-a7" ;; armel) echo "qemu-arm -cpu arm1176" ;;
  esac
}

for arch in "${debs[@]}"; do
  deb="$dist/${name}_${version}_$arch.deb"
  [ -f "$deb" ] || continue
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$(basename "$deb"): Architecture is not $arch"
  dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>= ' || fail "$(basename "$deb"): Depends names no libc6 version"
  files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort | tr '\n' ' ')
  [ "$files" = "./usr/bin/convert07 ./usr/bin/convertb3 ./usr/share/doc/$name/changelog.gz ./usr/share/doc/$name/copyright ./usr/share/man/man1/convert07.1.gz ./usr/share/man/man1/convertb3.1.gz " ] ||
    fail "$(basename "$deb") holds: $files"
  rm -rf "$scratch/deb" && dpkg-deb -x "$deb" "$scratch/deb"
  for program in convert07 convertb3; do
    [[ $(file -b "$scratch/deb/usr/bin/$program") == ELF*"$(machine_of "$arch")"*", dynamically linked"* ]] ||
      fail "$(basename "$deb"): $program is not a dynamically linked $arch program"
  done
done

for arch in "${tars[@]}"; do
  tarball="$dist/$name-$version-linux-$arch.tar.gz"
  [ -f "$tarball" ] || continue
  folder="$name-$version-linux-$arch"
  listing=$(tar -tzf "$tarball" | sort | tr '\n' ' ')
  [ "$listing" = "$folder/ $folder/README.md $folder/convert07 $folder/convert07.1 $folder/convertb3 $folder/convertb3.1 " ] ||
    fail "$(basename "$tarball") holds: $listing"
  rm -rf "$scratch/tar" && mkdir "$scratch/tar" && tar -xzf "$tarball" -C "$scratch/tar"
  read -r -a runner <<<"$(runner_of "$arch")"
  for program in convert07 convertb3; do
    path="$scratch/tar/$folder/$program"
    [[ $(file -b "$path") == ELF*"$(machine_of "$arch")"*", statically linked"* ]] ||
      fail "$(basename "$tarball"): $program is not a statically linked $arch program: $(file -b "$path")"
    ! readelf -d "$path" 2>/dev/null | grep -q NEEDED || fail "$(basename "$tarball"): $program loads libraries"
    # Started with no library directory of the target: it needs none.
    out=$("${runner[@]}" "$path" --version 2>&1) || fail "$(basename "$tarball"): $program --version failed: $out"
    [[ $out == *" $version" ]] || fail "$(basename "$tarball"): $program --version says '$out'"
  done
done

for cpu in "${zips[@]}"; do
  zipfile="$dist/$name-$version-windows-$cpu.zip"
  [ -f "$zipfile" ] || continue
  folder="$name-$version-windows-$cpu"
  listing=$(unzip -Z1 "$zipfile" | sort | tr '\n' ' ')
  [ "$listing" = "$folder/ $folder/README.txt $folder/convert07.exe $folder/convertb3.exe " ] ||
    fail "$(basename "$zipfile") holds: $listing"
  rm -rf "$scratch/zip" && mkdir "$scratch/zip" && unzip -q "$zipfile" -d "$scratch/zip"
  case $cpu in
    x64) machine='PE32+ executable (console) x86-64' ;;
    x86) machine='PE32 executable (console) Intel 80386' ;;
  esac
  for program in convert07 convertb3; do
    [[ $(file -b "$scratch/zip/$folder/$program.exe") == "$machine"* ]] ||
      fail "$(basename "$zipfile"): $program.exe is not a $cpu program"
  done
  readme="$scratch/zip/$folder/README.txt"
  ! grep -qv $'\r$' "$readme" || fail "$(basename "$zipfile"): README.txt has lines without CR LF"
  for part in '# The converters on Windows' '## Going back' 'CONVERT07(1)' 'CONVERTB3(1)'; do
    grep -qF "$part" "$readme" || fail "$(basename "$zipfile"): README.txt lacks '$part'"
  done
  # It sends its reader only to what the .zip holds: no link, no other guide.
  for part in '](' '.md' 'Running it' 'guide to running'; do
    ! grep -qF "$part" "$readme" || fail "$(basename "$zipfile"): README.txt names '$part'"
  done
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the downloads failed" >&2
  exit 1
fi
echo "The downloads in $dist: all checks passed"
