// Every exit code of the programs, with what it means. The help text is
// written from this table; a test holds the manual pages and README to it.
#pragma once

#include <span>
#include <string_view>

inline constexpr int kExitConverted = 0;
// A prompt can never be answered: the keyboard input (a pipe or a file)
// has ended, or gives only NUL bytes (kNulBytesThatEndKeyInput).
inline constexpr int kExitNoInput = 1;
inline constexpr int kExitBadArgument = 64;
inline constexpr int kExitWrongRelease = 65;
inline constexpr int kExitNotGameDirectory = 66;
inline constexpr int kExitCheckFailed = 67;
// The conversion finished but left a converted file with another owner,
// group or mode than the file it replaced.
inline constexpr int kExitOwnerOrModeNotKept = 68;
// --undo: there is nothing to undo (no conversion that kept its old files,
// one undone already, or their folder is gone); nothing was changed.
inline constexpr int kExitNothingToUndo = 69;
// Another conversion is at work in the game directory, or another process
// (the game) holds one of its files open: nothing was changed.
inline constexpr int kExitTryAgainLater = 75;
// The run-time error report ends the program with the DOS or run-time I/O
// code itself (2-5, 100, 101, 103); a signal with 128 + its number.

struct ExitCodeMeaning {
  std::string_view codes;  // "64", or a list: "2-5, 100, 101, 103"
  std::string_view meaning;
};

inline constexpr ExitCodeMeaning kExitCodeMeanings[] = {
    {"0",
     "converted, converted already (CONVERT.LOG), or aborted; with --check: a run\n"
     "would go through or has nothing to do"},
    {"1", "the keyboard input ended before a question was answered"},
    {"2-5, 100, 101, 103", "a file error stopped the run (Runtime error NNN)"},
    {"64", "a bad command-line argument"},
    {"65",
     "a record file this program cannot convert as it stands (another release,\n"
     "two names that differ only in case, a link, more than one name), a\n"
     "damaged record of the conversion (CONVERT.LOG), or with --undo a file the\n"
     "undo cannot prove or put back"},
    {"66", "not a game directory of the release, or the directory cannot be entered"},
    {"67", "--check: a run (or with --undo, an undo) would stop with a file error"},
    {"68",
     "converted, but a converted file could not keep its owner, group, mode or\n"
     "attributes (--check: a run would end so)"},
    {"69",
     "--undo: nothing to undo (no conversion here kept its old files, it was\n"
     "undone already, or their folder is gone); nothing was changed"},
    {"75",
     "try again later: another conversion is at work in the directory, or\n"
     "another program (the game) holds one of its files open"},
    {"129, 130", "ended by a hangup (a closed terminal) or by Ctrl-C"},
};
