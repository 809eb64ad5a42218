#!/usr/bin/env bash
# Both Windows programs end to end under Wine, each run beside the Linux
# build on a copy of the same game directory with the same keys on a pipe
# and the same arguments: the exit codes must be the expected ones, and
# standard output, standard error and every file of the directory afterwards
# byte for byte the same. The things allowed to differ are the host's form
# of a full path (Z:\tmp\...\windows against /tmp/.../linux) and of a path
# in the kept folder (OLD07\NEWER against OLD07/NEWER), the options as the
# help and the usage line name them (/check against --check), the line of
# --help that says where the manual is (README.txt on Windows), which the
# Windows output gets mapped to the Linux one before the comparison
# (same_output below), and the line ends of the command line's own texts
# (--help, --version, a usage error, a game directory that cannot be
# entered): CR LF on Windows, as a run's lines end, a line feed on Linux
# (checked, then compared without the CRs: command_line_text below).
#   run_programs.sh SOURCE_DIR BUILD_DIR WINE_PREFIX_DIR LINUX_CONVERT07 LINUX_CONVERTB3 MAKE_GAME
set -euo pipefail
# shellcheck source=SCRIPTDIR/../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
source_dir=$1
build_dir=$2
WINE_PREFIX_DIR=$3
linux_convert07=$4
linux_convertb3=$5
make_game=$6
. "$(dirname "$0")/wine_env.sh"
# One time for every run: the record of the conversion (CONVERT.LOG) then
# holds the same bytes whichever host and whichever second wrote it.
export SOURCE_DATE_EPOCH=1765620000
windows_convert07="$build_dir/convert07/convert07.exe"
windows_convertb3="$build_dir/convertb3/convertb3.exe"

new_scratch
# The scratch directory as the Windows programs see it (Z:\tmp\...).
wine_scratch=$(winepath -w "$scratch")
[ -n "$wine_scratch" ] || { echo "winepath gave no Windows path for $scratch" >&2; exit 1; }

# The arguments for one host: @FULL@PATH stands for the full path of PATH
# inside that host's copy of the case's directory, in the host's own form.
host_arguments() {
  local host=$1 name=$2 argument
  shift 2
  host_args=()
  for argument in "$@"; do
    case $argument in
      @FULL@*)
        argument=${argument#@FULL@}
        if [ "$host" = linux ]; then
          argument="$scratch/$name/linux/$argument"
        else
          argument="$wine_scratch\\$name\\windows\\${argument//\//\\}"
        fi
        ;;
    esac
    host_args+=("$argument")
  done
}

# same_output LINUX_FILE WINDOWS_FILE NAME
# Whether the output of the two runs of case NAME is the same, once the
# full path of the Windows copy (and any path below it) is written as the
# Linux copy's: the directory a program works in is shown as the system
# spells it, with a drive letter and backslashes on Windows; so is a path in
# the kept folder. The options of the help and the usage line, written with
# a slash on Windows, and the manual's line of --help become the Linux ones.
same_output() {
  local linux_file=$1 windows_file=$2 name=$3
  if [ "$command_line_text" = 1 ] && grep -qv $'\r$' "$windows_file"; then
    echo "  $(basename "$windows_file"): a line does not end with CR LF"
    return 1
  fi
  CRLF_TO_LF=$command_line_text perl -pe 'BEGIN { ($windows, $linux) = splice(@ARGV, 0, 2) }
            s{\r\n$}{\n} if $ENV{CRLF_TO_LF};
            s{\Q$windows\E((?:\\[^\\\s]+)*)}{my $below = $1; $below =~ tr|\\|/|; $linux . $below}ge;
            s{\b(OLD(?:07|B3)(?:_\d+)?)((?:\\[^\\\s]+)+)}{my ($folder, $below) = ($1, $2); $below =~ tr|\\|/|; $folder . $below}ge;
            s{^  /(\w+(?: RELEASE|, /\?)?) }{  --$1};
            s{\(with /check:}{(with --check:};
            s{\[/(check|undo)\]}{[--$1]}g;
            s{\[/from RELEASE\]}{[--from RELEASE]};
            s{\| /(help|version)}{| --$1}g;
            s{^Manual: README\.txt in the \.zip that (\w+)\.exe came in$}{Manual page: man $1}' \
    "$wine_scratch\\$name\\windows" "$scratch/$name/linux" "$windows_file" >"$windows_file.mapped"
  cmp -s "$linux_file" "$windows_file.mapped"
}
# 1 while the cases run are of the command line's own texts.
command_line_text=0

# Sets linux_program and windows_program for convert07 or convertb3.
programs_of() {
  case $1 in
    convert07) linux_program=$linux_convert07 windows_program=$windows_convert07 ;;
    convertb3) linux_program=$linux_convertb3 windows_program=$windows_convertb3 ;;
  esac
}

