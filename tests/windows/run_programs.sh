#!/usr/bin/env bash
# Both Windows programs end to end under Wine, each run beside the Linux
# build on a copy of the same game directory with the same keys on a pipe:
# the exit codes must be the expected ones, and standard output, standard
# error and every file of the directory afterwards byte for byte the same.
#   run_programs.sh SOURCE_DIR BUILD_DIR WINE_PREFIX_DIR LINUX_CONVERT07 LINUX_CONVERTB3 MAKE_GAME
set -euo pipefail
source_dir=$1
build_dir=$2
WINE_PREFIX_DIR=$3
linux_convert07=$4
linux_convertb3=$5
make_game=$6
. "$(dirname "$0")/wine_env.sh"
windows_convert07="$build_dir/convert07/convert07.exe"
windows_convertb3="$build_dir/convertb3/convertb3.exe"

scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
checks=0
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# run_case NAME PROGRAM KEYS EXPECTED_EXIT
# Runs the Linux and the Windows PROGRAM (convert07 or convertb3) on copies
# of $scratch/template with KEYS (printf format) on standard input, and
# compares. The template is removed afterwards.
run_case() {
  local name=$1 program=$2 keys=$3 expected=$4
  local dir="$scratch/$name" linux_program windows_program host
  case $program in
    convert07) linux_program=$linux_convert07 windows_program=$windows_convert07 ;;
    convertb3) linux_program=$linux_convertb3 windows_program=$windows_convertb3 ;;
  esac
  local failures_before=$failures
  mkdir -p "$dir"
  for host in linux windows; do cp -a "$scratch/template" "$dir/$host"; done
  local status
  status=0
  (cd "$dir/linux" && printf "$keys" | "$linux_program" >../linux.out 2>../linux.err) || status=$?
  echo "$status" >"$dir/linux.status"
  status=0
  (cd "$dir/windows" && printf "$keys" | wine "$windows_program" >../windows.out 2>../windows.err) ||
    status=$?
  echo "$status" >"$dir/windows.status"

  checks=$((checks + 1))
  local linux_status windows_status
  linux_status=$(cat "$dir/linux.status")
  windows_status=$(cat "$dir/windows.status")
  if [ "$linux_status" != "$expected" ] || [ "$windows_status" != "$expected" ]; then
    fail "$name: exit codes Linux $linux_status, Windows $windows_status, expected $expected"
    sed 's/^/  windows: /' "$dir/windows.err" || true
  fi
  cmp -s "$dir/linux.out" "$dir/windows.out" ||
    { fail "$name: the screen output differs"; diff <(cat -A "$dir/linux.out") <(cat -A "$dir/windows.out") | head -20 || true; }
  cmp -s "$dir/linux.err" "$dir/windows.err" ||
    { fail "$name: standard error differs"; diff "$dir/linux.err" "$dir/windows.err" | head -20 || true; }
  diff -r "$dir/linux" "$dir/windows" >"$dir/files.diff" 2>&1 ||
    { fail "$name: the files differ"; head -20 "$dir/files.diff" || true; }
  if [ "$failures" -eq "$failures_before" ]; then echo "ok: $name (exit $expected)"; fi
  chmod -R u+w "$scratch/template"
  rm -rf "$scratch/template"
}

# The directory left by the last Linux run of a case, as it was or as given.
same_as_template() {
  local name=$1 reference=$2
  diff -r "$reference" "$scratch/$name/linux" >/dev/null ||
    fail "$name: the run changed files it must not touch"
}

sample() {
  cp -a "$source_dir/sample/$1" "$scratch/template"
  chmod -R u+w "$scratch/template"
}

generated() {
  "$make_game" "$@" >/dev/null
}

# --- convert07 ---------------------------------------------------------------------

sample game07
run_case sample07 convert07 'y' 0

sample game07
run_case sample07-dos-line-end convert07 'Y\r\n' 0

sample game07
cp -a "$scratch/template" "$scratch/untouched07"
run_case sample07-no convert07 'xn' 0
same_as_template sample07-no "$scratch/untouched07"

sample game07
run_case sample07-no-input convert07 '' 1
same_as_template sample07-no-input "$scratch/untouched07"

# More than 32767 player records, every .MIL file, and names in other cases.
generated 07 "$scratch/template" --users 33000 --npcs 300 --objects 500 --seed 5 --side-files --mil 200
(cd "$scratch/template" && mv USERS.DAT users.dat && mv NPCS.DAT Npcs.Dat && mv NEWS.TXT News.txt &&
  mv PLAYER7.MIL player7.mil)
run_case generated07-large convert07 'y' 0

generated 07 "$scratch/template" --users 0 --npcs 1 --objects 1 --seed 9
run_case generated07-empty-users convert07 'y' 0

sample game07
rm "$scratch/template/USERS.DAT"
run_case missing-users07 convert07 'y' 2

sample game07
chmod a-w "$scratch/template/USERS.DAT"
run_case read-only-users07 convert07 'y' 5

sample game07
chmod a-w "$scratch/template/PLAYER3.MIL"
run_case read-only-mil07 convert07 'y' 5

sample game07
printf 'kept\r\n' >"$scratch/template/comments.dat"
run_case existing-comments07 convert07 'y' 5

# --- convertb3 ---------------------------------------------------------------------

sample gameb3
run_case sampleb3 convertb3 'c\n' 0

sample gameb3
cp -a "$scratch/template" "$scratch/untouchedb3"
# The notes and a key, the menu again, No at the question, then Abort.
run_case sampleb3-menu convertb3 'l\r?cnA' 0
same_as_template sampleb3-menu "$scratch/untouchedb3"

generated b3 "$scratch/template" --users 700 --npcs 300 --seed 3 --side-files
run_case generatedb3 convertb3 'C\r\n' 0

sample gameb3
rm "$scratch/template/USERS.DAT"
run_case missing-usersb3 convertb3 'c\r' 2

sample gameb3
printf 'kept\n' >"$scratch/template/COMMENTS.DAT"
run_case existing-commentsb3 convertb3 'cy' 5

echo "$checks cases, $failures failed"
[ "$failures" -eq 0 ]
