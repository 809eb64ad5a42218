#include "run_verdict.h"

#include <algorithm>

#include "exit_codes.h"

namespace {

bool Finished(const ConversionRecord& record) {
  return record.state == RecordState::kFinished;
}

bool OwnRecord(const Run& run) {
  return run.record.Current().program == run.program->name;
}

// Exit 65 when a record file cannot be converted as it stands (another
// release, case twins, a link, hard links); 75 when another process holds
// a file open and nothing else refuses; 0 when neither.
int RefusalExitCode(const Run& run) {
  const StepLooks& looks = run.looks;
  if (!run.record_entry.twins.empty() || run.record_entry.links > 1) return kExitWrongRelease;
  bool held = !run.record_entry.holders.empty();
  for (const StepLook& look : looks) {
    if (look.plan.action == StepAction::kWrongRelease) return kExitWrongRelease;
    switch (look.plan.begin_forbidden) {
      case BeginForbidden::kNone:
        break;
      case BeginForbidden::kHeldOpen:
        held = true;
        break;
      default:
        return kExitWrongRelease;
    }
  }
  return held ? kExitTryAgainLater : 0;
}

RunVerdict Stops(RunOutcome outcome, int exit_code) {
  return RunVerdict{outcome, exit_code, false};
}

RunVerdict GoesAhead(RunOutcome outcome, int exit_code) {
  return RunVerdict{outcome, exit_code, true};
}

// The other program's conversion began here and has not finished: the two
// programs' steps must not mix, so that program finishes it.
bool OtherPartWay(const Run& run) {
  return run.record.state == RecordState::kPartWay && !run.record.Current().program.empty() &&
         !OwnRecord(run);
}

int ConvertedExitCode(const Run& run) {
  return OwnersNotPutRight(run.record).empty() ? kExitConverted : kExitOwnerOrModeNotKept;
}

}  // namespace

std::vector<RecordedOwner> OwnersNotPutRight(const ConversionRecord& record) {
  std::vector<RecordedOwner> owners;
  for (const RecordedOwner& owner : record.Current().owners) {
    if (!OwnerPutRight(owner)) owners.push_back(owner);
  }
  return owners;
}

bool RecordUnreadable(const Run& run) {
  return run.record.state == RecordState::kUnreadable;
}

bool RecordCannotBeWritten(const Run& run) {
  return run.record_entry.write_code != 0 && !RecordUnreadable(run);
}

bool KeptFolderBlocked(const Run& run) {
  return run.kept_folder_code != 0 && !NothingToChange(run.looks);
}

bool KeptFolderRefused(const Run& run) {
  return run.kept_folder_refusal != KeptFolderRefusal::kNone && !NothingToChange(run.looks);
}

RunVerdict DecideRun(const Run& run) {
  const std::span<const RunStep> steps = run.program->steps;
  if (run.lock.state == kDosRunLockHeld) {
    return Stops(RunOutcome::kAnotherRunAtWork, kExitTryAgainLater);
  }
  if (run.record.state == RecordState::kDamaged) {
    return Stops(RunOutcome::kRecordDamaged, kExitWrongRelease);
  }
  if (OtherPartWay(run)) return Stops(RunOutcome::kOtherPartWay, kExitWrongRelease);
  if (run.record.Current().undo_begun) return Stops(RunOutcome::kUndoPartWay, kExitWrongRelease);
  if (Finished(run.record) && NothingToChange(run.looks)) {
    return Stops(OwnRecord(run) ? RunOutcome::kConverted : RunOutcome::kConvertedByOther,
                 ConvertedExitCode(run));
  }
  if (NoRecordFileFound(steps, run.looks)) {
    return Stops(RunOutcome::kNotGameDirectory, kExitNotGameDirectory);
  }
  const int refusal = RefusalExitCode(run);
  if (refusal == kExitWrongRelease) return Stops(RunOutcome::kRefused, refusal);
  if (KeptFolderRefused(run)) return Stops(RunOutcome::kKeptFolderRefused, kExitWrongRelease);
  if (refusal == kExitTryAgainLater) return Stops(RunOutcome::kHeldOpen, refusal);
  if (AnyStepStops(run.looks) || RecordUnreadable(run) || RecordCannotBeWritten(run) ||
      KeptFolderBlocked(run)) {
    return GoesAhead(RunOutcome::kWouldStop, kExitCheckFailed);
  }
  if (AnyOwnerLost(run.looks) || !OwnersNotPutRight(run.record).empty()) {
    return GoesAhead(RunOutcome::kOwnersNotKept, kExitOwnerOrModeNotKept);
  }
  return GoesAhead(RunOutcome::kGoesThrough, 0);
}
