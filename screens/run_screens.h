// What the operator is told before the question: the run lock, what the
// record of the conversion and the steps' looks mean for the run, the stop
// that the run's verdict (run_verdict.h) may bring; and the whole --check
// report, which states the same verdict.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "run_verdict.h"

// The program that converts a release's files: "convert07", "convertb3".
std::string_view ConverterOf(Release release);

// Why the run lock keeps the run out: what holds it, and what to do.
struct RunAtWork {
  std::vector<std::string> what;
  std::vector<std::string> advice;
};
RunAtWork RunAtWorkLines(const DosRunLock& lock);

// Where the game directory is on a shared drive: that what runs on other
// machines is not seen, and to stop the game on each. Nothing on a local
// drive. ShowSharedDriveNote writes them before a question, then a blank
// line.
std::vector<std::string> SharedDriveLines(const DosDrive& drive);
void ShowSharedDriveNote(const DosDrive& drive);

// Takes the run lock for `holder` ("convert07", "convert07 --undo"). A lock
// that could not be taken (the kernel's lock or the directory's open
// failed), or a lock file that could not be made or read, ends the program
// with the run-time error report of that failure, having changed nothing;
// where the file system offers no lock, one line says so.
void TakeRunLockOrStop(PendingFileError& errors, DosRunLock& lock, std::string_view holder);

// A run of the program as the command line asks for it: the directory's
// drive looked at.
Run StartRun(const Program& program, const CommandLine& command);

// The start of every run, check and undo after the run lock: the look at
// which files other processes hold (held), which root sees whole, then the
// game directory owner's account taken where root runs in another user's
// directory (DosActAsDirectoryOwner), before anything there is opened. When
// the account cannot be taken, the program ends with the run-time error
// report.
void ActAsDirectoryOwnerOrStop(PendingFileError& errors, DosAccount& account, DosHeldFiles& held);

// The one line that tells the operator whose account the program acts as:
// "Acting as games, the owner of the game directory, not as root."; empty
// where root's account (or the operator's own) was kept.
std::string ActingAsLine(const DosAccount& account);

// Takes the run lock on the game directory for the rest of the run (a
// second run, even one waiting at its question, is kept out); where the
// file system offers none, one line says so. Then takes the directory
// owner's account (ActAsDirectoryOwnerOrStop) and looks at the directory
// (LookAtDirectory) and ends the program unless the verdict lets the run go
// ahead: another conversion at work (75), a damaged record (65), a converted
// directory (0, or 68 while a file it converted still lacks its owner or
// mode), no record file here (66), a file that cannot be converted as it
// stands (65) or one another process holds open (75). Nothing has been
// changed then. show_heading (nullptr: none) is drawn before such a stop.
void TakeLockAndLookOrStop(Run& run, void (*show_heading)());

// Before the question: the record files left as they are, the leftovers
// under a temporary name, and what the record of the conversion means for
// the run. Nothing at all when there is none of these.
void ShowBeforeQuestion(const Run& run);

// After the question: the directory and its record as they are now (another
// run may have converted it meanwhile), with the same stops as before the
// question; the files an earlier run left without their owner are named
// again at the run's end.
void LookAgainOrStop(Run& run);

// --check: what a run would do, with nothing changed, and the program's end.
// The heading with the directory, what the record says, then each step's
// look: for a record file the name found, its size, the release, the
// records and remainder, and what a run does with it; for the side files
// what a run would rename or delete. The last line states the verdict, and
// the exit code is the verdict's.
[[noreturn]] void RunCheck(Run& run);

// One line of the --check report, in light grey.
void CheckLine(std::string_view text);

// A run-time error code as its report writes it: "005".
std::string CodeText(uint16_t code);
