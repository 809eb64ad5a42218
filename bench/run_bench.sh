#!/usr/bin/env bash
# convert07 against a plain streaming copy of the same player file.
#
# Builds convert07 and make_game (Release) if needed, makes a 0.07 game
# directory with a player file of 1 MiB and one of at least 1 GiB, and runs,
# several times each and in the same run:
#   - `cat USERS.DAT > copy && sync`, the time of one read pass and one
#     durable write pass;
#   - convert07 on the game (all three record files; the NPC and object files
#     are tiny), its wall time and its peak resident memory.
# The big player file is measured twice: once at a size that is a whole
# number of 0.07 records only (the look at its release reads 16 records of
# each layout), and once at a size that is also a whole number of 0.08
# records (a multiple of 319 records), where every record is read in both
# layouts before the conversion reads it a third time.
# Reports the medians: convert07's time divided by the copy's, and the peak
# memory for 1 MiB and 1 GiB. Targets: time ratio at most 1.25, and the peak
# for 1 GiB no more than 1 MiB above that for 1 MiB.
#
# Environment: BUILD_DIR (default build-bench in the repository), BENCH_DIR
# (scratch space, default /tmp/vantrel-bench; needs about 4.5 GiB free),
# RUNS (default 5), BIG_BYTES (default 1073741824); CONVERT07 and MAKE_GAME
# (paths) to measure given programs instead of building them.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
WORK=${BENCH_DIR:-/tmp/vantrel-bench}
RUNS=${RUNS:-5}
BIG_BYTES=${BIG_BYTES:-1073741824}
SMALL_BYTES=1048576

if [ ! -x /usr/bin/time ]; then
  echo "Installing GNU time for the peak-memory figures..."
  apt-get install -y time >/dev/null || { apt-get update >/dev/null && apt-get install -y time >/dev/null; }
fi

if [ -z "${CONVERT07:-}" ] || [ -z "${MAKE_GAME:-}" ]; then
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF >/dev/null
  fi
  cmake --build "$BUILD" -j2 --target convert07 make_game >/dev/null
  CONVERT07=$BUILD/convert07/convert07
  MAKE_GAME=$BUILD/bench/make_game
fi

rm -rf "$WORK"
mkdir -p "$WORK"
trap 'rm -rf "$WORK"' EXIT
printf y >"$WORK/keys"

need_kib=$(((BIG_BYTES / 1024) * 9 / 2))
free_kib=$(df -Pk "$WORK" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt "$need_kib" ]; then
  echo "Not enough room in $WORK: $free_kib KiB free, $need_kib KiB needed." >&2
  exit 1
fi

now() { date +%s.%N; }
div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f\n", a / b }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measure LABEL BYTES [RECORDS]: fills the global results for one size;
# RECORDS, when given, is the exact number of player records instead.
measure() {
  local label=$1 bytes=$2 records=${3:-}
  local game=$WORK/game-$label pristine=$WORK/pristine-$label
  mkdir -p "$game" "$pristine"
  local size_option=(--users-bytes "$bytes")
  [ -n "$records" ] && size_option=(--users "$records")
  "$MAKE_GAME" 07 "$game" "${size_option[@]}" --npcs 10 --objects 10 --seed 7 >/dev/null
  cp "$game"/* "$pristine"/
  local users
  users=$(cd "$game" && ls | grep -i '^users\.dat$')
  local size
  size=$(stat -c %s "$game/$users")
  : >"$WORK/copy-$label" ; : >"$WORK/convert-$label" ; : >"$WORK/ratio-$label" ; : >"$WORK/rss-$label"
  for run in $(seq 1 "$RUNS"); do
    rm -rf "${game:?}"/*  # the kept folder (OLD07) too
    cp "$pristine"/* "$game"/
    sync
    local start end copy_s convert_s rss
    start=$(now)
    cat "$game/$users" >"$WORK/copy" && sync
    end=$(now)
    copy_s=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }')
    rm -f "$WORK/copy"
    sync
    start=$(now)
    (cd "$game" && /usr/bin/time -f '%M' -o "$WORK/time" "$CONVERT07" <"$WORK/keys" >"$WORK/out")
    end=$(now)
    convert_s=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }')
    read -r rss <"$WORK/time"
    if ! grep -q "Conversion Successful!" "$WORK/out"; then
      echo "convert07 did not finish its conversion:" >&2
      cat "$WORK/out" >&2
      exit 1
    fi
    echo "$copy_s" >>"$WORK/copy-$label"
    echo "$convert_s" >>"$WORK/convert-$label"
    div "$convert_s" "$copy_s" >>"$WORK/ratio-$label"
    echo "$rss" >>"$WORK/rss-$label"
    printf '  %s run %d: copy %.3f s, convert07 %.3f s, ratio %.3f, peak RSS %d KiB\n' \
      "$label" "$run" "$copy_s" "$convert_s" "$(div "$convert_s" "$copy_s")" "$rss"
  done
  eval "size_$label=$size"
  eval "copy_$label=$(median <"$WORK/copy-$label")"
  eval "convert_$label=$(median <"$WORK/convert-$label")"
  eval "ratio_$label=$(median <"$WORK/ratio-$label")"
  eval "rss_$label=$(median <"$WORK/rss-$label")"
  rm -rf "$game" "$pristine"
}

echo "convert07 benchmark: $RUNS runs per size, medians below"
measure small "$SMALL_BYTES"
measure big "$BIG_BYTES"
# The largest multiple of 319 records (319 x 1216 = 304 x 1276 bytes) within
# BIG_BYTES: a size that fits the 0.07 and the 0.08 layout.
measure twofit "$BIG_BYTES" $(((BIG_BYTES / (319 * 1216)) * 319))

echo
printf '%-8s %14s %12s %12s %10s %14s\n' "file" "USERS.DAT B" "copy s" "convert07 s" "ratio" "peak RSS KiB"
printf '%-8s %14d %12.3f %12.3f %10.3f %14.0f\n' "1 MiB" "$size_small" "$copy_small" "$convert_small" "$ratio_small" "$rss_small"
printf '%-8s %14d %12.3f %12.3f %10.3f %14.0f\n' "1 GiB" "$size_big" "$copy_big" "$convert_big" "$ratio_big" "$rss_big"
printf '%-8s %14d %12.3f %12.3f %10.3f %14.0f\n' "1 GiB*" "$size_twofit" "$copy_twofit" "$convert_twofit" "$ratio_twofit" "$rss_twofit"
echo "* a size that fits two layouts: every record is read twice before the conversion"
echo
rss_growth=$(awk -v a="$rss_small" -v b="$rss_big" 'BEGIN { printf "%.0f\n", b - a }')
printf 'time ratio for 1 GiB (median of per-run ratios): %.3f  (target <= 1.25)\n' "$ratio_big"
printf 'peak RSS, 1 GiB minus 1 MiB: %d KiB  (target <= 1024)\n' "$rss_growth"
