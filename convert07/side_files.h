// The side-file steps of convert07's run, each group on its own: looked at
// and carried out through the step driver.
#pragma once

#include "convert07_steps.h"

// "Renaming...", the three renames, a line.
void RenameSideFiles();
// "Deleting old .MIL files...", and how many went.
void DeleteOldMilFiles();
void RenameCommentsFile();
