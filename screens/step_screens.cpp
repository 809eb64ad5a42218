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

#include "console.h"

namespace {

// --- Record files ------------------------------------------------------------

void BeforeRecordFile(const RunStep& step, const StepLook& look) {
  const RecordFileUse& use = *step.record_file;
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

void AfterRecordFile(const RunStep&, const StepLook& look, int64_t,
                     const std::vector<OwnerNotKept>& owners) {
  NameOwnersAtAnyStop(owners);
  if (look.plan.action != StepAction::kLeave) PlainWriteLnIfNoError(" ");
}

void RecordFileDoneBefore(const RunStep& step) {
  if (step.record_file->line_before) PlainWriteLnIfNoError(" ");
  PlainWriteIfNoError(step.record_file->progress_text);
  PlainWriteLnIfNoError(" done before (CONVERT.LOG), left as it is.");
}

// --- Renames -------------------------------------------------------------------

void BeforeRename(const RunStep& step, const StepLook&) {
  if (!step.rename->announcement.empty()) DoorWriteOrStop(kWhite, step.rename->announcement);
}

void AfterRename(const RunStep& step, const StepLook& look, int64_t,
                 const std::vector<OwnerNotKept>&) {
  const FileRename& rename = *step.rename;
  if (rename.announcement.empty()) return;
  if (look.plan.action == StepAction::kChange) {
    DoorWriteLnOrStop(kMagenta, " ...DONE.");
  } else if (look.new_name_exists) {
    DoorWriteLnOrStop(kMagenta, rename.already_exists_text);
  } else {
    DoorWriteLnOrStop(kMagenta, " ...NOT FOUND.");
  }
}

void RenameDoneBefore(const RunStep& step) {
  if (step.rename->announcement.empty()) return;
  DoorWriteOrStop(kWhite, step.rename->announcement);
  DoorWriteLnOrStop(kMagenta, " ...DONE BEFORE.");
}

// --- Numbered files ------------------------------------------------------------

void BeforeMovingNumbered(const RunStep& step, const StepLook&) {
  DoorWriteOrStop(kGreen, step.numbered->heading);
}

void AfterMovingNumbered(const RunStep& step, const StepLook&, int64_t moved,
                         const std::vector<OwnerNotKept>&) {
  DoorNewLineOrStop();
  DoorWriteOrStop(kWhite, DoorNumberText(moved));
  DoorWriteLnOrStop(kGreen, step.numbered->tail);
}

void MovingNumberedDoneBefore(const RunStep& step) {
  DoorWriteLnOrStop(kGreen, step.numbered->heading);
  DoorWriteLnOrStop(kGreen, "Done before.");
}

// Each kind's screens, in the order of StepKind.
struct StepKindScreens {
  void (*before)(const RunStep& step, const StepLook& look);
  void (*after)(const RunStep& step, const StepLook& look, int64_t count,
                const std::vector<OwnerNotKept>& owners);
  void (*done_before)(const RunStep& step);
};

constexpr StepKindScreens kStepKindScreens[] = {
    {BeforeRecordFile, AfterRecordFile, RecordFileDoneBefore},
    {BeforeRename, AfterRename, RenameDoneBefore},
    {BeforeMovingNumbered, AfterMovingNumbered, MovingNumberedDoneBefore},
};

const StepKindScreens& ScreensOf(const RunStep& step) {
  return kStepKindScreens[static_cast<size_t>(step.kind)];
}

void BeforeStep(const RunStep& step, const StepLook& look) {
  ScreensOf(step).before(step, look);
}

void AfterStep(const RunStep& step, const StepLook& look, int64_t count,
               const std::vector<OwnerNotKept>& owners) {
  ScreensOf(step).after(step, look, count, owners);
}

void StepDoneBefore(const RunStep& step) {
  ScreensOf(step).done_before(step);
}

}  // namespace

const StepScreens kRunStepScreens = {BeforeStep, AfterStep, StepDoneBefore};

RecordFileResult ConvertRecordFileShown(PendingFileError& errors, ProgramRandom& random,
                                        const RecordFileUse& use) {
  if (use.line_before) PlainWriteLnIfNoError(" ");
  PlainWriteIfNoError(use.progress_text);
  RecordFileResult result = ConvertRecordFile(errors, random, use);
  PlainWriteLnIfNoError(" ");
  return result;
}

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
