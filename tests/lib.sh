# shellcheck shell=bash
# Helpers of the scripts that run two builds of the programs side by side on
# copies of one game directory (cross/run_cross_programs.sh,
# windows/run_programs.sh). Sourced after the script has set source_dir and
# make_game; new_scratch sets scratch.

checks=0
failures=0

# Sets scratch to a new empty directory, without links in its path (a program
# names its directory as the system resolves it), removed at the exit.
new_scratch() {
  scratch=$(cd "$(mktemp -d)" && pwd -P)
  trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
}

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# with_keys KEYS COMMAND...
# Runs COMMAND with KEYS (printf format) on a pipe as its standard input;
# the status is COMMAND's. A program that ends before it has read them all
# (an option, a refusal) is no failure of the writer.
with_keys() {
  local keys=$1
  shift
  # shellcheck disable=SC2059  # KEYS is the format
  { trap '' PIPE; printf "$keys" 2>/dev/null || true; } | "$@"
}

# The template: a copy of the sample game directory $1, or a game make_game
# generates (generated RELEASE DIR OPTION...).
sample() {
  # shellcheck disable=SC2154  # set by the script
  cp -a "$source_dir/sample/$1" "$scratch/template"
  chmod -R u+w "$scratch/template"
}

generated() {
  # shellcheck disable=SC2154  # set by the script
  "$make_game" "$@" >/dev/null
}

# run_on_template PROGRAM_NAME PROGRAM KEYS EXPECTED_EXIT
# Runs PROGRAM on the template with KEYS, which must end with EXPECTED_EXIT:
# the template as that run (or a stopped run) left it.
run_on_template() {
  local name=$1 program=$2 keys=$3 expected=$4 status=0
  (cd "$scratch/template" && with_keys "$keys" "$program" >/dev/null 2>&1) || status=$?
  if [ "$status" != "$expected" ]; then
    echo "making the template: $name ended with $status, expected $expected" >&2
    exit 1
  fi
}

# expect_exit_codes NAME EXPECTED_EXIT CASE_DIR FIRST SECOND
# Counts case NAME, whose two runs (FIRST and SECOND, e.g. native and cross)
# left their statuses in CASE_DIR/first.status and CASE_DIR/second.status
# (the names in lower case): both must be EXPECTED_EXIT; else a failure,
# shown with the second run's standard error (CASE_DIR/second.err).
expect_exit_codes() {
  local name=$1 expected=$2 dir=$3 first=$4 second=$5 first_status second_status
  checks=$((checks + 1))
  first_status=$(cat "$dir/${first,,}.status")
  second_status=$(cat "$dir/${second,,}.status")
  if [ "$first_status" != "$expected" ] || [ "$second_status" != "$expected" ]; then
    fail "$name: exit codes $first $first_status, $second $second_status, expected $expected"
    sed "s/^/  ${second,,}: /" "$dir/${second,,}.err" || true
  fi
}

# show_difference FIRST_FILE SECOND_FILE: the first lines that differ, with
# control characters shown.
show_difference() {
  diff <(cat -A "$1") <(cat -A "$2") | head -20 || true
}

# expect_same_files NAME FIRST_DIR SECOND_DIR DIFF_FILE
# The two directories hold the same names and bytes; else a failure with the
# start of the differences (all of them in DIFF_FILE).
expect_same_files() {
  local name=$1 first=$2 second=$3 diff_file=$4
  diff -r "$first" "$second" >"$diff_file" 2>&1 ||
    { fail "$name: the files differ"; head -20 "$diff_file" || true; }
}

# end_case NAME EXPECTED_EXIT FAILURES_BEFORE
# "ok" for a case with no failure since FAILURES_BEFORE; the template goes.
end_case() {
  local name=$1 expected=$2 failures_before=$3
  if [ "$failures" -eq "$failures_before" ]; then echo "ok: $name (exit $expected)"; fi
  chmod -R u+w "$scratch/template"
  rm -rf "$scratch/template"
}

# The count of cases and failures; the status is 0 when none failed.
report() {
  echo "$checks cases, $failures failed"
  [ "$failures" -eq 0 ]
}
