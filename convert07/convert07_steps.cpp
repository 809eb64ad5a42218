/*
 * Draws the screen lines that bracket convert07's three side-file renames.
 */
#include "convert07_steps.h"

#include "console.h"

void ShowRenamingHeading() {
  DoorNewLineOrStop();
  DoorWriteLnOrStop(kGreen, "Renaming...");
}

void EndRenaming() {
  DoorNewLineOrStop();
}
