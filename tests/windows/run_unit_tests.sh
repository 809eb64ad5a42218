#!/usr/bin/env bash
# Runs windows_unit_tests.exe under Wine: once on pipes (every test but
# those that need a console), then in a pseudo-terminal, where Wine gives
# the program a console, for the tests of the console input API and modes.
#   run_unit_tests.sh BUILD_DIR WINE_PREFIX_DIR
set -euo pipefail
build_dir=$1
WINE_PREFIX_DIR=$2
. "$(dirname "$0")/wine_env.sh"
tests_exe="$build_dir/tests/windows/windows_unit_tests.exe"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

wine "$tests_exe" --gtest_color=no </dev/null

# In a terminal the console's own output is full of screen sequences; the
# verdict is read from the report file, and the output shown only when
# something failed.
status=0
script --quiet --return --command \
  "wine '$tests_exe' --gtest_color=no --gtest_filter='ConsoleInConsole*' --gtest_output=xml:console.xml" \
  /dev/null </dev/null >console.log 2>&1 || status=$?
if [ "$status" -ne 0 ] || ! grep -q '<testsuites tests="3" failures="0"' console.xml ||
   grep -q '<skipped' console.xml; then
  sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\r//g' console.log
  cat console.xml 2>/dev/null || true
  echo "The console tests failed in a terminal (exit code $status)." >&2
  exit 1
fi
echo "In a terminal: the 3 tests of the console input API, modes and characters passed."