# run_case NAME PROGRAM KEYS EXPECTED_EXIT [ARGUMENT...]
# Runs the Linux and the Windows PROGRAM (convert07 or convertb3) with the
# ARGUMENTs on copies of $scratch/template with KEYS (printf format) on
# standard input, and compares. The template is removed afterwards. When
# windows_command_line is set, the Windows program gets it instead of the
# ARGUMENTs, as typed at cmd's prompt (@DIR@: the full path of the Windows
# copy).
windows_command_line=
run_case() {
  local name=$1 program=$2 keys=$3 expected=$4
  shift 4
  local dir="$scratch/$name" host
  programs_of "$program"
  local failures_before=$failures
  mkdir -p "$dir"
  for host in linux windows; do cp -a "$scratch/template" "$dir/$host"; done
  local status
  status=0
  host_arguments linux "$name" "$@"
  (cd "$dir/linux" && with_keys "$keys" "$linux_program" "${host_args[@]}" >../linux.out 2>../linux.err) ||
    status=$?
  echo "$status" >"$dir/linux.status"
  status=0
  host_arguments windows "$name" "$@"
  if [ -n "$windows_command_line" ]; then
    # The command line exactly as typed at a prompt, through a batch file
    # that cmd runs (the program's arguments are Windows' to split).
    printf '@"%s" %s\r\n' "$(winepath -w "$windows_program")" \
      "${windows_command_line//@DIR@/$wine_scratch\\$name\\windows}" >"$dir/typed.bat"
    (cd "$dir/windows" &&
      with_keys "$keys" wine cmd /c "$(winepath -w "$dir/typed.bat")" >../windows.out \
        2>../windows.err) || status=$?
  else
    (cd "$dir/windows" &&
      with_keys "$keys" wine "$windows_program" "${host_args[@]}" >../windows.out \
        2>../windows.err) || status=$?
  fi
  echo "$status" >"$dir/windows.status"

  expect_exit_codes "$name" "$expected" "$dir" Linux Windows
  same_output "$dir/linux.out" "$dir/windows.out" "$name" ||
    { fail "$name: the screen output differs"; show_difference "$dir/linux.out" "$dir/windows.out.mapped"; }
  same_output "$dir/linux.err" "$dir/windows.err" "$name" ||
    { fail "$name: standard error differs"; show_difference "$dir/linux.err" "$dir/windows.err.mapped"; }
  expect_same_files "$name" "$dir/linux" "$dir/windows" "$dir/files.diff"
  end_case "$name" "$expected" "$failures_before"
}

# The directory left by the last Linux run of a case, as it was or as given.
same_as_template() {
  local name=$1 reference=$2
  diff -r "$reference" "$scratch/$name/linux" >/dev/null ||
    fail "$name: the run changed files it must not touch"
}

# Whether FILE holds LINES lines: a number, or + for at least one.
has_lines() {
  local lines
  lines=$(wc -l <"$1")
  if [ "$2" = + ]; then [ "$lines" -gt 0 ]; else [ "$lines" -eq "$2" ]; fi
}

