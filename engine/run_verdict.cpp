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

RunVerdict Stops(RunOutcome outcome, int exit_code, std::vector<RunReason> reasons = {}) {
  return RunVerdict{outcome, exit_code, false, std::move(reasons)};
}

RunVerdict GoesAhead(RunOutcome outcome, int exit_code, std::vector<RunReason> reasons = {}) {
  return RunVerdict{outcome, exit_code, true, std::move(reasons)};
}

// The other program's conversion began here and has not finished: the two
// programs' steps must not mix, so that program finishes it.
bool OtherPartWay(const Run& run) {
  return run.record.state == RecordState::kPartWay && !run.record.Current().program.empty() &&
         !OwnRecord(run);
}

bool OwnersNotPutRight(const Run& run) {
  return !run.record_entry.owners_not_put_right.empty();
}

int ConvertedExitCode(const Run& run) {
  return OwnersNotPutRight(run) ? kExitOwnerOrModeNotKept : kExitConverted;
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

// The facts, in the order the screens tell them, for which a run that goes
// ahead would stop on a file error.
std::vector<RunReason> StopReasons(const Run& run) {
  std::vector<RunReason> reasons;
  if (AnyStepStops(run.looks)) reasons.push_back(RunReason::kStepStops);
  if (RecordUnreadable(run)) reasons.push_back(RunReason::kRecordUnreadable);
  if (RecordCannotBeWritten(run)) reasons.push_back(RunReason::kRecordCannotBeWritten);
  if (KeptFolderBlocked(run)) reasons.push_back(RunReason::kKeptFolderBlocked);
  return reasons;
}

std::vector<RunReason> OwnerReasons(const Run& run) {
  std::vector<RunReason> reasons;
  if (AnyOwnerLost(run.looks)) reasons.push_back(RunReason::kOwnerLost);
  if (OwnersNotPutRight(run)) reasons.push_back(RunReason::kOwnersNotPutRight);
  return reasons;
}

std::vector<RunReason> LockReasons(const Run& run) {
  std::vector<RunReason> reasons;
  if (run.lock_look_failure.failed()) reasons.push_back(RunReason::kLockNotLooked);
  if (run.lock.failure.failed()) reasons.push_back(RunReason::kLockFileUnreadable);
  return reasons;
}

}  // namespace

bool RunVerdict::Because(RunReason reason) const {
  return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
}

std::optional<RunVerdict> DecideAtLock(const Run& run) {
  if (run.lock.state == kDosRunLockHeld) {
    return Stops(RunOutcome::kAnotherRunAtWork, kExitTryAgainLater);
  }
  // Only --check looks at the lock without taking it; a run whose lock
  // fails has stopped with the failure's report before its look.
  std::vector<RunReason> lock = LockReasons(run);
  if (!lock.empty()) return Stops(RunOutcome::kLockNotSeen, kExitCheckFailed, std::move(lock));
  return std::nullopt;
}

RunVerdict DecideRun(const Run& run) {
  const std::span<const RunStep> steps = run.program->steps;
  if (std::optional<RunVerdict> at_lock = DecideAtLock(run)) return *std::move(at_lock);
  if (run.record.state == RecordState::kDamaged) {
    return Stops(RunOutcome::kRecordDamaged, kExitWrongRelease);
  }
  if (OtherPartWay(run)) return Stops(RunOutcome::kOtherPartWay, kExitWrongRelease);
  if (run.record.Current().undo_begun) return Stops(RunOutcome::kUndoPartWay, kExitWrongRelease);
  if (Finished(run.record) && NothingToChange(run.looks)) {
    return Stops(OwnRecord(run) ? RunOutcome::kConverted : RunOutcome::kConvertedByOther,
                 ConvertedExitCode(run), OwnerReasons(run));
  }
  if (NoRecordFileFound(steps, run.looks)) {
    return Stops(RunOutcome::kNotGameDirectory, kExitNotGameDirectory);
  }
  const int refusal = RefusalExitCode(run);
  if (refusal == kExitWrongRelease) return Stops(RunOutcome::kRefused, refusal);
  if (KeptFolderRefused(run)) {
    return Stops(RunOutcome::kKeptFolderRefused, kExitWrongRelease,
                 {RunReason::kKeptFolderRefused});
  }
  if (refusal == kExitTryAgainLater) return Stops(RunOutcome::kHeldOpen, refusal);
  std::vector<RunReason> stop = StopReasons(run);
  if (!stop.empty()) return GoesAhead(RunOutcome::kWouldStop, kExitCheckFailed, std::move(stop));
  std::vector<RunReason> owners = OwnerReasons(run);
  if (!owners.empty()) {
    return GoesAhead(RunOutcome::kOwnersNotKept, kExitOwnerOrModeNotKept, std::move(owners));
  }
  return GoesAhead(RunOutcome::kGoesThrough, 0);
}
