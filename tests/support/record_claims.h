// The record of the conversion (CONVERT.LOG) as the tests judge it against
// the files beside it.
#pragma once

#include <string>

#include "conversion_record.h"
#include "dir_files.h"
#include "programs.h"

// The record in a snapshot, read as the programs read it (state kNone when
// there is none).
ConversionRecord RecordIn(const DirSnapshot& snapshot);

// The snapshot without the record.
DirSnapshot WithoutRecord(DirSnapshot snapshot);

// The record claims no more than the files show: it is not damaged; every
// record file it marks done holds the clean run's bytes, every rename it
// marks done has left the old name for the new one, and after a deletion
// marked done no old .MIL file of the original is left; Finished only when
// the game's files are the clean run's (a killed run's lock file is none).
void ExpectRecordClaimsNoMore(const Program& program, const DirSnapshot& clean,
                              const DirSnapshot& now);