# The standard output and standard error of the Linux run of case NAME
# (the Windows run's are the same): STDOUT_LINES and STDERR_LINES lines.
output_lines() {
  local name=$1 stdout_lines=$2 stderr_lines=$3
  if ! has_lines "$scratch/$name/linux.out" "$stdout_lines" ||
    ! has_lines "$scratch/$name/linux.err" "$stderr_lines"; then
    fail "$name: expected $stdout_lines lines on standard output and $stderr_lines on standard error"
  fi
}

# A template that holds the sample game directory $1 as its subdirectory
# Game, and a file of its own.
sample_below() {
  mkdir "$scratch/template"
  cp -a "$source_dir/sample/$1" "$scratch/template/Game"
  chmod -R u+w "$scratch/template"
  printf 'not a game file\r\n' >"$scratch/template/README.TXT"
}

# A directory that holds none of the record files.
not_a_game_directory() {
  mkdir "$scratch/template"
  printf 'not a game file\r\n' >"$scratch/template/README.TXT"
  printf 'kept\r\n' >"$scratch/template/NEWS.TXT"
}

# Runs the Linux PROGRAM on the template with KEYS, which must end with
# EXPECTED_EXIT: the template as a run (or a stopped run) left it.
linux_run_on_template() {
  programs_of "$1"
  run_on_template "$1" "$linux_program" "$2" "$3"
}

# Keeps a copy of the template under NAME, for same_as_template.
keep_template() {
  rm -rf "${scratch:?}/$1"
  cp -a "$scratch/template" "$scratch/$1"
}

# Keeps a copy of the template under NAME as the Linux PROGRAM leaves it
# when started with KEYS in the template's subdirectory Game.
keep_template_run_in_game() {
  local name=$1 program=$2 keys=$3
  keep_template "$name"
  programs_of "$program"
  (cd "$scratch/$name/Game" && with_keys "$keys" "$linux_program" >/dev/null 2>&1) ||
    { echo "making $name: $program failed" >&2; exit 1; }
}

# --- convert07 ---------------------------------------------------------------------

sample game07
run_case sample07 convert07 'y' 0

sample game07
run_case sample07-dos-line-end convert07 'Y\r\n' 0

sample game07
cp -a "$scratch/template" "$scratch/untouched07"
run_case sample07-no convert07 'xn' 0
same_as_template sample07-no "$scratch/untouched07"

sample game07
run_case sample07-no-input convert07 '' 1
same_as_template sample07-no-input "$scratch/untouched07"

# More than 32767 player records, every .MIL file, and names in other cases.
generated 07 "$scratch/template" --users 33000 --npcs 300 --objects 500 --seed 5 --side-files --mil 200
(cd "$scratch/template" && mv USERS.DAT users.dat && mv NPCS.DAT Npcs.Dat && mv NEWS.TXT News.txt &&
  mv PLAYER7.MIL player7.mil)
run_case generated07-large convert07 'y' 0

generated 07 "$scratch/template" --users 0 --npcs 1 --objects 1 --seed 9
run_case generated07-empty-users convert07 'y' 0

sample game07
rm "$scratch/template/USERS.DAT"
run_case missing-users07 convert07 'y' 2

sample game07
chmod a-w "$scratch/template/USERS.DAT"
run_case read-only-users07 convert07 'y' 5

sample game07
chmod a-w "$scratch/template/PLAYER3.MIL"
run_case read-only-mil07 convert07 'y' 5

sample game07
printf 'kept\r\n' >"$scratch/template/comments.dat"
run_case existing-comments07 convert07 'y' 5

# --- convertb3 ---------------------------------------------------------------------

sample gameb3
run_case sampleb3 convertb3 'c\n' 0

sample gameb3
cp -a "$scratch/template" "$scratch/untouchedb3"
# The notes and a key, the menu again, No at the question, then Abort.
run_case sampleb3-menu convertb3 'l\r?cnA' 0
same_as_template sampleb3-menu "$scratch/untouchedb3"

