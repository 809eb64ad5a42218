#!/usr/bin/env bash
# Builds everything and runs every test: first a normal build (build-test/),
# then the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-test-sanitize/). Both are configured here with the tests on and
# warnings as errors, whatever the build directories of docs/building.md
# hold. A pass that ran no test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
configure() {  # BUILD_DIR CMAKE_ARGUMENTS...
  local dir=$1
  shift
  cmake -S . -B "$dir" -DVANTREL_TESTS=ON -DVANTREL_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}
configure build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_SANITIZE=OFF
configure build-test-sanitize -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON

# Runs the suite of one build; fails when a test fails or when none ran.
run_suite() {  # BUILD_DIR TITLE
  local log
  log=$(mktemp)
  echo "== Tests ($2) =="
  local status=0
  ctest --test-dir "$1" --output-on-failure -j"$jobs" </dev/null 2>&1 | tee "$log" || status=$?
  local ran
  ran=$(sed -n 's/.*tests passed, [0-9]* tests* failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  rm -f "$log"
  if [[ $status -ne 0 ]]; then
    return "$status"
  fi
  if [[ -z "$ran" || "$ran" -eq 0 ]]; then
    echo "FAIL: no test ran in $1" >&2
    return 1
  fi
}
run_suite build-test "normal build"
run_suite build-test-sanitize "AddressSanitizer + UndefinedBehaviorSanitizer"
