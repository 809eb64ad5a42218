#!/usr/bin/env bash
# The folders are layers, lowest first. A source file may include headers of
# its own folder and of the layers below it, never of a layer above it or
# beside it. Every quoted include of every source file is looked up among
# the layers' headers; an include that goes up or sideways fails the check.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"

# Rank of each folder; folders of one rank may not include each other.
layers=(records host engine screens convert07 convertb3)
rank_of() {
  case "$1" in
    records) echo 1 ;;
    host) echo 2 ;;
    engine) echo 3 ;;
    screens) echo 4 ;;
    convert07 | convertb3) echo 5 ;;
  esac
}

# The folder that holds a header name.
declare -A home
for folder in "${layers[@]}"; do
  for header in "$folder"/*.h; do
    [ -e "$header" ] || continue
    name=$(basename "$header")
    if [ -n "${home[$name]:-}" ]; then
      echo "FAIL: $name is in both ${home[$name]}/ and $folder/" >&2
      exit 1
    fi
    home[$name]=$folder
  done
done

failures=0
checked=0
for folder in "${layers[@]}"; do
  for source in "$folder"/*.h "$folder"/*.cpp; do
    [ -e "$source" ] || continue
    while IFS= read -r name; do
      checked=$((checked + 1))
      target=${home[$name]:-}
      if [ -z "$target" ]; then
        echo "FAIL: $source includes \"$name\", which no layer holds" >&2
        failures=$((failures + 1))
        continue
      fi
      [ "$target" = "$folder" ] && continue
      if [ "$(rank_of "$target")" -ge "$(rank_of "$folder")" ]; then
        echo "FAIL: $source ($folder) includes $target/$name: a layer may include only the layers below it" >&2
        failures=$((failures + 1))
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$source")
  done
done
if [ "$checked" -eq 0 ]; then
  echo "FAIL: no include was checked" >&2
  exit 1
fi
if [ "$failures" -ne 0 ]; then exit 1; fi
echo "$checked includes checked: none goes up or sideways"