generated b3 "$scratch/template" --users 700 --npcs 300 --seed 3 --side-files
run_case generatedb3 convertb3 'C\r\n' 0

sample gameb3
rm "$scratch/template/USERS.DAT"
run_case missing-usersb3 convertb3 'c\r' 2

sample gameb3
printf 'kept\n' >"$scratch/template/COMMENTS.DAT"
run_case existing-commentsb3 convertb3 'cy' 5

# --- Both programs: reruns, the wrong program, other directories, options ------------

# A second run on the directory a run converted: every 0.08 file left as it
# is, the side files already renamed; exit 0 and not a byte changed.
sample game07
linux_run_on_template convert07 'y' 0
keep_template converted07
run_case rerun07 convert07 'y' 0
same_as_template rerun07 "$scratch/converted07"

sample gameb3
linux_run_on_template convertb3 'c\n' 0
keep_template convertedb3
run_case rerunb3 convertb3 'c\n' 0
same_as_template rerunb3 "$scratch/convertedb3"

# The wrong program each way: told which program converts the files, nothing
# asked and nothing touched.
sample gameb3
keep_template untouched-wrong07
run_case wrong-program07 convert07 'y' 65
same_as_template wrong-program07 "$scratch/untouched-wrong07"

sample game07
keep_template untouched-wrongb3
run_case wrong-programb3 convertb3 'c' 65
same_as_template wrong-programb3 "$scratch/untouched-wrongb3"

# None of the record files: not a game directory (the report names it with
# its full path); nothing asked, nothing created.
for program in convert07 convertb3; do
  not_a_game_directory
  keep_template untouched-not-game
  run_case "not-a-game-directory-$program" "$program" 'yc' 66
  same_as_template "not-a-game-directory-$program" "$scratch/untouched-not-game"
done

# --check on a fresh installation and on one a run left half converted (it
# stopped at a read-only file): the same report, which names the directory
# in full, and exit 0 or 67; nothing touched.
sample game07
keep_template untouched-check07
run_case check07 convert07 '' 0 --check
same_as_template check07 "$scratch/untouched-check07"

sample game07
chmod a-w "$scratch/template/OBJECTS.DAT"
linux_run_on_template convert07 'y' 5
keep_template untouched-check-half07
run_case check-half-converted07 convert07 '' 67 --check
same_as_template check-half-converted07 "$scratch/untouched-check-half07"

# A record file that cannot be opened for reading (a folder of its name).
sample game07
rm "$scratch/template/NPCS.DAT"
mkdir "$scratch/template/Npcs.dat"
keep_template untouched-check-unreadable07
run_case check-unreadable07 convert07 '' 67 --check
same_as_template check-unreadable07 "$scratch/untouched-check-unreadable07"

sample gameb3
keep_template untouched-checkb3
run_case checkb3 convertb3 '' 0 --check
same_as_template checkb3 "$scratch/untouched-checkb3"

sample gameb3
chmod a-w "$scratch/template/NPCS.DAT"
linux_run_on_template convertb3 'c\n' 5
keep_template untouched-check-halfb3
run_case check-half-convertedb3 convertb3 '' 67 --check
same_as_template check-half-convertedb3 "$scratch/untouched-check-halfb3"

