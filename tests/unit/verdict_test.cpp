// The verdicts of a run's lock and of an undo, as pure functions of what the
// look found: the outcome, the exit code (--check's where the program
// itself would end with a run-time error) and what travels with it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "run_verdict.h"
#include "undo.h"

namespace {

// Two failures that the undo rows expect to travel with a verdict: kDenied shows up as failure
// code 5 and kNoDrive, used as the write code, as 101.
const DosResult kDenied = DosResult::OfCode(5);
const DosResult kNoDrive = DosResult::OfCode(101);

// One case of DecideAtLock: the three flags set on a default Run, whether a verdict comes back at
// all (stops), and, when one does, its outcome, exit code and reasons in order.
struct LockRow {
  const char* what;
  bool held;
  bool look_failed;
  bool file_unreadable;
  bool stops;
  RunOutcome outcome;
  int exit_code;
  std::vector<RunReason> reasons;
};

// The "both failed" row fixes the order of reasons: the failed look comes before the unreadable
// file. The held rows carry no reasons, even when the file could not be read.
const LockRow kLockRows[] = {
    {"nobody holds it", false, false, false, false, {}, 0, {}},
    {"another run holds it", true, false, false, true, RunOutcome::kAnotherRunAtWork, 75, {}},
    {"the look at it failed",
     false,
     true,
     false,
     true,
     RunOutcome::kLockNotSeen,
     67,
     {RunReason::kLockNotLooked}},
    {"its file cannot be read",
     false,
     false,
     true,
     true,
     RunOutcome::kLockNotSeen,
     67,
     {RunReason::kLockFileUnreadable}},
    {"both failed",
     false,
     true,
     true,
     true,
     RunOutcome::kLockNotSeen,
     67,
     {RunReason::kLockNotLooked, RunReason::kLockFileUnreadable}},
    // A run that lost its lock after the question looks at it again and
    // counts it held whatever that look met.
    {"held, and its file unreadable",
     true,
     false,
     true,
     true,
     RunOutcome::kAnotherRunAtWork,
     75,
     {}},
};

// Each row starts from a default Run, so a flag left false keeps that field at its default. A row
// whose stops is false expects no verdict and checks nothing more.
TEST(RunVerdict, TheLockDecidesFirstAndAFailedLookIsCheckFailed) {
  for (const LockRow& row : kLockRows) {
    SCOPED_TRACE(row.what);
    ::Run run;
    if (row.held) run.lock.state = kDosRunLockHeld;
    if (row.look_failed) run.lock_look_failure = kDenied;
    if (row.file_unreadable) run.lock.failure = kDenied;
    const std::optional<RunVerdict> verdict = DecideAtLock(run);
    ASSERT_EQ(verdict.has_value(), row.stops);
    // Only a stopping row has a verdict to read; dereferencing the empty optional of the others
    // would be undefined.
    if (!row.stops) continue;
    EXPECT_EQ(verdict->outcome, row.outcome);
    EXPECT_EQ(verdict->exit_code, row.exit_code);
    // No stopping lock verdict lets the run go ahead, whichever outcome it has.
    EXPECT_FALSE(verdict->goes_ahead);
    EXPECT_EQ(verdict->reasons, row.reasons);
  }
}

// One case of DecideUndo: set fills in a default Undo, and the remaining fields are what the
// verdict must hold, including the failure's code and where it happened.
struct UndoRow {
  const char* what;
  void (*set)(Undo& undo);
  UndoOutcome outcome;
  int exit_code;
  bool goes_ahead;
  uint16_t failure_code;  // 0: none travels with the verdict
  std::string failure_where;
};

// Read together, the rows give a precedence. A held lock beats a failed look-up, and an unlooked
// lock beats a damaged record. A damaged record beats a failed look-up, and a failed look-up beats
// nothing to undo. Only the unwritable directory still goes ahead, as kWouldStop with 67.
const UndoRow kUndoRows[] = {
    {"nothing in the way", [](Undo&) {}, UndoOutcome::kGoesThrough, 0, true, 0, ""},
    {"another run at work",
     [](Undo& undo) {
       undo.lock.state = kDosRunLockHeld;
       undo.look_failure = kDenied;
     },
     UndoOutcome::kAnotherRunAtWork, 75, false, 0, ""},
    {"the lock not looked at",
     [](Undo& undo) {
       // No where is given for the lock look here, so the verdict supplies its own text, "lock of
       // the game directory".
       undo.lock_look_failure = kDenied;
       undo.record.state = RecordState::kDamaged;
     },
     UndoOutcome::kCannotLook, 67, false, 5, "lock of the game directory"},
    {"the lock file unreadable",
     [](Undo& undo) {
       undo.lock.failure = kDenied;
       // A where given for the lock file travels unchanged as the verdict's failure_where.
       undo.lock.failure_where = "open of CONVERT.LCK";
     },
     UndoOutcome::kCannotLook, 67, false, 5, "open of CONVERT.LCK"},
    {"a damaged record before a failed look",
     [](Undo& undo) {
       undo.record.state = RecordState::kDamaged;
       undo.look_failure = kDenied;
     },
     UndoOutcome::kRecordDamaged, 65, false, 0, ""},
    {"a look-up failed",
     [](Undo& undo) {
       undo.look_failure = kDenied;
       undo.look_failure_where = "search of OLD07/NPCS.DAT";
       undo.nothing = NothingToUndo::kFolderGone;
     },
     UndoOutcome::kCannotLook, 67, false, 5, "search of OLD07/NPCS.DAT"},
    {"nothing to undo", [](Undo& undo) { undo.nothing = NothingToUndo::kNoRecord; },
     UndoOutcome::kNothingToUndo, 69, false, 0, ""},
    {"a kept file changed",
     [](Undo& undo) {
       // A single stop of kind kKeptChanged is enough for kCannotUndo with 65, and no failure
       // travels with it.
       undo.stops.push_back(UndoStop{UndoTrouble::kKeptChanged, "OLD07/USERS.DAT", ""});
     },
     UndoOutcome::kCannotUndo, 65, false, 0, ""},
    {"a file held open", [](Undo& undo) { undo.holders.push_back(DosFileHolder{}); },
     UndoOutcome::kHeldOpen, 75, false, 0, ""},
    {"the directory not writable", [](Undo& undo) { undo.write_code = kNoDrive; },
     UndoOutcome::kWouldStop, 67, true, 101, ""},
};

// DecideUndo is called once per freshly set Undo, so no row sees another row's state.
TEST(UndoVerdict, EachRowGivesItsOutcomeAndTheCheckCodeWithTheFailure) {
  for (const UndoRow& row : kUndoRows) {
    SCOPED_TRACE(row.what);
    Undo undo;
    row.set(undo);
    const UndoVerdict verdict = DecideUndo(undo);
    EXPECT_EQ(verdict.outcome, row.outcome);
    EXPECT_EQ(verdict.exit_code, row.exit_code);
    EXPECT_EQ(verdict.goes_ahead, row.goes_ahead);
    // A code of 0 here means the verdict carries no failure, as in the rows whose failure_code is
    // 0.
    EXPECT_EQ(verdict.failure.code(), row.failure_code);
    EXPECT_EQ(verdict.failure_where, row.failure_where);
  }
}

}  // namespace
