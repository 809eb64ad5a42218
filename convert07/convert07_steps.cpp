#include "convert07_steps.h"

#include "console.h"

void ShowRenamingHeading() {
  DoorNewLine();
  DoorWriteLn(kGreen, "Renaming...");
}

void EndRenaming() {
  DoorNewLine();
}
