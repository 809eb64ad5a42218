#include "run_flow.h"

#include <vector>

#include "console.h"
#include "dos_file.h"
#include "prompts.h"
#include "run_screens.h"
#include "run_verdict.h"
#include "step_screens.h"
#include "undo.h"
#include "undo_screens.h"

namespace {

// A failure that keeps the run from going on: nothing was changed, and the
// run-time error report ends the program in the line after.
void StopWithFailure(PendingFileError& errors, const DosResult& failure, std::string_view where) {
  ShowNothingWasChanged();
  errors.Store(failure, where);
  DoorNewLineOrStop();  // the run-time error report, in its place
}

void TakeRunLockOrStop(PendingFileError& errors, DosRunLock& lock, std::string_view holder) {
  const DosResult taken = DosTakeRunLock(lock, holder, ConversionRecordTime());
  if (taken.failed()) StopWithFailure(errors, taken, "lock of the game directory");
  if (lock.failure.failed()) StopWithFailure(errors, lock.failure, lock.failure_where);
  if (lock.state == kDosRunLockNotOffered) ShowNoLockOffered();
}

// The start of every run, check and undo after the run lock: the look at
// which files other processes hold (held), which root sees whole, then the
// game directory owner's account taken where root runs in another user's
// directory (DosActAsDirectoryOwner), before anything there is opened. When
// the account cannot be taken, the program ends with the run-time error
// report.
void ActAsDirectoryOwnerOrStop(PendingFileError& errors, DosAccount& account, DosHeldFiles& held) {
  DosLookAtHeldFiles(held);
  const DosResult code = DosActAsDirectoryOwner(account);
  if (code == kDosOk) return;
  errors.Store(code, "change to the account of the game directory's owner");
  DoorNewLineOrStop();  // the run-time error report ends the program here
}

// The run's verdict: its screen and exit code unless the run goes ahead
// (nothing then).
std::optional<int> StopUnlessRunGoesAhead(const Run& run, void (*show_heading)(), bool first_look) {
  const RunVerdict verdict = DecideRun(run);
  if (verdict.goes_ahead) return std::nullopt;
  ShowRunStop(run, verdict, show_heading, first_look);
  return verdict.exit_code;
}

// The undo's verdict: its screen and exit code unless the undo goes ahead
// (nothing then). An undo that cannot look ends with the failure's report.
std::optional<int> StopUnlessUndoGoesAhead(PendingFileError& errors, const Undo& undo) {
  const UndoVerdict verdict = DecideUndo(undo);
  if (verdict.goes_ahead) return std::nullopt;
  if (verdict.outcome == UndoOutcome::kCannotLook) {
    StopWithFailure(errors, verdict.failure, verdict.failure_where);
  }
  ShowUndoStop(undo, verdict);
  return verdict.exit_code;
}

int CheckUndo(Run& run, Undo& undo) {
  ShowCheckHeading(std::string(run.program->name) + " --check --undo", run);
  undo.lock_look_failure = DosLookAtRunLock(undo.lock);
  DosHeldFiles held;
  ActAsDirectoryOwnerOrStop(run.errors, run.account, held);
  ShowAccountForCheck(run.account);
  LookAtUndo(undo, &held);
  const UndoVerdict verdict = DecideUndo(undo);
  ShowUndoCheck(undo, verdict);
  return verdict.exit_code;
}

}  // namespace

Run StartRun(const Program& program, const CommandLine& command) {
  Run run;
  run.program = &program;
  if (command.release_stated) run.stated_release = command.stated_release;
  run.directory = DosCurrentDirectory();
  // A drive that cannot be looked at counts as local.
  static_cast<void>(DosLookAtDrive(run.drive));
  run.errors.SetOnSharedDrive(run.drive.shared);
  return run;
}

