#!/usr/bin/env bash
# Both programs of a cross build (build_cross.sh) end to end, each run beside
# this machine's own build on a copy of the same game directory with the
# same keys on a pipe and the same arguments: the exit codes must be the
# expected ones, and standard output, standard error and every file of the
# directory afterwards byte for byte the same. Both runs happen in the same
# directory, one after the other, so that a full path in the output is the
# same too.
#
# The cross build's programs are started through its target_runner (qemu-user
# with the target's libraries), never on their own: binfmt_misc may be
# missing here.
#   run_cross_programs.sh SOURCE_DIR CROSS_BUILD_DIR CONVERT07 CONVERTB3 MAKE_GAME
set -euo pipefail
# shellcheck source=SCRIPTDIR/../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
# One time for every run: the record of the conversion (CONVERT.LOG) then
# holds the same bytes whichever CPU and whichever second wrote it.
export SOURCE_DATE_EPOCH=1765620000
# The runs happen in other directories: every path made absolute.
absolute() { realpath -m "$1"; }
source_dir=$(absolute "$1")
cross_dir=$(absolute "$2")
native_convert07=$(absolute "$3")
native_convertb3=$(absolute "$4")
make_game=$(absolute "$5")

read -r -a runner <"$cross_dir/target_runner" || runner=()
if [ ${#runner[@]} -gt 0 ] && ! command -v "${runner[0]}" >/dev/null; then
  echo "${runner[0]} is missing: run scripts/install-deps.sh (Debian package qemu-user)" >&2
  exit 1
fi
cross_convert07="$cross_dir/convert07/convert07"
cross_convertb3="$cross_dir/convertb3/convertb3"
for program in "$cross_convert07" "$cross_convertb3"; do
  test -x "$program" || { echo "missing: $program (the cross build failed?)" >&2; exit 1; }
done

new_scratch

# run_in DIR KEYS OUT_PREFIX COMMAND...: the run's output in OUT_PREFIX.out,
# .err and .status.
run_in() {
  local dir=$1 keys=$2 out=$3 status=0
  shift 3
  (cd "$dir" && with_keys "$keys" "$@" >"$out.out" 2>"$out.err") || status=$?
  echo "$status" >"$out.status"
}

# run_case NAME PROGRAM KEYS EXPECTED_EXIT [ARGUMENT...]
# Runs the native and the cross PROGRAM (convert07 or convertb3) with the
# ARGUMENTs on copies of $scratch/template, in $scratch/NAME/game each, and
# compares. The template is removed afterwards.
run_case() {
  local name=$1 program=$2 keys=$3 expected=$4
  shift 4
  local case_dir="$scratch/$name" native cross
  case $program in
    convert07) native=$native_convert07 cross=$cross_convert07 ;;
    convertb3) native=$native_convertb3 cross=$cross_convertb3 ;;
  esac
  local failures_before=$failures
  mkdir -p "$case_dir"
  cp -a "$scratch/template" "$case_dir/game"
  run_in "$case_dir/game" "$keys" "$case_dir/native" "$native" "$@"
  mv "$case_dir/game" "$case_dir/native-files"
  cp -a "$scratch/template" "$case_dir/game"
  run_in "$case_dir/game" "$keys" "$case_dir/cross" "${runner[@]}" "$cross" "$@"
  mv "$case_dir/game" "$case_dir/cross-files"

  expect_exit_codes "$name" "$expected" "$case_dir" native cross
  local stream
  for stream in out err; do
    cmp -s "$case_dir/native.$stream" "$case_dir/cross.$stream" ||
      { fail "$name: standard $stream differs"
        show_difference "$case_dir/native.$stream" "$case_dir/cross.$stream"; }
  done
  expect_same_files "$name" "$case_dir/native-files" "$case_dir/cross-files" "$case_dir/files.diff"
  end_case "$name" "$expected" "$failures_before"
}

# The template must change in the run: a case that converts compares files
# that were rewritten, not the untouched copies.
changed_by_native_run() {
  diff -r "$scratch/$1/native-files" "$2" >/dev/null && fail "$1: the run changed nothing"
  return 0
}

# Runs the native PROGRAM on the template with KEYS, which must end with
# EXPECTED_EXIT: the template as that run left it.
native_run_on_template() {
  local program=$1 native
  case $program in
    convert07) native=$native_convert07 ;;
    convertb3) native=$native_convertb3 ;;
  esac
  run_on_template "$program" "$native" "$2" "$3"
}

# --- The samples --------------------------------------------------------------------

sample game07
run_case sample07 convert07 'y' 0
changed_by_native_run sample07 "$source_dir/sample/game07"

sample game07
run_case sample07-no convert07 'n' 0

sample game07
run_case check07 convert07 '' 0 --check

sample gameb3
run_case sampleb3 convertb3 'c\n' 0
changed_by_native_run sampleb3 "$source_dir/sample/gameb3"

sample gameb3
run_case checkb3 convertb3 '' 0 --check

# --- Generated game directories -----------------------------------------------------

# More than 32767 player records, every .MIL file, and names in other cases.
generated 07 "$scratch/template" --users 33000 --npcs 300 --objects 500 --seed 5 --side-files --mil 200
(cd "$scratch/template" && mv USERS.DAT users.dat && mv NPCS.DAT Npcs.Dat && mv NEWS.TXT News.txt)
cp -a "$scratch/template" "$scratch/generated07-before"
run_case generated07-large convert07 'y' 0
changed_by_native_run generated07-large "$scratch/generated07-before"

generated 07 "$scratch/template" --users 0 --npcs 1 --objects 1 --seed 9
run_case generated07-empty-users convert07 'y' 0

generated b3 "$scratch/template" --users 700 --npcs 300 --seed 3 --side-files
cp -a "$scratch/template" "$scratch/generatedb3-before"
run_case generatedb3 convertb3 'C\r\n' 0
changed_by_native_run generatedb3 "$scratch/generatedb3-before"

generated b3 "$scratch/template" --users 2000 --npcs 50 --seed 11
run_case check-generatedb3 convertb3 '' 0 --check

# --- Refusals, half-converted directories, reruns, options ------------------------

sample game07
chmod a-w "$scratch/template/USERS.DAT"
run_case read-only-users07 convert07 'y' 5

sample game07
chmod a-w "$scratch/template/OBJECTS.DAT"
native_run_on_template convert07 'y' 5
run_case check-half-converted07 convert07 '' 67 --check

sample game07
native_run_on_template convert07 'y' 0
run_case rerun07 convert07 'y' 0

sample gameb3
run_case wrong-program07 convert07 'y' 65

mkdir "$scratch/template"
printf 'not a game file\r\n' >"$scratch/template/README.TXT"
run_case not-a-game-directoryb3 convertb3 'c' 66

for program in convert07 convertb3; do
  for options in --help --version; do
    sample game07
    run_case "$program$options" "$program" '' 0 "$options"
  done
  sample game07
  run_case "$program-unknown-option" "$program" '' 64 --bogus
done

report
