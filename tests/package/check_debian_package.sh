#!/usr/bin/env bash
# Builds the Debian package from a configured build tree with cpack -G DEB (in
# a scratch directory), then checks it as an operator would meet it:
#  - its control fields: name, version, architecture, maintainer, section,
#    description, and a Depends field that covers, for each shared library the
#    programs load, the package that holds that library, in a version that is
#    installed here;
#  - its contents: the two programs in /usr/bin, executable, their gzipped
#    manual pages in /usr/share/man/man1, the copyright file and the
#    changelog in /usr/share/doc/vantrel-converters, and nothing else;
#  - lintian finds no error in it;
#  - unpacked in a scratch root: the manual pages are the build's, the
#    copyright file is in the machine-readable format, the changelog's entry
#    is this version's, and the programs run: No or Abort leave a sample game
#    untouched, and a full conversion gives the same files as the programs
#    of the build tree.
# MAN_DIR holds the pages as they are installed (the build tree's man/).
# Usage: check_debian_package.sh CPACK BUILD_DIR VERSION MAN_DIR SAMPLE_DIR CONVERT07 CONVERTB3
set -uo pipefail

cpack=$1
build_dir=$2
version=$3
man_dir=$4
sample_dir=$5
built_convert07=$6
built_convertb3=$7

package=vantrel-converters

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in dpkg dpkg-deb dpkg-query readelf gzip lintian dpkg-parsechangelog; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool not found; scripts/install-deps.sh installs it" >&2
    exit 1
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-deb-XXXXXX")
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT

# --- Build ---------------------------------------------------------------------

if ! (cd "$build_dir" && "$cpack" -G DEB --config CPackConfig.cmake -B "$scratch/out") \
  >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  echo "FAIL: cpack -G DEB failed" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)
deb="$scratch/out/${package}_${version}_${arch}.deb"
if [[ ! -f "$deb" ]]; then
  ls -R "$scratch/out" >&2
  echo "FAIL: no ${package}_${version}_${arch}.deb was made" >&2
  exit 1
fi

# --- Control fields ------------------------------------------------------------

field() { dpkg-deb -f "$deb" "$1"; }

expect_field() {  # NAME EXPECTED
  local value
  value=$(field "$1")
  [[ "$value" == "$2" ]] || fail "$1 is '$value', expected '$2'"
}
expect_field Package "$package"
expect_field Version "$version"
expect_field Architecture "$arch"
expect_field Section utils
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] ||
  fail "Maintainer is '$(field Maintainer)', expected 'Name <address>'"
description=$(field Description)
[[ $(wc -l <<<"$description") -ge 2 && "$description" == *convert07* &&
  "$description" == *convertb3* ]] ||
  fail "Description lacks a summary and a long text naming both programs: '$description'"

depends=$(field Depends)
# Each Depends entry as "package version-constraint", one a line.
depends_lines=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ *$//')

# The constraint of a package in Depends, e.g. ">= 2.34"; empty if unnamed.
constraint_of() {
  awk -v name="$1" '$1 == name' <<<"$depends_lines" | head -n 1 |
    sed -n 's/^[^ ]* *(\(.*\))$/\1/p'
}
named_in_depends() { [[ -n "$(awk -v name="$1" '$1 == name' <<<"$depends_lines")" ]]; }

named_in_depends libc6 || fail "Depends does not name libc6: '$depends'"
[[ -n "$(constraint_of libc6)" ]] || fail "Depends names libc6 with no version: '$depends'"

# Every entry must be satisfied by what is installed here.
while read -r name _; do
  [[ -z "$name" ]] && continue
  installed=$(dpkg-query -W -f '${Version}' "$name" 2>/dev/null)
  if [[ -z "$installed" ]]; then
    fail "Depends names $name, which is not installed here"
    continue
  fi
  constraint=$(constraint_of "$name")
  if [[ -n "$constraint" ]]; then
    read -r relation wanted <<<"$constraint"
    case "$relation" in
      ">=") op=ge ;; "<=") op=le ;; "=") op=eq ;; ">>") op=gt ;; "<<") op=lt ;;
      *) fail "Depends: unknown relation in '$name ($constraint)'"; continue ;;
    esac
    dpkg --compare-versions "$installed" "$op" "$wanted" ||
      fail "Depends wants $name ($constraint), installed is $installed"
  fi
done <<<"$depends_lines"

# The package holding each library a program loads, found on this system.
multiarch=$(gcc -print-multiarch 2>/dev/null || dpkg-architecture -qDEB_HOST_MULTIARCH)
for program in "$built_convert07" "$built_convertb3"; do
  while read -r soname; do
    owners=$(dpkg -S "*/$soname" 2>/dev/null | grep -F "/$multiarch/$soname" |
      sed 's/:.*//' | sort -u)
    if [[ -z "$owners" ]]; then
      fail "no installed package holds $soname, which $(basename "$program") loads"
      continue
    fi
    covered=no
    for owner in $owners; do named_in_depends "$owner" && covered=yes; done
    [[ $covered == yes ]] ||
      fail "$(basename "$program") loads $soname from $owners, which Depends does not name: '$depends'"
  done < <(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done

# --- Contents ------------------------------------------------------------------

expected_files=$'./usr/bin/convert07 -rwxr-xr-x root/root
./usr/bin/convertb3 -rwxr-xr-x root/root
./usr/share/doc/vantrel-converters/changelog.gz -rw-r--r-- root/root
./usr/share/doc/vantrel-converters/copyright -rw-r--r-- root/root
./usr/share/man/man1/convert07.1.gz -rw-r--r-- root/root
./usr/share/man/man1/convertb3.1.gz -rw-r--r-- root/root'
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6, $1, $2 }' | sort)
[[ "$files" == "$expected_files" ]] ||
  fail "the package holds other files than expected:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected_files"