# Options that touch nothing: help and version on standard output, a bad
# argument as one line on standard error.
#   name  exit  lines-on-standard-output (+: some)  lines-on-standard-error  arguments
option_cases=(
  "help 0 + 0 --help"
  "slash-question 0 + 0 /?"
  "version 0 1 0 --version"
  "unknown-option 64 0 1 --bogus"
  "help-and-more 64 0 1 --help --check"
  "check-twice 64 0 1 --check --check"
  "two-directories 64 0 1 Game Game"
  "empty-directory-name 64 0 1 ''"
)
command_line_text=1
for program in convert07 convertb3; do
  for row in "${option_cases[@]}"; do
    read -r option expected stdout_lines stderr_lines arguments <<<"$row"
    eval "set -- $arguments"
    sample_below "game${program#convert}"
    keep_template untouched-options
    run_case "$option-$program" "$program" 'yc' "$expected" "$@"
    same_as_template "$option-$program" "$scratch/untouched-options"
    output_lines "$option-$program" "$stdout_lines" "$stderr_lines"
  done
  for option in help slash-question; do
    grep -qx $'Manual: README.txt in the .zip that '"$program"$'.exe came in\r' \
      "$scratch/$option-$program/windows.out" ||
      fail "$option-$program: the Windows help does not name README.txt of the .zip"
    grep -q $'^  /undo  .*\r$' "$scratch/$option-$program/windows.out" ||
      fail "$option-$program: the Windows help does not list /undo"
  done
done
command_line_text=0

# The game directory as the argument, relative and in full (Z:\... on
# Windows): the run leaves what a run started there leaves, the directory
# around it untouched; one that is missing or a file is an error that
# touches nothing.
directory_cases=(
  "directory-relative07 convert07 y Game"
  "directory-full07 convert07 y @FULL@Game"
  "directory-relativeb3 convertb3 c\\n Game/"
  "directory-fullb3 convertb3 c\\n @FULL@Game"
)
for row in "${directory_cases[@]}"; do
  read -r name program keys directory <<<"$row"
  sample_below "game${program#convert}"
  keep_template_run_in_game "converted-$name" "$program" "$keys"
  run_case "$name" "$program" "$keys" 0 "$directory"
  same_as_template "$name" "$scratch/converted-$name"
done

sample_below gameb3
run_case check-directory-fullb3 convertb3 '' 0 --check @FULL@Game

# Reached through a link: the report names the directory the link leads to.
sample_below gameb3
ln -s Game "$scratch/template/Link"
keep_template untouched-directory
run_case check-directory-linkb3 convertb3 '' 0 --check Link
same_as_template check-directory-linkb3 "$scratch/untouched-directory"

command_line_text=1
sample_below game07
keep_template untouched-directory
run_case directory-missing07 convert07 'y' 66 @FULL@Missing
same_as_template directory-missing07 "$scratch/untouched-directory"

sample_below gameb3
keep_template untouched-directory
run_case directory-is-a-fileb3 convertb3 'c' 66 Game/USERS.DAT
same_as_template directory-is-a-fileb3 "$scratch/untouched-directory"
grep -q "'Game/USERS.DAT': it is a file, not a directory" "$scratch/directory-is-a-fileb3/linux.err" ||
  fail "directory-is-a-fileb3: the error does not say that it is a file"
command_line_text=0

# Folder names beyond ASCII, one within Latin-1 and one beyond it, as the
# argument and as the folder the program starts in: the same files as on
# Linux, and the report names the folder.
for folder in Données Игра; do
  sample_below game07
  mv "$scratch/template/Game" "$scratch/template/$folder"
  run_case "check-argument-$folder" convert07 '' 0 --check "$folder"
  head -n 1 "$scratch/check-argument-$folder/windows.out" |
    grep -qF "\\$folder (nothing is changed):" ||
    fail "check-argument-$folder: the report does not name the folder"

  sample_below game07
  mv "$scratch/template/Game" "$scratch/template/$folder"
  run_case "argument-$folder" convert07 'y' 0 "@FULL@$folder"
  test -f "$scratch/argument-$folder/windows/$folder/NEWS.DAT" ||
    fail "argument-$folder: the folder was not converted"

  sample game07
  run_case "$folder" convert07 '' 0 --check
  head -n 1 "$scratch/$folder/windows.out" |
    grep -qF "\\$folder\\windows (nothing is changed):" ||
    fail "$folder: the report does not name the folder"
  sample gameb3
  run_case "$folder-b3" convertb3 'c\n' 0
