#!/usr/bin/env bash
# Cross-compiles both programs, windows_unit_tests.exe and file_holder.exe
# with mingw-w64 and makes the Wine prefix the other Windows tests run in.
#   build_windows.sh SOURCE_DIR BUILD_DIR WINE_PREFIX_DIR [x64|x86]
# x64 (the default) is 64-bit Windows; x86 is 32-bit Windows, whose Wine
# prefix is a 32-bit one (WINEARCH=win32: Wine's 32-bit part alone, as on a
# 32-bit Windows).
set -euo pipefail
source_dir=$1
build_dir=$2
WINE_PREFIX_DIR=$3
cpu=${4:-x64}
. "$(dirname "$0")/wine_env.sh"

# CPU -> the toolchain file, the compiler and its package, what `file` says
# of the programs.
case $cpu in
  x64) toolchain=mingw-w64-x86_64.cmake compiler=x86_64-w64-mingw32-g++-posix
    package=g++-mingw-w64-x86-64 machine='PE32+ executable (console) x86-64' ;;
  x86) toolchain=mingw-w64-i686.cmake compiler=i686-w64-mingw32-g++-posix
    package=g++-mingw-w64-i686 machine='PE32 executable (console) Intel 80386'
    export WINEARCH=win32 ;;
  *) echo "unknown CPU '$cpu'" >&2; exit 2 ;;
esac
if [ "$cpu" = x86 ] && [ ! -x /usr/lib/wine/wine ]; then
  echo "32-bit Wine is missing: run scripts/install-deps.sh (Debian package wine32:i386)" >&2
  exit 1
fi
if ! command -v file >/dev/null; then
  echo "file is missing: run scripts/install-deps.sh (Debian package file)" >&2
  exit 1
fi
if ! command -v "$compiler" >/dev/null; then
  echo "mingw-w64 is missing: run scripts/install-deps.sh (Debian package $package)" >&2
  exit 1
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$source_dir" -B "$build_dir" \
         -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/$toolchain" \
         -DCMAKE_BUILD_TYPE=Release -DVANTREL_WERROR=ON &&
       cmake --build "$build_dir" -j2; } >"$log" 2>&1; then
  cat "$log"
  echo "The Windows build failed." >&2
  exit 1
fi
for program in convert07/convert07.exe convertb3/convertb3.exe tests/windows/windows_unit_tests.exe \
  tests/windows/file_holder.exe; do
  test -f "$build_dir/$program" || { echo "missing: $build_dir/$program" >&2; exit 1; }
  description=$(file -b "$build_dir/$program")
  [[ $description == "$machine"* ]] ||
    { echo "$program is not a $cpu Windows program: $description" >&2; exit 1; }
done
echo "Built: convert07.exe, convertb3.exe, windows_unit_tests.exe, file_holder.exe in $build_dir"

# The first start of Wine in a new prefix sets it up (some seconds); done
# here once, so that the tests after it start quickly.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init </dev/null >"$log" 2>&1 || { cat "$log"; exit 1; }
  wineserver --wait
fi
test -f "$WINEPREFIX/system.reg" || { echo "the Wine prefix was not made" >&2; exit 1; }
echo "Wine: $(wine --version) in $WINEPREFIX"
