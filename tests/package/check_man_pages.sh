#!/usr/bin/env bash
# Checks the manual pages convert07(1) and convertb3(1):
#  - mandoc -T lint and groff (through man --warnings) find nothing to warn of;
#  - each page has the usual sections and explains every run-time error number;
#  - the messages a page quotes are the ones its program really writes: the
#    question, a run-time error report, the end-of-input message, the lines
#    of a file left as it is, the wrong-release message and the usage error,
#    taken from runs of the built programs;
#  - the footer names the release (VERSION);
#  - the pages of the source tree, read as they are, lint clean too and have
#    a footer without a placeholder.
# MAN_DIR holds the pages as they are installed (the build tree's man/),
# SOURCE_MAN_DIR the project's man/.
# Usage: check_man_pages.sh MAN_DIR CONVERT07 CONVERTB3 SAMPLE_DIR VERSION SOURCE_MAN_DIR
set -uo pipefail

man_dir=$1
convert07=$2
convertb3=$3
sample_dir=$4
version=$5
source_man_dir=$6

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in mandoc man; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool not found; scripts/install-deps.sh installs it" >&2
    exit 1
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-man-XXXXXX")
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT

# The page as plain text on one line, runs of white space squeezed to one
# blank, so a message matches however the page wraps it.
page_text() {
  mandoc -T ascii -O width=1000 "$1" | sed 's/.\x08//g' | tr -s ' \t\n' '   '
}

# The last non-empty line of a file, without carriage returns.
last_line() {
  tr -d '\r' <"$1" | grep -v '^[[:space:]]*$' | tail -n 1
}

expect_quoted() {  # PAGE TEXT WHAT
  local squeezed
  squeezed=$(printf '%s' "$2" | tr -s ' \t' '  ')
  if [[ -z "$squeezed" ]]; then
    fail "$(basename "$1"): the program wrote no $3"
  elif [[ "$(page_text "$1")" != *"$squeezed"* ]]; then
    fail "$(basename "$1") does not quote the program's $3: '$2'"
  fi
}

sections=(NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" DIAGNOSTICS ENVIRONMENT EXAMPLES BUGS
  "SEE ALSO")
error_numbers=(002 003 004 005 100 101 103)

for page in "$man_dir/convert07.1" "$man_dir/convertb3.1"; do
  name=$(basename "$page")
  if [[ ! -f "$page" ]]; then
    fail "$name missing"
    continue
  fi

  lint=$(mandoc -T lint -W warning "$page" 2>&1)
  status=$?
  [[ $status -eq 0 && -z "$lint" ]] || fail "mandoc -T lint on $name (status $status): $lint"

  groff_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z "$groff_warnings" ]] || fail "man --warnings on $name: $groff_warnings"

  for section in "${sections[@]}"; do
    grep -Eq "^\.SH \"?$section\"?\$" "$page" || fail "$name has no $section section"
  done
  diagnostics=$(sed -n '/^\.SH DIAGNOSTICS/,/^\.SH /p' "$page")
  for number in "${error_numbers[@]}"; do
    grep -q "^\.B $number\$" <<<"$diagnostics" || fail "$name does not explain error $number"
  done
  grep -q '^\.B NO_COLOR$' "$page" || fail "$name does not name NO_COLOR"
  footer=$(mandoc -T ascii "$page" | sed 's/.\x08//g' | grep -v '^[[:space:]]*$' | tail -n 1)
  [[ "$footer" == *"Vantrel converters $version"* ]] ||
    fail "$name: the footer does not name release $version: '$footer'"
done

for page in "$source_man_dir/convert07.1" "$source_man_dir/convertb3.1"; do
  lint=$(mandoc -T lint -W warning "$page" 2>&1)
  [[ $? -eq 0 && -z "$lint" ]] || fail "mandoc -T lint on the source's $(basename "$page"): $lint"
  footer=$(mandoc -T ascii "$page" | sed 's/.\x08//g' | grep -v '^[[:space:]]*$' | tail -n 1)
  [[ $footer == "Vantrel converters "* && $footer != *@* ]] ||
    fail "the source's $(basename "$page"): the footer reads '$footer'"
done

