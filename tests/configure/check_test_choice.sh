#!/usr/bin/env bash
# The plain configure of a machine with only a compiler and CMake
# (`cmake -S . -B build`): with a test library missing, the tests are left
# out with one line that says how to get them, and the programs are still
# built; asked for with -DVANTREL_TESTS=ON, the same configure stops.
# GoogleTest is hidden with CMAKE_DISABLE_FIND_PACKAGE_GTest, libvterm with
# a pkg-config search path that leads nowhere.
#   check_test_choice.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

no_gtest=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
# configure NAME HIDE(gtest|vterm|both|none) CMAKE_ARGUMENTS...: the status
# in $status, the output in $scratch/NAME.log.
configure() {
  local name=$1 hide=$2
  shift 2
  local arguments=("$@") environment=()
  case $hide in gtest | both) arguments+=("${no_gtest[@]}") ;; esac
  case $hide in vterm | both) environment=(PKG_CONFIG_LIBDIR=/nonexistent PKG_CONFIG_PATH=) ;; esac
  status=0
  env "${environment[@]}" cmake -S "$source_dir" -B "$scratch/$name" "${arguments[@]}" \
    >"$scratch/$name.log" 2>&1 || status=$?
}
notice_lines() { grep -c 'Tests left out' "$scratch/$1.log"; }

# Plain configure: the tests left out with one line, the programs there.
for hide in gtest vterm both; do
  name="auto-without-$hide"
  configure "$name" "$hide"
  if [ "$status" -ne 0 ]; then
    fail "$name: the configure failed:"; cat "$scratch/$name.log"; continue
  fi
  [ "$(notice_lines "$name")" -eq 1 ] || fail "$name: not one line saying the tests are left out"
  grep 'Tests left out' "$scratch/$name.log" | grep -q 'install-deps.sh.*-DVANTREL_TESTS=ON' ||
    fail "$name: the line does not say how to get the tests"
  targets=$(cmake --build "$scratch/$name" --target help)
  for target in convert07 convertb3; do
    grep -q "\.\.\. $target\$" <<<"$targets" || fail "$name: no target $target"
  done
  ! grep -qE '\.\.\. (unit_tests|e2e_tests|fault_tests)$' <<<"$targets" ||
    fail "$name: test targets in a build without tests"
done

# The programs of the configure that left the tests out build.
if cmake --build "$scratch/auto-without-both" -j2 --target convert07 convertb3 \
  >"$scratch/build.log" 2>&1; then
  for program in convert07/convert07 convertb3/convertb3; do
    "$scratch/auto-without-both/$program" --version >/dev/null ||
      fail "the $program built without the test libraries does not run"
  done
else
  fail "the programs did not build without the test libraries:"; tail -20 "$scratch/build.log"
fi

# Asked for explicitly, a missing library stops the configure.
for hide in gtest vterm; do
  name="on-without-$hide"
  configure "$name" "$hide" -DVANTREL_TESTS=ON
  [ "$status" -ne 0 ] || fail "$name: -DVANTREL_TESTS=ON configured without $hide"
done

# With both libraries there, the plain configure takes the tests in, silently.
configure auto-with-both none
if [ "$status" -ne 0 ]; then
  fail "auto-with-both: the configure failed:"; cat "$scratch/auto-with-both.log"
else
  [ "$(notice_lines auto-with-both)" -eq 0 ] || fail "auto-with-both: the tests were left out"
  targets=$(cmake --build "$scratch/auto-with-both" --target help)
  grep -q '\.\.\. unit_tests$' <<<"$targets" || fail "auto-with-both: no unit_tests target"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "The tests' choice at configure: all checks passed"