others=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v -E '^\./(usr(/|$))?$|^\./usr/')
[[ -z "$others" ]] || fail "entries outside /usr: $others"

# --- lintian ---------------------------------------------------------------------

# Errors fail; warnings and notes are shown. (lintian complains of being run
# as root, which the test suite is.)
lintian_log="$scratch/lintian.log"
lintian --no-tag-display-limit "$deb" >"$lintian_log" 2>&1
lintian_status=$?
lintian_errors=$(grep '^E: ' "$lintian_log")
[[ -z "$lintian_errors" ]] || fail "lintian found errors:"$'\n'"$lintian_errors"
[[ $lintian_status -eq 0 || -n "$lintian_errors" ]] ||
  fail "lintian failed (status $lintian_status): $(cat "$lintian_log")"
grep -E '^[WI]: ' "$lintian_log" >&2

# --- Unpacked in a scratch root ------------------------------------------------

root="$scratch/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"

for page in convert07.1 convertb3.1; do
  installed="$root/usr/share/man/man1/$page.gz"
  if ! gzip -t "$installed" 2>/dev/null; then
    fail "$page.gz is not a valid gzip file"
  elif ! cmp -s <(gzip -dc "$installed") "$man_dir/$page"; then
    fail "$page.gz in the package differs from man/$page"
  fi
done

for program in convert07 convertb3; do
  [[ -x "$root/usr/bin/$program" ]] || fail "/usr/bin/$program is not executable"
done

doc="$root/usr/share/doc/$package"
head -n 1 "$doc/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -q '^Files: \*$' "$doc/copyright" || fail "the copyright file has no 'Files: *' paragraph"
changelog="$scratch/changelog"
gzip -dc "$doc/changelog.gz" >"$changelog" || fail "changelog.gz is not a valid gzip file"
[[ "$(dpkg-parsechangelog -l "$changelog" -S Source)" == "$package" ]] ||
  fail "the changelog is not $package's"
[[ "$(dpkg-parsechangelog -l "$changelog" -S Version)" == "$version" ]] ||
  fail "the changelog's latest entry is not version $version"
[[ "$(dpkg-parsechangelog -l "$changelog" -S Maintainer)" == "$(field Maintainer)" ]] ||
  fail "the changelog's maintainer differs from the package's"

game_copy() {  # SAMPLE
  local dir
  dir=$(mktemp -d "$scratch/game-XXXXXX")
  cp -a "$sample_dir/$1/." "$dir/"
  echo "$dir"
}

# No (convert07) and Abort (convertb3): "Aborted.", status 0, no file touched.
abort_cases=("convert07 game07 n" "convertb3 gameb3 a")
for case in "${abort_cases[@]}"; do
  read -r program sample keys <<<"$case"
  dir=$(game_copy "$sample")
  (cd "$dir" && printf '%s' "$keys" | "$root/usr/bin/$program" >"$scratch/run.out" 2>&1)
  status=$?
  [[ $status -eq 0 ]] || fail "packaged $program, keys '$keys': exit status $status, expected 0"
  tr -d '\r' <"$scratch/run.out" | grep -qx 'Aborted\.' ||
    fail "packaged $program, keys '$keys': no 'Aborted.' line in: $(cat "$scratch/run.out")"
  diff -r "$sample_dir/$sample" "$dir" >/dev/null ||
    fail "packaged $program, keys '$keys': the game directory changed"
done

# A full conversion: the packaged program and the build tree's give the same
# files and the same exit status. One time for both runs: the record of the
# conversion (CONVERT.LOG) then holds the same bytes whichever second each
# run began in.
export SOURCE_DATE_EPOCH=1765620000
convert_cases=("convert07 $built_convert07 game07 y" "convertb3 $built_convertb3 gameb3 c\n")
for case in "${convert_cases[@]}"; do
  read -r program built sample keys <<<"$case"
  packaged_dir=$(game_copy "$sample")
  built_dir=$(game_copy "$sample")
  (cd "$packaged_dir" && printf "$keys" | "$root/usr/bin/$program" >/dev/null 2>&1)
  packaged_status=$?
  (cd "$built_dir" && printf "$keys" | "$built" >/dev/null 2>&1)
  built_status=$?
  [[ $packaged_status -eq 0 && $built_status -eq 0 ]] ||
    fail "$program conversion: exit status $packaged_status packaged, $built_status built"
  diff -r "$built_dir" "$packaged_dir" >/dev/null ||
    fail "$program conversion: the packaged program's files differ from the build tree's"
  diff -r "$sample_dir/$sample" "$packaged_dir" >/dev/null &&
    fail "$program conversion: the packaged program changed nothing"
done

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "Debian package $(basename "$deb"): all checks passed (Depends: $depends)"
