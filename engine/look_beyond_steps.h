// The part of a run's look that no step makes: what the record's files are
// now (the owners an earlier run could not put right, the folder its
// conversion kept the old files in) and the room free on the drive. The
// verdict and the screens read these facts from the run; they read no file.
#pragma once

#include "run_steps.h"

// Looks at them for `run`, whose record has been read, finding names in the
// look's snapshot of the game directory; changes nothing.
void LookBeyondTheSteps(Run& run, const DosDirectorySnapshot& directory);
