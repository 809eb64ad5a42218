#!/usr/bin/env bash
# Holds the front page to its promise: every command in README.md's shell
# code blocks (```sh) is one the project really has, with arguments it really
# takes.
#  - convert07 and convertb3: run for real on a scratch copy of a sample game,
#    with the line's options (a game directory named is the copy), as --check
#    unless the line asks for --help or --version: the program must take them
#    (exit 0); for --undo the copy is converted first;
#  - scripts/NAME: the script exists and is executable, and each argument
#    given is one its usage line names;
#  - any other command is one of the system's tools an operator has, and each
#    long option given is one that tool's --help names;
#  - a download's name carries the project's version (VERSION);
#  - sudo is written bare, with the words that tell root to leave it out;
#  - the way back through the backup works: the backup line, a conversion,
#    then the block that puts the backup back, run for real with /bbs/vantrel
#    standing for a scratch copy of a sample game, leave the sample's files
#    byte for byte;
#  - every link between README.md and the guides in docs/ leads to a file
#    that is there, and to a heading of it when it names one.
# Usage: check_readme_commands.sh SOURCE_DIR CONVERT07 CONVERTB3 SAMPLE_DIR VERSION
set -uo pipefail

source_dir=$1
convert07=$2
convertb3=$3
sample_dir=$4
version=$5
readme="$source_dir/README.md"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-readme-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The tools an operator or a builder has on Debian, beside the project's own.
system_tools=" apt apt-get cd cp echo man rm sha256sum tar "

# The lines of the fenced shell code blocks, each as
# "LINE-NUMBER<TAB>BLOCK-NUMBER<TAB>TEXT".
code_lines() {
  awk '/^```/ { if (inside) inside = 0; else if ($0 ~ /^```sh$/) { inside = 1; block++ }; next }
       inside { print NR "\t" block "\t" $0 }' "$1"
}

check_program() {  # LINE WORDS...
  local line=$1 name
  shift
  name=$(basename "$1")
  shift
  local program sample
  case $name in
    convert07) program=$convert07 sample=game07 ;;
    convertb3) program=$convertb3 sample=gameb3 ;;
  esac
  local game="$scratch/game-$line"
  rm -rf "$game" && cp -a "$sample_dir/$sample" "$game"
  # An undo needs a conversion to undo: the copy is converted first.
  if [[ " $* " == *" --undo "* ]]; then
    local keys=y
    [[ $name == convertb3 ]] && keys=cy
    (cd "$game" && printf '%s' "$keys" | "$program" >/dev/null 2>&1) ||
      fail "README.md line $line: $name could not convert the sample before the undo"
  fi
  local args=() wants_check=1 after_from=0 word
  for word in "$@"; do
    if [[ $after_from -eq 1 ]]; then
      args+=("$word")
      after_from=0
    elif [[ $word == --from ]]; then
      args+=("$word")
      after_from=1
    elif [[ $word == -* ]]; then
      args+=("$word")
      [[ $word == --help || $word == --version || $word == --check ]] && wants_check=0
    else
      args+=("$game")  # the game directory the line names
    fi
  done
  [[ $wants_check -eq 1 ]] && args=(--check "${args[@]}")
  local out status
  out=$(cd "$game" && "$program" "${args[@]}" </dev/null 2>&1)
  status=$?
  [[ $status -eq 0 ]] ||
    fail "README.md line $line: $name ${*} is not taken (as $name ${args[*]}: exit $status): $out"
}

check_script() {  # LINE SCRIPT ARGUMENTS...
  local line=$1 script=$2
  shift 2
  if [[ ! -x "$source_dir/$script" ]]; then
    fail "README.md line $line: $script is not an executable script of the project"
    return
  fi
  local usage
  usage=$(grep -o 'usage: [^"]*' "$source_dir/$script" | head -n 1)
  local word
  for word in "$@"; do
    [[ $usage == *"$word"* ]] ||
      fail "README.md line $line: $script does not take '$word' (its usage: ${usage:-none})"
  done
}

check_tool() {  # LINE TOOL ARGUMENTS...
  local line=$1 tool=$2
  shift 2
  if [[ $system_tools != *" $tool "* ]]; then
    fail "README.md line $line: '$tool' is neither the project's nor a known tool"
    return
  fi
  local word help
  for word in "$@"; do
    [[ $word == --[a-z]* ]] || continue
    help=$("$tool" --help 2>&1) || true
    [[ $help == *"${word%%=*}"* ]] || fail "README.md line $line: $tool has no option $word"
  done
}

