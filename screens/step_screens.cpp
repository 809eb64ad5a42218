// The two kinds of console output decide where a run that met a file error
// stops (console.h). The record files' progress lines are plain output,
// dropped while an error is pending: a conversion that failed leaves its
// line unfinished, the next record file still converts without a line of
// its own, and the run stops with the report at the first console text
// after them, the first rename's announcement. The renames' and the
// deletions' lines are console text: each stops the program before it
// shows, so that "...DONE." is never shown after a failure; the owner
// repairs at the end too, so that a run that stopped says so last.

#include "step_screens.h"

#include <variant>

#include "console.h"

namespace {

// --- Record files ------------------------------------------------------------

void ShowBefore(const RecordFileStep& step, const StepLook& look) {
  const RecordFileUse& use = step.use;
  if (use.line_before) PlainWriteLnIfNoError(" ");
  PlainWriteIfNoError(use.progress_text);
  if (look.plan.action == StepAction::kLeave) {
    PlainWriteLnIfNoError(" in the 0.08 format already, left as it is.");
  }
}

// Names each of them with its repair; through the console operations.
void WriteOwnerReports(const std::vector<OwnerNotKept>& owners) {
  for (const OwnerNotKept& file : owners) ShowOwnerRepair(file.name, file.repair);
}

// A run that stops with a run-time error from here on still names the
// files that could not keep their owner.
void NameOwnersAtAnyStop(const std::vector<OwnerNotKept>& owners) {
  if (owners.empty()) return;
  ConsoleSetBeforeRuntimeErrorReport([&owners] { WriteOwnerReports(owners); });
}

void ShowAfter(const RecordFileStep&, const StepLook& look, int64_t,
               const std::vector<OwnerNotKept>& owners) {
  NameOwnersAtAnyStop(owners);
  if (look.plan.action != StepAction::kLeave) PlainWriteLnIfNoError(" ");
}

void ShowDoneBefore(const RecordFileStep& step) {
  if (step.use.line_before) PlainWriteLnIfNoError(" ");
  PlainWriteIfNoError(step.use.progress_text);
  PlainWriteLnIfNoError(" done before (CONVERT.LOG), left as it is.");
}

// --- Renames -------------------------------------------------------------------

void ShowBefore(const RenameStep& step, const StepLook&) {
  if (!step.rename.announcement.empty()) DoorWriteOrStop(kWhite, step.rename.announcement);
}

void ShowAfter(const RenameStep& step, const StepLook& look, int64_t,
               const std::vector<OwnerNotKept>&) {
  const FileRename& rename = step.rename;
  if (rename.announcement.empty()) return;
  if (look.plan.action == StepAction::kChange) {
    DoorWriteLnOrStop(kMagenta, " ...DONE.");
  } else if (look.new_name_exists) {
    DoorWriteLnOrStop(kMagenta, rename.already_exists_text);
  } else {
    DoorWriteLnOrStop(kMagenta, " ...NOT FOUND.");
  }
}

void ShowDoneBefore(const RenameStep& step) {
  if (step.rename.announcement.empty()) return;
  DoorWriteOrStop(kWhite, step.rename.announcement);
  DoorWriteLnOrStop(kMagenta, " ...DONE BEFORE.");
}

// --- Numbered files ------------------------------------------------------------

void ShowBefore(const MoveNumberedIntoKept& step, const StepLook&) {
  DoorWriteOrStop(kGreen, step.files.heading);
}

void ShowAfter(const MoveNumberedIntoKept& step, const StepLook&, int64_t moved,
               const std::vector<OwnerNotKept>&) {
  DoorNewLineOrStop();
  DoorWriteOrStop(kWhite, DoorNumberText(moved));
  DoorWriteLnOrStop(kGreen, step.files.tail);
}

void ShowDoneBefore(const MoveNumberedIntoKept& step) {
  DoorWriteLnOrStop(kGreen, step.files.heading);
  DoorWriteLnOrStop(kGreen, "Done before.");
}

void BeforeStep(const RunStep& step, const StepLook& look) {
  std::visit([&look](const auto& kind) { ShowBefore(kind, look); }, step.work);
}

void AfterStep(const RunStep& step, const StepLook& look, int64_t count,
               const std::vector<OwnerNotKept>& owners) {
  std::visit([&](const auto& kind) { ShowAfter(kind, look, count, owners); }, step.work);
}

void StepDoneBefore(const RunStep& step) {
  std::visit([](const auto& kind) { ShowDoneBefore(kind); }, step.work);
}

}  // namespace

const StepScreens kRunStepScreens = {BeforeStep, AfterStep, StepDoneBefore};

void CarryOutRun(Run& run) {
  NameOwnersAtAnyStop(run.owners_not_kept);  // those an earlier run left
  RunSteps(run, kRunStepScreens);
}

int ReportOwnersNotKept(const Run& run) {
  ConsoleSetBeforeRuntimeErrorReport(nullptr);  // written here, not again
  WriteOwnerReports(run.owners_not_kept);
  return run.owners_not_kept.empty() ? 0 : kExitOwnerOrModeNotKept;
}

void ShowOwnerRepair(std::string_view file, std::string_view repair) {
  DoorWriteLnOrStop(
      kLightRed,
      std::string(file) + " could not keep its owner, mode or attributes; to put them back, run:");
  DoorWriteLnOrStop(kWhite, "  " + std::string(repair));
}
