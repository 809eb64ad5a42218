#!/usr/bin/env bash
# Builds everything and runs every test: first a normal build, then the same
# suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$jobs"

echo "== Tests (normal build) =="
ctest --test-dir build --output-on-failure -j"$jobs" </dev/null
echo "== Tests (AddressSanitizer + UndefinedBehaviorSanitizer) =="
ctest --test-dir build-sanitize --output-on-failure -j"$jobs" </dev/null
