// The run's verdict: from what the look found (the run lock, the record of
// the conversion, each step's look) to how the run ends. A run and --check
// both take it from here, so --check cannot tell a different story from the
// run it predicts. The rows go in the order the run meets them; the first
// that holds decides.
#pragma once

#include "run_steps.h"

enum class RunOutcome : uint8_t {
  kAnotherRunAtWork,   // another run holds the run lock (75)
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

struct RunVerdict {
  RunOutcome outcome = RunOutcome::kGoesThrough;
  int exit_code = 0;
  // The run goes on to its question; otherwise it stops before it and
  // changes nothing.
  bool goes_ahead = false;
};

// The verdict on the run as its look found the directory.
RunVerdict DecideRun(const Run& run);

// The recorded files that still lack their owner, group or mode.
std::vector<RecordedOwner> OwnersNotPutRight(const ConversionRecord& record);

// The record of the conversion that is there cannot be read: a run stops
// at its first record line.
bool RecordUnreadable(const Run& run);
// A run that goes ahead writes the record first; the record (read-only,
// immutable, a link, held by another program) or, where there is none yet,
// the game directory does not let it.
bool RecordCannotBeWritten(const Run& run);
// A run that changes something would stop where it makes the kept folder:
// every name it may take is taken, or the look-up failed.
bool KeptFolderBlocked(const Run& run);
// A run that changes something would use the conversion's own kept folder,
// and its name holds a link, another kind of entry or a folder that is not
// the run's own.
bool KeptFolderRefused(const Run& run);
