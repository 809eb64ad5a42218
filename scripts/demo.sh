#!/usr/bin/env bash
# Builds the programs and runs one on a scratch copy of a bundled sample game
# directory (the sample itself stays as it is):
#   scripts/demo.sh        convert07 on sample/game07 (a 0.07 installation)
#   scripts/demo.sh b3     convertb3 on sample/gameb3 (a 0.08 beta 3 installation)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

release=${1:-07}
case "$release" in
  07) program=convert07 sample=game07 ;;
  b3) program=convertb3 sample=gameb3 ;;
  *) echo "usage: $0 [07|b3]" >&2; exit 2 ;;
esac

scripts/install-deps.sh build
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF >/dev/null
cmake --build build-demo -j"$(nproc)" --target "$program"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-$sample-XXXXXX")
cp -a "sample/$sample/." "$scratch/"
rm -f "$scratch/README.md"
echo "Game directory: $scratch"
cd "$scratch"
status=0
"$root/build-demo/$program/$program" || status=$?
echo "Exit code: $status. The files are now:"
ls -l "$scratch"
# The program clears the screen at its start, which wipes the first mention.
echo "Game directory: $scratch (remove it with: rm -r $scratch)"
echo "The program itself: $root/build-demo/$program/$program"
exit "$status"
