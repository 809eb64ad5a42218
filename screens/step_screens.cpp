#include "step_screens.h"

#include "console.h"

namespace {

// --- Record files ------------------------------------------------------------

void BeforeRecordFile(const RunStep& step, const StepLook& look) {
  const RecordFileUse& use = *step.record_file;
  if (use.line_before) PlainWriteLn(" ");
  PlainWrite(use.progress_text);
  if (look.plan.action == StepAction::kLeave) {
    PlainWriteLn(" in the 0.08 format already, left as it is.");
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
  if (look.plan.action != StepAction::kLeave) PlainWriteLn(" ");
}

void RecordFileDoneBefore(const RunStep& step) {
  if (step.record_file->line_before) PlainWriteLn(" ");
  PlainWrite(step.record_file->progress_text);
  PlainWriteLn(" done before (CONVERT.LOG), left as it is.");
}

// --- Renames -------------------------------------------------------------------

void BeforeRename(const RunStep& step, const StepLook&) {
  if (!step.rename->announcement.empty()) DoorWrite(kWhite, step.rename->announcement);
}

void AfterRename(const RunStep& step, const StepLook& look, int64_t,
                 const std::vector<OwnerNotKept>&) {
  const FileRename& rename = *step.rename;
  if (rename.announcement.empty()) return;
  if (look.plan.action == StepAction::kChange) {
    DoorWriteLn(kMagenta, " ...DONE.");
  } else if (look.new_name_exists) {
    DoorWriteLn(kMagenta, rename.already_exists_text);
  } else {
    DoorWriteLn(kMagenta, " ...NOT FOUND.");
  }
}

void RenameDoneBefore(const RunStep& step) {
  if (step.rename->announcement.empty()) return;
  DoorWrite(kWhite, step.rename->announcement);
  DoorWriteLn(kMagenta, " ...DONE BEFORE.");
}

// --- Numbered files ------------------------------------------------------------

void BeforeDeletions(const RunStep& step, const StepLook&) {
  DoorWrite(kGreen, step.numbered->heading);
}

void AfterDeletions(const RunStep& step, const StepLook&, int64_t deleted,
                    const std::vector<OwnerNotKept>&) {
  DoorNewLine();
  DoorWrite(kWhite, DoorNumberText(deleted));
  DoorWriteLn(kGreen, step.numbered->tail);
}

void DeletionsDoneBefore(const RunStep& step) {
  DoorWriteLn(kGreen, step.numbered->heading);
  DoorWriteLn(kGreen, "Done before.");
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
    {BeforeDeletions, AfterDeletions, DeletionsDoneBefore},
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

RecordFileResult ConvertRecordFileShown(const RecordFileUse& use) {
  if (use.line_before) PlainWriteLn(" ");
  PlainWrite(use.progress_text);
  RecordFileResult result = ConvertRecordFile(use);
  PlainWriteLn(" ");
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
  DoorWriteLn(
      kLightRed,
      std::string(file) + " could not keep its owner, mode or attributes; to put them back, run:");
  DoorWriteLn(kWhite, "  " + std::string(repair));
}
