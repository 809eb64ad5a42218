// What the operator is told before the question: the run lock, what the
// record of the conversion and the steps' looks mean for the run, the stop
// that the run's verdict (run_verdict.h) may bring; and the whole --check
// report, which states the same verdict.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "run_verdict.h"

// The program that converts a release's files: "convert07", "convertb3".
std::string_view ConverterOf(Release release);

// The record of the conversion as the screens name it: "CONVERT.LOG".
std::string RecordName();

// Who holds a file open: "process 1234 (vantrel)", or "another program"
// where the host does not tell.
std::string HolderText(const DosFileHolder& holder);

// One line of what keeps a run or an undo out, in light red.
void Warn(std::string_view text);

// The screen of a run or an undo that stops before its question, having
// changed nothing: what keeps it out (in `color`), what to do (green), then
// "Nothing was changed." and a blank line.
struct StopScreen {
  uint8_t color = kLightRed;
  std::vector<std::string> what;
  std::vector<std::string> advice;
};
void ShowStopScreen(const StopScreen& screen);

// A note before the question: its lines in white, then a blank line;
// nothing where it has no line.
void ShowNote(const std::vector<std::string>& lines);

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

// The one line that tells the operator whose account the program acts as:
// "Acting as games, the owner of the game directory, not as root."; empty
// where root's account (or the operator's own) was kept.
std::string ActingAsLine(const DosAccount& account);

// Where the run lock was not taken, or the owner's account: that nothing
// was changed, before the run-time error report.
void ShowNothingWasChanged();

// Where the file system offers no lock.
void ShowNoLockOffered();

// The screen of a verdict that stops the run before its question:
// show_heading (nullptr: none) first; the first look's screen says whose
// account the run acts as.
void ShowRunStop(const Run& run, const RunVerdict& verdict, void (*show_heading)(),
                 bool first_look);

// After the question: "Aborted." where the operator said no, else the blank
// lines before the steps.
void ShowAborted();
void ShowGoingAhead();

// Before the question: the record files left as they are, the leftovers
// under a temporary name, and what the record of the conversion means for
// the run. Nothing at all when there is none of these.
void ShowBeforeQuestion(const Run& run);

// --check, what a run would do, with nothing changed: where the verdict
// stops at the run lock, why (another run at work, a lock that could not be
// looked at).
void ShowLockCheck(const Run& run, const RunVerdict& verdict);
// A lock file a run would take over (its run has ended).
void ShowStaleLockCheck(const DosRunLock& lock);
// The account the check acts as, in a line of its own where it was taken.
void ShowAccountForCheck(const DosAccount& account);
// After the look: what the record says, then each step's look: for a record
// file the name found, its size, the release, the records and remainder,
// and what a run does with it; for the side files what a run would rename
// or delete. The last line states the verdict.
void ShowCheckReport(const Run& run, const RunVerdict& verdict);

// One line of the --check report, in light grey.
void CheckLine(std::string_view text);

// The start of --check and of --check --undo: the heading with the command
// ("convert07 --check") and the game directory, then what a shared drive
// means, each with a blank line after.
void ShowCheckHeading(const std::string& command, const Run& run);

// A run-time error code as its report writes it: "005".
std::string CodeText(uint16_t code);
