// The run's verdict: from what the look found (the run lock, the record of
// the conversion, each step's look) to how the run ends. A run and --check
// both take it from here, so --check cannot tell a different story from the
// run it predicts. The rows go in the order the run meets them; the first
// that holds decides.
#pragma once

#include <optional>
#include <vector>

#include "run_steps.h"

enum class RunOutcome : uint8_t {
  kAnotherRunAtWork,   // another run holds the run lock (75)
  kLockNotSeen,        // --check: the run lock or its file could not be looked at (67)
  kRecordDamaged,      // the record is not one these programs write (65)
  kOtherPartWay,       // the other program's conversion stopped part-way here (65)
  kUndoPartWay,        // an undo of the conversion stopped part-way here (65)
  kConverted,          // own finished record, and no step has anything to change (0, or 68)
  kConvertedByOther,   // the other program's finished record, and nothing to change (0, or 68)
  kNotGameDirectory,   // none of the record files is here (66)
  kRefused,            // a record file cannot be converted as it stands (65)
  kKeptFolderRefused,  // the conversion's own kept folder is a link, no folder or not its own (65)
  kHeldOpen,           // another process holds one of the run's files open (75)
  kWouldStop,          // the run goes ahead and stops on a file error (67 for --check)
  kOwnersNotKept,      // the run goes through; a converted file loses its owner (68)
  kGoesThrough,        // the run goes through (0)
};

// A fact of the look that made the verdict what it is. The screens say each
// in their words; a step's own trouble is told with the step's look.
enum class RunReason : uint8_t {
  kLockNotLooked,          // the look at the run lock failed (lock_look_failure)
  kLockFileUnreadable,     // the run lock's file could not be read (lock.failure)
  kRecordUnreadable,       // the record is there but cannot be read: a run stops at its first line
  kRecordCannotBeWritten,  // the record (or, where none is, the directory) takes no write
  kKeptFolderBlocked,      // the kept folder cannot be made (every name taken) or looked up
  kKeptFolderRefused,      // the conversion's own kept folder is a link, no folder, not its own
  kStepStops,              // a step stops on a file error (the step's look tells which)
  kOwnerLost,              // a converted file would lose its owner, group or mode
  kOwnersNotPutRight,      // files converted before still lack their owner, group or mode
};

struct RunVerdict {
  RunOutcome outcome = RunOutcome::kGoesThrough;
  // The exit code: the run's where it stops before its question; --check's
  // (its prediction of the run's) where the run goes ahead.
  int exit_code = 0;
  // The run goes on to its question; otherwise it stops before it and
  // changes nothing.
  bool goes_ahead = false;
  std::vector<RunReason> reasons;  // in the order the screens tell them

  bool Because(RunReason reason) const;
};

// The verdict's first rows, which need only the run lock: another run at
// work, a lock that could not be looked at. Nothing where the run gets past
// its lock.
std::optional<RunVerdict> DecideAtLock(const Run& run);

// The verdict on the run as its look found the directory. A pure function
// of the run's state: it reads nothing.
RunVerdict DecideRun(const Run& run);
