#include "side_files.h"

#include <span>

#include "console.h"

namespace {

void RunSideFileSteps(size_t first, size_t count) {
  const std::span<const RunStep> steps =
      std::span(kConvert07Steps).subspan(kFirstSideFileStep + first, count);
  RunSteps(steps, LookAtSteps(steps));
}

}  // namespace

void ShowRenamingHeading() {
  DoorNewLine();
  DoorWriteLn(kGreen, "Renaming...");
}

void EndRenaming() {
  DoorNewLine();
}

void RenameSideFiles() {
  RunSideFileSteps(0, 3);
}

void DeleteOldMilFiles() {
  RunSideFileSteps(3, 1);
}

void RenameCommentsFile() {
  RunSideFileSteps(4, 1);
}