done

# A quoted path with a final backslash, typed at cmd's prompt: Windows'
# rule makes the closing quote part of the argument ("C:\My Game\" arrives
# as C:\My Game"), with or without an option after it. Taken as the end of
# the path, it names the same folder as on Linux.
typed_cases=(
  "typed-check-before convert07 0 --check \"@DIR@\\My Game\\\""
  "typed-check-after convert07 0 \"@DIR@\\My Game\\\" --check"
  "typed-run convertb3 0 \"@DIR@\\My Game\\\""
)
for row in "${typed_cases[@]}"; do
  read -r name program expected windows_command_line <<<"$row"
  case $program in convert07) keys=y game=game07 ;; *) keys='c\n' game=gameb3 ;; esac
  sample_below "$game"
  mv "$scratch/template/Game" "$scratch/template/My Game"
  if [[ $windows_command_line == *--check* ]]; then
    run_case "$name" "$program" '' "$expected" --check "My Game/"
  else
    run_case "$name" "$program" "$keys" "$expected" "My Game/"
  fi
done
windows_command_line=

# The options written with a slash, as Windows users type them at cmd's
# prompt, in any letter case: the same as the Linux program given the
# options spelled the programs' way.
#   name program expected command-line-text linux-arguments|typed-on-windows
slash_cases=(
  "slash-check convert07 0 0 --check|/check"
  "slash-check-from convertb3 0 0 --check --from 0.08b3|/CHECK /from 0.08b3"
  "slash-from-colon convert07 0 0 --from=0.07 --check|/From:0.07 /check"
  "slash-help convert07 0 1 --help|/help"
  "slash-version convertb3 0 1 --version|/Version"
  "slash-help-and-more convert07 64 1 --help --check|/help /check"
)
for row in "${slash_cases[@]}"; do
  read -r name program expected command_line_text arguments <<<"$row"
  windows_command_line=${arguments#*|}
  read -r -a linux_arguments <<<"${arguments%%|*}"
  sample "game${program#convert}"
  keep_template "untouched-$name"
  run_case "$name" "$program" '' "$expected" "${linux_arguments[@]}"
  same_as_template "$name" "$scratch/untouched-$name"
done
windows_command_line=
command_line_text=0

# Windows' own: a word of letters after a slash that is no option, typed at
# cmd's prompt, is a usage error that touches nothing (a folder is written
# with a backslash); the Linux program takes the same word as a directory.
sample game07
keep_template untouched-mistyped
mkdir -p "$scratch/mistyped"
cp -a "$scratch/template" "$scratch/mistyped/windows"
status=0
(cd "$scratch/mistyped/windows" &&
  with_keys 'y' wine "$windows_convert07" /chek >../windows.out 2>../windows.err) || status=$?
checks=$((checks + 1))
if [ "$status" != 64 ]; then
  fail "mistyped: /chek ended with $status, expected 64"
elif ! grep -q "convert07: unknown option '/chek'. Usage: convert07 \[/check\]" \
  "$scratch/mistyped/windows.err"; then
  fail "mistyped: standard error does not name the unknown option: $(cat "$scratch/mistyped/windows.err")"
elif ! diff -r "$scratch/untouched-mistyped" "$scratch/mistyped/windows" >/dev/null; then
  fail "mistyped: the run changed files"
else
  echo "ok: mistyped (exit 64)"
fi
rm -rf "$scratch/template"

# A path in the kept folder as Windows writes it: the undo's plan names
# OLD07\OBJECTS.DAT, otherwise the same as on Linux.
sample game07
linux_run_on_template convert07 'y' 0
run_case check-undo07 convert07 '' 0 --check --undo
grep -q 'OBJECTS.DAT: put back from OLD07\\OBJECTS.DAT' "$scratch/check-undo07/windows.out" ||
  fail "check-undo07: the Windows undo does not show the path with a backslash"

report