# The messages, from the programs themselves. Each run works in a scratch copy
# of a sample game directory.
run_in_copy() {  # SAMPLE KEYS PROGRAM OUT ERR [FILE TO REMOVE]
  local dir
  dir=$(mktemp -d "$scratch/game-XXXXXX")
  cp -a "$sample_dir/$1/." "$dir/"
  [[ $# -ge 6 ]] && rm -f "$dir/$6"
  (cd "$dir" && printf "$2" | "$3" >"$4" 2>"$5")
  echo $?
}

# The question, on an answer of No (convert07) or after Convert and No
# followed by Abort (convertb3).
run_in_copy game07 'n' "$convert07" "$scratch/out" "$scratch/err" >/dev/null
expect_quoted "$man_dir/convert07.1" "$(tr -d '\r' <"$scratch/out" | grep -o 'Go ahead.*)')" \
  "question"
run_in_copy gameb3 'cna' "$convertb3" "$scratch/out" "$scratch/err" >/dev/null
expect_quoted "$man_dir/convertb3.1" \
  "$(tr -d '\r' <"$scratch/out" | grep -o 'Go ahead.*)' | head -n 1)" "question"

# A run-time error report: a record file missing.
status=$(run_in_copy game07 'y' "$convert07" "$scratch/out" "$scratch/err" OBJECTS.DAT)
[[ $status -eq 2 ]] || fail "convert07 without OBJECTS.DAT: exit status $status, expected 2"
expect_quoted "$man_dir/convert07.1" "$(last_line "$scratch/out")" "run-time error report"
status=$(run_in_copy gameb3 'c\n' "$convertb3" "$scratch/out" "$scratch/err" USERS.DAT)
[[ $status -eq 2 ]] || fail "convertb3 without USERS.DAT: exit status $status, expected 2"
expect_quoted "$man_dir/convertb3.1" "$(last_line "$scratch/out")" "run-time error report"

# The end of the key input before the question is answered.
for program in "$convert07" "$convertb3"; do
  name=$(basename "$program")
  sample=game07
  [[ $name == convertb3 ]] && sample=gameb3
  status=$(run_in_copy "$sample" '' "$program" "$scratch/out" "$scratch/err")
  [[ $status -eq 1 ]] || fail "$name on empty input: exit status $status, expected 1"
  expect_quoted "$man_dir/$name.1" "$(last_line "$scratch/err")" "end-of-input message"
done

# A second run on a directory converted without a record of the conversion
# (CONVERT.LOG deleted): the notice before the question and the step of a
# file left as it is.
dir=$(mktemp -d "$scratch/game-XXXXXX")
cp -a "$sample_dir/game07/." "$dir/"
(cd "$dir" && printf y | "$convert07" >/dev/null 2>&1 && rm CONVERT.LOG &&
  printf y | "$convert07" >"$scratch/out" 2>&1 && rm CONVERT.LOG)
expect_quoted "$man_dir/convert07.1" \
  "$(tr -d '\r' <"$scratch/out" | grep -m 1 'is in the 0.08 format already')" "notice of a file left as it is"
expect_quoted "$man_dir/convert07.1" \
  "$(tr -d '\r' <"$scratch/out" | grep -m 1 '^Converting USERFILE')" "step of a file left as it is"
(cd "$dir" && printf 'c\n' | "$convertb3" >"$scratch/out" 2>&1)
expect_quoted "$man_dir/convertb3.1" \
  "$(tr -d '\r' <"$scratch/out" | grep -m 1 '^Converting UserFile')" "step of a file left as it is"

# The wrong program, each way.
status=$(run_in_copy game07 'c' "$convertb3" "$scratch/out" "$scratch/err")
[[ $status -eq 65 ]] || fail "convertb3 on 0.07 files: exit status $status, expected 65"
expect_quoted "$man_dir/convertb3.1" "$(tr -d '\r' <"$scratch/out" | grep -m 1 'holds player')" \
  "wrong-release message"
status=$(run_in_copy gameb3 'y' "$convert07" "$scratch/out" "$scratch/err")
[[ $status -eq 65 ]] || fail "convert07 on beta-3 files: exit status $status, expected 65"
expect_quoted "$man_dir/convert07.1" "$(tr -d '\r' <"$scratch/out" | grep -m 1 'holds player')" \
  "wrong-release message"

# A bad argument.
for program in "$convert07" "$convertb3"; do
  name=$(basename "$program")
  "$program" --frobnicate >/dev/null 2>"$scratch/err"
  status=$?
  [[ $status -eq 64 ]] || fail "$name --frobnicate: exit status $status, expected 64"
  expect_quoted "$man_dir/$name.1" "$(last_line "$scratch/err")" "usage error"
done

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "manual pages: all checks passed"