check_command() {  # LINE COMMAND-TEXT
  local line=$1 text=$2
  # The command is what follows sudo; root leaves sudo out, as the page says.
  if [[ $text =~ ^\ *sudo\ (.*)$ ]]; then
    text=${BASH_REMATCH[1]}
    grep -q 'as root, leave out `sudo`' "$readme" ||
      fail "README.md line $line: sudo without the words that tell root to leave it out"
  fi
  local words
  set -f
  # shellcheck disable=SC2086
  eval "words=($text)" 2>/dev/null || { fail "README.md line $line: cannot read '$text'"; set +f; return; }
  set +f
  [[ ${#words[@]} -gt 0 ]] || return
  local word
  for word in "${words[@]}"; do
    if [[ $word =~ vantrel-converters[-_]([0-9][0-9.]*[0-9])[-_] && ${BASH_REMATCH[1]} != "$version" ]]; then
      fail "README.md line $line: $word names version ${BASH_REMATCH[1]}, not $version"
    fi
  done
  case ${words[0]} in
    convert07 | convertb3 | */convert07 | */convertb3) check_program "$line" "${words[@]}" ;;
    scripts/*) check_script "$line" "${words[@]}" ;;
    *) check_tool "$line" "${words[@]}" ;;
  esac
}

count=0
while IFS=$'\t' read -r line _ text; do
  text=${text%%#*}  # a comment
  [[ -z "${text// /}" ]] && continue
  # One command at a time: the parts of a list or a pipeline.
  while IFS= read -r part; do
    [[ -z "${part// /}" ]] && continue
    check_command "$line" "$part"
    count=$((count + 1))
  done < <(sed -e 's/&&/\n/g' -e 's/||/\n/g' -e 's/;/\n/g' -e 's/|/\n/g' <<<"$text")
done < <(code_lines "$readme")
[[ $count -gt 0 ]] || fail "README.md holds no command in a code block"

# The way back through the backup, run for real on a copy of the sample:
# README's backup line, a conversion, then the block that holds the
# restore's rm -rf, with /bbs/vantrel standing for the copy.
check_restore() {
  local backup restore_block restore
  backup=$(code_lines "$readme" | cut -f3 | grep -m 1 '^cp -a /bbs/vantrel ')
  restore_block=$(code_lines "$readme" | awk -F'\t' '$3 ~ /^rm -rf \/bbs\/vantrel/ { print $2; exit }')
  restore=$(code_lines "$readme" | awk -F'\t' -v block="$restore_block" '$2 == block { print $3 }')
  if [[ -z $backup || -z $restore ]]; then
    fail "README.md holds no backup line (cp -a /bbs/vantrel ...) or no restore block (rm -rf /bbs/vantrel ...)"
    return
  fi
  local root="$scratch/restore" game="$scratch/restore/bbs/vantrel"
  mkdir -p "$root/bbs" && cp -a "$sample_dir/game07" "$game"
  (bash -ec "${backup//\/bbs\//$root/bbs/}") || fail "README.md's backup line failed: $backup"
  (cd "$game" && printf y | "$convert07" >/dev/null 2>&1) ||
    fail "convert07 could not convert the copy before the restore"
  diff -r "$sample_dir/game07" "$game" >/dev/null &&
    fail "the conversion changed nothing: the restore proves nothing"
  (cd "$scratch" && bash -ec "${restore//\/bbs\//$root/bbs/}") ||
    fail "README.md's restore lines failed: $restore"
  diff -r "$sample_dir/game07" "$game" >&2 ||
    fail "README.md's restore lines do not give back the game directory as it was"
}
check_restore

# The links between the front page and the guides.
anchor_of() {  # HEADING TEXT -> the anchor a Markdown renderer gives it
  tr '[:upper:]' '[:lower:]' <<<"$1" | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}
anchors_of() {  # FILE
  awk '/^```/ { inside = !inside } !inside && /^#+ / { sub(/^#+ /, ""); print }' "$1" |
    while IFS= read -r heading; do anchor_of "$heading"; done
}
for page in "$readme" "$source_dir"/docs/*.md; do
  while IFS= read -r target; do
    [[ $target == http* ]] && continue
    file=${target%%#*}
    anchor=
    [[ $target == *#* ]] && anchor=${target#*#}
    path=$page
    [[ -n "$file" ]] && path="$(dirname "$page")/$file"
    if [[ ! -f "$path" ]]; then
      fail "$(basename "$page"): the link $target leads to no file"
    elif [[ -n "$anchor" ]] && ! grep -qx -- "$anchor" <<<"$(anchors_of "$path")"; then
      fail "$(basename "$page"): the link $target leads to no heading of $(basename "$path")"
    fi
  done < <(grep -o '](\([^)]*\))' "$page" | sed 's/^](\(.*\))$/\1/')
done

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "README.md: $count commands, all the project's; every link leads somewhere"