int CarryOutFlow(const FlowParts& parts) {
  TakeRunLockOrStop(*parts.errors, *parts.lock, parts.lock_holder);
  // Another run at work stops before any look. A record left only under
  // CONVERT.TMP takes its name (or a stale copy there goes) before the look;
  // where that fails, the first record write tries again and reports it.
  if (parts.lock->state != kDosRunLockHeld) {
    DosHeldFiles held;
    ActAsDirectoryOwnerOrStop(*parts.errors, *parts.account, held);
    if (parts.after_account) parts.after_account();
    static_cast<void>(PutReplacedRecordInPlace());
    parts.look(&held);
  }
  if (std::optional<int> stop = parts.stop(true)) return *stop;
  if (!parts.ask()) {
    ShowAborted();
    return 0;
  }
  ShowGoingAhead();
  // As the owner now, where root ran: the owner's processes are seen, and
  // another user's process that the first look saw holding none of these
  // files is taken to hold none still.
  if (DosRunLockFileStillOurs()) {
    parts.look(nullptr);
  } else {
    // Another run took the lock meanwhile: it is told as at the start.
    static_cast<void>(DosLookAtRunLock(*parts.lock));
    parts.lock->state = kDosRunLockHeld;
  }
  if (std::optional<int> stop = parts.stop(false)) return *stop;
  return parts.carry_out();
}

int RunConversion(Run& run, void (*show_heading)(), const std::function<bool()>& ask,
                  void (*show_closing)()) {
  FlowParts parts;
  parts.lock_holder = run.program->name;
  parts.errors = &run.errors;
  parts.lock = &run.lock;
  parts.account = &run.account;
  parts.look = [&run](const DosHeldFiles* held) { LookAtDirectory(run, held); };
  parts.stop = [&run, show_heading](bool first_look) {
    return StopUnlessRunGoesAhead(run, first_look ? show_heading : nullptr, first_look);
  };
  parts.ask = ask;
  parts.carry_out = [&run, show_closing] {
    const std::vector<OwnerNotKept>& earlier = run.record_entry.owners_not_put_right;
    run.owners_not_kept.insert(run.owners_not_kept.end(), earlier.begin(), earlier.end());
    CarryOutRun(run);
    show_closing();
    return ReportOwnersNotKept(run);
  };
  return CarryOutFlow(parts);
}

int RunCheck(Run& run) {
  ShowCheckHeading(std::string(run.program->name) + " --check", run);
  run.lock_look_failure = DosLookAtRunLock(run.lock);
  if (const std::optional<RunVerdict> at_lock = DecideAtLock(run)) {
    ShowLockCheck(run, *at_lock);
    return at_lock->exit_code;
  }
  ShowStaleLockCheck(run.lock);
  DosHeldFiles held;
  ActAsDirectoryOwnerOrStop(run.errors, run.account, held);
  ShowAccountForCheck(run.account);
  LookAtDirectory(run, &held);
  const RunVerdict verdict = DecideRun(run);
  ShowCheckReport(run, verdict);
  return verdict.exit_code;
}

int RunUndoCommand(Run& run, bool check) {
  Undo undo;
  undo.program = run.program;
  if (check) return CheckUndo(run, undo);
  ShowUndoHeading(*run.program);
  FlowParts parts;
  parts.lock_holder = std::string(run.program->name) + " --undo";
  parts.errors = &run.errors;
  parts.lock = &undo.lock;
  parts.account = &run.account;
  parts.after_account = [&run] { ShowUndoActingAs(run.account); };
  parts.look = [&undo](const DosHeldFiles* held) { LookAtUndo(undo, held); };
  parts.stop = [&run, &undo](bool) { return StopUnlessUndoGoesAhead(run.errors, undo); };
  parts.ask = [&run, &undo] {
    ShowUndoBeforeQuestion(undo, run.drive);
    return AskYesNo("Undo the conversion ", 'N');
  };
  parts.carry_out = [&run, &undo] {
    constexpr UndoScreens kUndoScreens = {ShowUndoProgress};
    ShowUndoEnd(undo, CarryOutUndo(undo, run.errors, kUndoScreens));
    return 0;
  };
  return CarryOutFlow(parts);
}
