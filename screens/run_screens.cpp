// Every line here is console text (DoorWriteLnOrStop and its kin,
// console.h): the lines before the question and those of --check come
// before any change, and a file error stored on the way (the lock, the
// owner's account, the look) stops the program with its report at the next
// of them, in place of whatever it would have said. One line is plain
// output, dropped then: "Aborted.", after a question answered no.

#include "run_screens.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "dos_file.h"
#include "exit_codes.h"
#include "plain_text.h"
#include "step_screens.h"

namespace {

std::string_view KindText(RecordKind kind) {
  return kind == RecordKind::kObjects ? "object records" : "player records";
}

// The code comes from the DosResult and is padded by CodeText, so a code of 5 is written as
// "Runtime error 005".
std::string StopText(const DosResult& stop) {
  return "a run would stop with Runtime error " + CodeText(stop.code()) + ".";
}

std::string LockFileName() {
  return std::string(kDosRunLockFileName);
}

// Where the lock file names the other run's machine: "convert07 on node2".
std::string LockHolderText(const DosRunLockOwner& holder, bool elsewhere) {
  // The host is named only when the run is elsewhere; the process number and start time follow in
  // every case.
  std::string text = holder.program;
  if (elsewhere) text += " on " + holder.host;
  return text + " (process " + std::to_string(holder.pid) + "), since " + holder.since;
}

// Shared by the conversion, rename and numbered-file checks for their kDirectoryLocked stop, so
// all three say it the same way.
const std::string_view kDirectoryLockedText =
    "  The game directory is not writable: a run would stop with Runtime error 005.";

// What a twin record file holds, as the refusal names it.
std::string TwinText(const StepLook& look, size_t i) {
  // twin_files runs parallel to twins and may be shorter; EntryRefusalLines calls this only for an
  // index that twin_files covers.
  const RecordFileFinding& found = look.plan.twin_files[i];
  if (found.open_code != kDosOk) return "  " + look.plan.twins[i] + ": cannot be read";
  return "  " + look.plan.twins[i] + ": release " + std::string(ReleaseName(found.release)) + ", " +
         DoorNumberText(found.records) + " " + std::string(KindText(look.file.kind));
}

// How an operator names a release with --from.
std::string_view FromOptionText(Release release) {
  // Beta 3 has its own spelling for --from; every other release uses ReleaseName.
  return release == Release::kBeta3 ? "0.08b3" : ReleaseName(release);
}

// What a run would do with a file of `release`.
std::string ReadingOutcome(Release release, Release own) {
  // Follows the same order in which an action is chosen for a file: the own release converts, 0.08
  // is left, and any other release names its converter.
  if (release == own) return "this program would convert them to 0.08";
  if (release == Release::k08) return "this program would leave them as they are";
  return std::string(ConverterOf(release)) + " converts them";
}

// A file the bytes cannot decide: what each reading would mean, and the
// option that names the release.
// On a shared drive the file is read twice first (StepLook's file.changing):
// one that changed between is being written on another machine, and no
// release is advised for it; one that did not may still be an old copy the
// drive keeps, which the advice says.
std::vector<std::string> UndecidedLines(const std::string& name, const StepLook& look) {
  std::vector<std::string> lines;
  // A file that changed between reads gets no readings and no --from advice, since no reading of
  // it can be trusted.
  if (look.file.changing) {
    lines.push_back(name + " changed while it was read: a game or a run on another machine");
    lines.push_back("that uses this directory is writing it. Stop it, then run again.");
    return lines;
  }
  lines.push_back(name + " fits more than one release, and its records cannot tell which:");
  std::string options;
  // Each reading's record count is the size divided by that reading's record size, truncated:
  // 2,000 bytes read as 100-byte records give 20, and read as 300-byte records give 6. The options
  // join as "--from A, --from B or --from C", one per reading.
  for (size_t i = 0; i < look.file.finding.readings.size(); ++i) {
    const Release reading = look.file.finding.readings[i];
    const uint16_t record_size = LayoutOf(look.file.kind, reading).record_size;
    lines.push_back("  as " + std::string(ReleaseName(reading)) + ": " +
                    DoorNumberText(look.file.finding.size / record_size) + " " +
                    std::string(KindText(look.file.kind)) + "; " +
                    ReadingOutcome(reading, look.file.own) + ".");
    if (i > 0) options += i + 1 == look.file.finding.readings.size() ? " or " : ", ";
    options += "--from " + std::string(FromOptionText(reading));
  }
  lines.push_back("If you know its release, run again with " + options + ".");
  lines.push_back("Converting converted records again scrambles them: keep a backup.");
  // read_twice marks a file that was read twice on a shared drive without changing; the extra
  // warning still stands for it.
  if (look.file.read_twice) {
    lines.push_back("On a shared drive this look may show a copy another machine is still");
    lines.push_back("writing: stop the game on every machine before you name its release.");
  }
  return lines;
}

// An entry under a record file's temporary name, which the run replaces:
// a leftover of the stopped run the record shows, or anything else.
std::vector<std::string> LeftoverLines(const StepLook& look, std::string_view replaced) {
  // leftover_recorded chooses between a stopped run's leftover and an entry that no run left; only
  // the latter asks the operator to move it out first.
  if (look.plan.leftover_recorded) {
    return {look.plan.leftover + " is here, left by the stopped run " +
            std::string(kConversionRecordName) + " records: " + std::string(replaced)};
  }
  return {look.plan.leftover + " is here, left by no run " + std::string(kConversionRecordName) +
              " records: " + std::string(replaced),
          "Move it out of the game directory first if it is yours."};
}

// An entry under the temporary name that the run replaces: not one it puts
// in place, nor one that may be the only copy of a missing file.
bool LeftoverToReplace(const StepLook& look) {
  // A kPutInPlace leftover is the converted file itself and a kOnlyCopy one may be the only copy,
  // so neither of them is replaced.
  return !look.plan.leftover.empty() && look.plan.action != StepAction::kPutInPlace &&
         look.plan.begin_forbidden != BeginForbidden::kOnlyCopy;
}

std::string EntryName(const RunStep& step, const StepLook& look) {
  // Record-file steps take the name RecordFileName gives; other steps take their first planned
  // name, or an empty one where there is none.
  if (step.Kind() == StepKind::kRecordFile) return RecordFileName(step.RecordFile(), look);
  return look.plan.names.empty() ? std::string() : look.plan.names.front();
}

// The lines that tell why a step's entry keeps the run from beginning, and
// what to do; written before the question, and by --check.
std::vector<std::string> EntryRefusalLines(const RunStep& step, const StepLook& look) {
  std::vector<std::string> lines;
  const std::string name = EntryName(step, look);
  // kNone adds nothing, and an empty list is what the callers take as no refusal.
  switch (look.plan.begin_forbidden) {
    case BeginForbidden::kNone:
      break;
    case BeginForbidden::kCaseTwins: {
      // For a record file, the twins are headed by its banner name rather than by one of the twin
      // spellings.
      const std::string shown =
          step.Kind() == StepKind::kRecordFile ? DisplayName(step.RecordFile()) : name;
      lines.push_back(shown + " is here twice, in spellings that differ only in case:");
      for (size_t i = 0; i < look.plan.twins.size(); ++i) {
        // twins without a matching twin_files entry are listed by name only.
        lines.push_back(i < look.plan.twin_files.size() ? TwinText(look, i)
                                                        : "  " + look.plan.twins[i]);
      }
      lines.push_back("Keep the right one and move the other out of the game directory.");
      break;
    }
    case BeginForbidden::kSymbolicLink:
      // The link's target decides the advice: only a link to a regular file offers running the
      // program where that file is.
      if (look.file.entry.target_kind == kDosRegularFile) {
        lines.push_back(name + " is a symbolic link to " + look.file.entry.target_path + ".");
        lines.push_back("Run the program where that file is, or put the file itself in the");
        lines.push_back("place of the link.");
      } else if (look.file.entry.target_kind == kDosNoEntry) {
        lines.push_back(name + " is a symbolic link that leads to no file.");
        lines.push_back("Put the file itself in the place of the link.");
      } else {
        lines.push_back(name + " is a symbolic link to " + look.file.entry.target_path +
                        ", which is not a file.");
        lines.push_back("Put the file itself in the place of the link.");
      }
      break;
    case BeginForbidden::kHardLinks:
      lines.push_back(name + " has " + std::to_string(look.file.entry.links) +
                      " names (hard links): converting one would leave the others old.");
      lines.push_back("Give it a name of its own: " + OwnNameCommand(name));
      break;
    case BeginForbidden::kHeldOpen:
      // holders and held_files run in parallel, one line per holder, followed by one advice line.
      for (size_t i = 0; i < look.plan.holders.size(); ++i) {
        lines.push_back(look.plan.held_files[i] + " is open in " +
                        HolderText(look.plan.holders[i]) + ".");
      }
      lines.push_back("Stop the game (or the program that holds it), then run again.");
      break;
    case BeginForbidden::kOnlyCopy:
      lines.push_back(name + " is missing, and " + look.plan.leftover + " is here: it may be the");
      lines.push_back("only copy of the " + std::string(KindText(look.file.kind)) +
                      ", and no run " + std::string(kConversionRecordName) +
                      " records left it complete.");
      lines.push_back("If it holds them, give it the name " + name +
                      "; else move it out of the game");
      lines.push_back("directory. Then run again.");
      break;
  }
  return lines;
}

// --- --check: record files --------------------------------------------------------

void ShowRecordFileFound(const StepLook& look) {
  const RecordFileFinding& found = look.file.finding;
  // The record size shown is that of the found release's layout, and the bytes over are named only
  // when the remainder is not zero.
  const uint16_t record_size = LayoutOf(look.file.kind, found.release).record_size;
  std::string line = found.spelling + ": " + DoorNumberText(found.size) + " bytes, release " +
                     std::string(ReleaseName(found.release)) + ", " +
                     DoorNumberText(found.records) + " " + std::string(KindText(look.file.kind)) +
                     " of " + std::to_string(record_size) + " bytes";
  if (found.remainder != 0) line += " and " + DoorNumberText(found.remainder) + " bytes over";
  CheckLine(line + ".");
}

void ShowConversionCheck(const RecordFileUse& use, const StepLook& look) {
  // A predicted stop prints its reason and returns; only a plan with no stop, or one not handled
  // here, reaches the would-convert line.
  switch (look.plan.predicted_stop) {
    case PredictedStop::kReadOnly:
      CheckLine("  It is read-only: " + StopText(look.plan.stop_code));
      return;
    case PredictedStop::kTempInTheWay:
      CheckLine("  " + std::string(use.temp_name) +
                " is in the way: " + StopText(look.plan.stop_code));
      return;
    case PredictedStop::kDirectoryLocked:
      CheckLine(kDirectoryLockedText);
      return;
    case PredictedStop::kNotWritableForYou:
      CheckLine("  It is not writable for you: " + StopText(look.plan.stop_code));
      return;
    case PredictedStop::kFileTooLarge:
      CheckLine("  The converted file needs " + DoorNumberText(look.plan.needed_bytes) +
                " bytes; files may have " + DoorNumberText(look.plan.available_bytes) +
                " (ulimit -f):");
      CheckLine("  " + StopText(look.plan.stop_code));
      return;
    case PredictedStop::kNoRoom:
      CheckLine("  The converted file needs " + DoorNumberText(look.plan.needed_bytes) +
                " bytes; the disk has " + DoorNumberText(look.plan.available_bytes) + " free:");
      CheckLine("  " + StopText(look.plan.stop_code));
      return;
    default:
      break;
  }
  std::string action = "  A run would convert it to 0.08";
  if (look.file.finding.remainder != 0) action += ", dropping the bytes over";
  // owner_lost names the exit code kExitOwnerOrModeNotKept that the run would end with.
  if (look.plan.owner_lost) {
    action +=
        "; it would then be yours (exit code " + std::to_string(kExitOwnerOrModeNotKept) + ")";
  }
  CheckLine(action + ".");
}

void ShowRecordFileCheck(const RecordFileUse& use, const StepLook& look,
                         bool stops_before_question) {
  // The order of the tests decides the single report a record file gets: refusals whose lines say
  // it all, an absent file, a leftover to put in place, a predicted stop, an undecided release,
  // then the found line and the action.
  const std::string name = DisplayName(use);
  if (look.plan.begin_forbidden == BeginForbidden::kCaseTwins ||
      look.plan.begin_forbidden == BeginForbidden::kSymbolicLink) {
    return;  // the refusal's own lines say it all
  }
  if (look.file.finding.spelling.empty() && look.plan.action == StepAction::kNothing &&
      look.plan.predicted_stop == PredictedStop::kNone) {
    // Not there, in a directory the other program's record shows
    // converted: its release has no such file.
    CheckLine(name + ": not found; a run leaves it.");
    return;
  }
  if (look.plan.action == StepAction::kPutInPlace) {
    CheckLine(name + ": not found; " + look.plan.leftover + " holds it converted, left by the");
    CheckLine("  stopped run " + std::string(kConversionRecordName) +
              " records: a run would give it the name " + name + ".");
    return;
  }
  switch (look.plan.predicted_stop) {
    case PredictedStop::kMissing:
      CheckLine(name + ": not found.");
      // A run that stops before its question creates nothing.
      if (look.plan.begin_forbidden == BeginForbidden::kNone && !stops_before_question) {
        CheckLine("  A run would create an empty " + std::string(use.final_name) +
                  " and stop with Runtime error 002.");
      }
      return;
    case PredictedStop::kCannotSearch:
      CheckLine(name + ": the game directory cannot be searched for it.");
      CheckLine("  A run would stop with Runtime error " + CodeText(look.plan.stop_code.code()) +
                ".");
      return;
    case PredictedStop::kCannotRead:
      CheckLine(name + ": " + look.file.finding.spelling + " cannot be read.");
      // A file another program holds with no sharing (Windows): the run
      // stops before its question, as the lines below it say.
      if (look.plan.begin_forbidden != BeginForbidden::kHeldOpen) {
        CheckLine("  A run would stop with Runtime error " + CodeText(look.plan.stop_code.code()) +
                  ".");
      }
      return;
    default:
      break;
  }
  // An undecided file gets its reading lines in place of the found line; the first is unindented
  // and the rest are indented under it.
  if (look.file.finding.evidence == Evidence::kUndecided) {
    const std::vector<std::string> lines = UndecidedLines(look.file.finding.spelling, look);
    for (size_t i = 0; i < lines.size(); ++i) CheckLine((i == 0 ? "" : "  ") + lines[i]);
    if (look.plan.begin_forbidden == BeginForbidden::kNone) {
      CheckLine("  A run would stop before its question and change nothing.");
    }
    return;
  }
  ShowRecordFileFound(look);
  if (look.file.finding.evidence == Evidence::kStated) {
    CheckLine("  Its records cannot tell its release; --from names it.");
  }
  // A forbidden begin leaves the action unsaid; ShowStepCheck adds the refusal lines after this.
  if (look.plan.begin_forbidden != BeginForbidden::kNone) return;
  switch (look.plan.action) {
    case StepAction::kLeave:
      CheckLine("  A run would leave it as it is.");
      break;
    case StepAction::kWrongRelease:
      CheckLine("  A run would change nothing: " +
                std::string(ConverterOf(look.file.finding.release)) + " converts it.");
      break;
    default:
      ShowConversionCheck(use, look);
      break;
  }
}

// --- --check: side files ------------------------------------------------------------

// The rename as --check names it: the run's own announcement, else
// " comments.txt => comments.dat".
std::string RenameLabel(const FileRename& rename) {
  if (!rename.announcement.empty()) return std::string(rename.announcement);
  std::string label = " ";
  label.append(rename.old_name).append(" => ").append(rename.new_name);
  return label;
}

// What the mail step does with the old files: they go into the kept folder
// ("moved into OLD07"), or, for a conversion that keeps nothing, away.
std::string MovedText(std::string_view kept_folder) {
  return kept_folder.empty() ? "deleted" : "moved into " + std::string(kept_folder);
}

// --- The record of the conversion ---------------------------------------------------

// The way back from the current conversion, once it has finished: the
// folder that keeps its old files, as spelled on disk, and its program's
// undo. Empty where it kept nothing (an earlier version's conversion) or its
// folder is no longer a folder here.
std::string WayBackText(const Run& run) {
  // The program named is the one in the record's current conversion, not this run's program.
  const std::string& folder = run.record_entry.kept_folder_found;
  if (folder.empty()) return "";
  return "The old files are kept in " + folder + "; " + run.record.Current().program +
         " --undo puts them back.";
}

// The way back from the conversion a run would make, for --check; empty
// where the run would keep nothing.
std::string RunWayBackText(const Run& run) {
  // Empty also where the kept folder's look did not succeed (kept_folder_code other than kDosOk).
  if (!KeepsOldFiles(run) || run.kept_folder_code != kDosOk) return "";
  return "A run keeps the old files in " + run.kept_folder + "; " + std::string(run.program->name) +
         " --undo then puts them back.";
}

std::string ConvertedByText(const Conversion& record) {
  return "This directory was converted by " + record.program + " " + record.version + " on " +
         record.finished;
}

// The damaged line number comes from the record as it was read.
std::vector<std::string> DamagedRecordLines(const ConversionRecord& record) {
  return {RecordName() + " is not a conversion record as these programs write it (line " +
              std::to_string(record.damaged_line) + ").",
          "If it was this directory's record, it is damaged: delete it to let the files",
          "decide, then run again."};
}

// Why the record's own entry keeps the run from beginning: twins, or
// another program that holds it open.
std::vector<std::string> RecordEntryLines(const Run& run) {
  // The twin, link and holder checks are independent, so one record entry may yield lines from
  // several of them; the stop advice follows the holders only when there are any.
  std::vector<std::string> lines;
  const RecordEntryLook& entry = run.record_entry;
  if (!entry.twins.empty()) {
    lines.push_back(RecordName() + " is here twice, in spellings that differ only in case:");
    for (const std::string& twin : entry.twins) lines.push_back("  " + twin);
    lines.push_back("Keep the right one and move the other out of the game directory.");
  }
  if (entry.links > 1) {
    lines.push_back(RecordName() + " has " + std::to_string(entry.links) +
                    " names (hard links): the record needs one of its own.");
    lines.push_back("Give it a name of its own: " + OwnNameCommand(RecordName()));
  }
  for (const DosFileHolder& holder : entry.holders) {
    lines.push_back(RecordName() + " is open in " + HolderText(holder) + ".");
  }
  if (!entry.holders.empty()) {
    lines.push_back("Stop the game (or the program that holds it), then run again.");
  }
  return lines;
}

// --check: what the record says, before the steps.
void ShowRecordCheck(const Run& run) {
  const Conversion& record = run.record.Current();
  // kNone tells a record whose conversion was undone from none at all; kPartWay with no program is
  // a record begun before its first step.
  switch (run.record.state) {
    case RecordState::kNone:
      CheckLine(RecordName() + (run.record.undone ? ": its conversion was undone; the files decide."
                                                  : ": none; the files decide."));
      break;
    case RecordState::kUnreadable:
      CheckLine(RecordName() + ": cannot be read; " + StopText(run.record.open_code));
      break;
    case RecordState::kDamaged:
      for (const std::string& line : DamagedRecordLines(run.record)) CheckLine(line);
      break;
    case RecordState::kFinished:
      CheckLine(RecordName() + ": converted by " + record.program + " " + record.version +
                ", finished on " + record.finished + ".");
      break;
    case RecordState::kPartWay:
      if (record.program.empty()) {
        CheckLine(RecordName() + ": begun, with no step yet; the files decide.");
        break;
      }
      CheckLine(RecordName() + ": a conversion by " + record.program + " " + record.version +
                " began on " + record.started + " and stopped part-way.");
      // A part-way conversion by another program adds which program finishes it.
      if (record.program != run.program->name) {
        CheckLine("  " + record.program + " finishes it.");
      }
      break;
  }
  // Owner repairs and entry refusals follow whatever state the record is in, and one blank line
  // ends the section.
  for (const OwnerNotKept& owner : run.record_entry.owners_not_put_right) {
    CheckLine("  " + owner.name + " still lacks its owner or mode; to put them back, run:");
    CheckLine("    " + owner.repair);
  }
  for (const std::string& line : RecordEntryLines(run)) CheckLine("  " + line);
  DoorNewLineOrStop();
}

// --check: a step the record shows done; kept_folder: where its conversion
// keeps what it removed (empty: a conversion that kept nothing).
void ShowDoneStepCheck(const RunStep& step, const StepLook& look, std::string_view kept_folder) {
  // kFoundDone is a step the files show done while the record only announced it; any other
  // caller's step is one the record shows done.
  const std::string how = look.recorded == StepRecorded::kFoundDone
                              ? "done (the files show it; " + RecordName() + " announced it)"
                              : "done before (" + RecordName() + ")";
  switch (step.Kind()) {
    case StepKind::kRecordFile:
      CheckLine(DisplayName(step.RecordFile()) + ": converted, " + how + ": a run leaves it.");
      break;
    case StepKind::kRename:
      CheckLine(RenameLabel(step.Rename()) + "  " + how);
      break;
    case StepKind::kMoveNumbered:
      CheckLine(" Old " + std::string(step.Numbered().suffix) +
                " files: " + MovedText(kept_folder) + ", " + how);
      break;
  }
  // stray and cut_short can both be set, and each gets its own indented line.
  if (!look.stray.empty()) {
    CheckLine("  " + look.stray +
              " is here, but no run of this conversion left it: a run leaves it.");
  }
  if (!look.cut_short.empty()) {
    CheckLine("  " + look.cut_short +
              " holds it too (a rename cut short): a run removes that name.");
  }
}

void ShowRenameCheck(const FileRename& rename, const StepLook& look) {
  const std::string label = RenameLabel(rename);
  // Predicted stops come first and end the entry; then a cut-short rename, a planned change, a
  // taken new name, an announced rename not found, and last an unannounced one, whose line names
  // only the old name.
  switch (look.plan.predicted_stop) {
    case PredictedStop::kCannotSearch:
      CheckLine(label + "  the game directory cannot be searched;");
      CheckLine("  " + StopText(look.plan.stop_code));
      return;
    case PredictedStop::kNewNameTaken:
      CheckLine(label + "  refused: " + std::string(rename.new_name) + " exists;");
      CheckLine("  " + StopText(look.plan.stop_code));
      return;
    case PredictedStop::kDirectoryLocked:
      CheckLine(label + "  would be renamed;");
      CheckLine(kDirectoryLockedText);
      return;
    default:
      break;
  }
  if (!look.cut_short.empty()) {
    CheckLine(label + "  renamed, but cut short: both names hold the file;");
    CheckLine("  a run removes " + look.cut_short + ".");
  } else if (look.plan.action == StepAction::kChange) {
    CheckLine(label + "  would be renamed");
  } else if (look.new_name_exists) {
    CheckLine(label + "  not renamed: the new name exists");
  } else if (!rename.announcement.empty()) {
    CheckLine(label + "  not found");
  } else {
    CheckLine(" " + std::string(rename.old_name) + "  not found, nothing to do");
  }
}

// File names, a few to a line.
void ShowNamesFewToALine(const std::vector<std::string>& names) {
  // Five names per line: 12 names make lines of 5, 5 and 2. Each line opens with its leading space
  // plus the space written before each name.
  constexpr size_t kNamesPerLine = 5;
  for (size_t first = 0; first < names.size(); first += kNamesPerLine) {
    std::string line = " ";
    for (size_t i = first; i < names.size() && i < first + kNamesPerLine; ++i) {
      line += ' ';
      line += names[i];
    }
    CheckLine(line);
  }
}

void ShowNumberedFilesCheck(const NumberedFiles& files, const StepLook& look,
                            std::string_view kept_folder) {
  const std::string kind = "Old " + std::string(files.suffix) + " files: ";
  // A failed search reports nothing else about the files.
  if (look.plan.predicted_stop == PredictedStop::kCannotSearch) {
    CheckLine(" " + kind + "the game directory cannot be searched;");
    CheckLine("  " + StopText(look.plan.stop_code));
    return;
  }
  const int64_t count = static_cast<int64_t>(look.plan.names.size());
  CheckLine(
      " " + kind +
      (count > 0 ? DoorNumberText(count) + " would be " + MovedText(kept_folder) + ":" : "none"));
  // Kept files are listed instead of the names to move, and no stop line follows them.
  if (!look.plan.kept.empty()) {
    CheckLine("  " + DoorNumberText(static_cast<int64_t>(look.plan.kept.size())) +
              " kept: no record file is converted, so they are the 0.08 game's:");
    ShowNamesFewToALine(look.plan.kept);
    return;
  }
  ShowNamesFewToALine(look.plan.names);
  // Only one of the two stops can be named, and it comes after the list of names.
  if (look.plan.predicted_stop == PredictedStop::kReadOnly) {
    CheckLine("  One of them is read-only: " + StopText(look.plan.stop_code));
  } else if (look.plan.predicted_stop == PredictedStop::kDirectoryLocked) {
    CheckLine(kDirectoryLockedText);
  }
}

// Each kind's own --check lines; `stops`: the run stops before its
// question; `kept_folder`: where the run keeps what it removes.
void ShowKindCheck(const RunStep& step, const StepLook& look, bool stops,
                   std::string_view kept_folder) {
  // std::visit calls the lambda for the alternative that step.work holds; only the record-file one
  // is given `stops`.
  std::visit(EachKind{
                 [&](const RecordFileStep& kind) { ShowRecordFileCheck(kind.use, look, stops); },
                 [&](const RenameStep& kind) { ShowRenameCheck(kind.rename, look); },
                 [&](const MoveNumberedIntoKept& kind) {
                   ShowNumberedFilesCheck(kind.files, look, kept_folder);
                 },
             },
             step.work);
}

void ShowStepCheck(const Run& run, size_t step_index, bool stops) {
  const RunStep& step = run.program->steps[step_index];
  const StepLook& look = run.looks[step_index];
  if (!step.check_heading.empty()) CheckLine(step.check_heading);
  // A done step gets only its done line: no refusal, redo or leftover lines. Its kept folder is
  // the run's, or empty where the recorded conversion kept nothing.
  if (look.recorded == StepRecorded::kDone || look.recorded == StepRecorded::kFoundDone) {
    // Done by the conversion the run goes on with, in its folder.
    ShowDoneStepCheck(step, look, run.record.Current().kept_folder.empty() ? "" : run.kept_folder);
    return;
  }
  ShowKindCheck(step, look, stops, run.kept_folder);
  const std::vector<std::string> refusal = EntryRefusalLines(step, look);
  for (size_t i = 0; i < refusal.size(); ++i) {
    // Under the file's own line, where it has one.
    const bool own_line = step.Kind() != StepKind::kRecordFile ||
                          (look.plan.begin_forbidden != BeginForbidden::kCaseTwins &&
                           look.plan.begin_forbidden != BeginForbidden::kSymbolicLink);
    // Twins and symbolic links skip the file's own line, so their first refusal line is unindented
    // and the rest are indented; for every other step all lines are indented.
    CheckLine((i > 0 || own_line ? "  " : "") + refusal[i]);
  }
  // One stop line follows all of the refusal lines.
  if (!refusal.empty()) CheckLine("  A run would stop before its question and change nothing.");
  // The record shows the file converted, yet it holds its old release again.
  if (look.recorded == StepRecorded::kRedone) {
    CheckLine("  It holds " + std::string(ReleaseName(look.file.own)) + " records again, though " +
              RecordName() + " shows it converted");
    CheckLine("  (a restored backup): a run converts it again, and no side file.");
  }
  // A leftover is reported after any refusal, worded as what a run would do with it.
  if (LeftoverToReplace(look)) {
    for (const std::string& line : LeftoverLines(look, "a run would replace it.")) {
      CheckLine("  " + line);
    }
  }
}

// --- The verdict's screens ----------------------------------------------------------

std::vector<std::string> LeftAsTheyAreLines(const Run& run) {
  // Only record-file steps planned kLeave give a line, in step order.
  const std::span<const RunStep> steps = run.program->steps;
  std::vector<std::string> lines;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].Kind() != StepKind::kRecordFile ||
        run.looks[i].plan.action != StepAction::kLeave) {
      continue;
    }
    lines.push_back(RecordFileName(steps[i].RecordFile(), run.looks[i]) +
                    " is in the 0.08 format already: it is left as it is.");
  }
  return lines;
}

// Instead of the question: which file holds what and which program converts
// it.
StopScreen RefusalScreen(const Run& run) {
  // The lines build up in order: the record entry's own refusals, each step's refusal lines, then
  // every wrong-release record file, where an undecided one gets its reading lines instead of a
  // release. Converters are named after all the files, once per release in first-seen order. The
  // advice stays empty.
  const std::span<const RunStep> steps = run.program->steps;
  std::vector<Release> releases;  // the other releases found, in order
  StopScreen screen;
  std::vector<std::string>& lines = screen.what;
  lines = RecordEntryLines(run);
  for (size_t i = 0; i < steps.size(); ++i) {
    const StepLook& look = run.looks[i];
    for (std::string& line : EntryRefusalLines(steps[i], look)) lines.push_back(std::move(line));
    if (steps[i].Kind() != StepKind::kRecordFile) continue;
    if (look.plan.action != StepAction::kWrongRelease) continue;
    if (look.file.finding.evidence == Evidence::kUndecided) {
      for (std::string& line : UndecidedLines(RecordFileName(steps[i].RecordFile(), look), look)) {
        lines.push_back(std::move(line));
      }
      continue;
    }
    const Release found = look.file.finding.release;
    lines.push_back(RecordFileName(steps[i].RecordFile(), look) + " holds " +
                    std::string(KindText(look.file.kind)) + " of the " +
                    std::string(ReleaseName(found)) + " release.");
    if (std::find(releases.begin(), releases.end(), found) == releases.end()) {
      releases.push_back(found);
    }
  }
  for (Release found : releases) {
    lines.push_back(std::string(ConverterOf(found)) + " converts " +
                    std::string(ReleaseName(found)) + " files; this program converts " +
                    std::string(ReleaseName(run.program->own)) + " files.");
  }
  return screen;
}

// Instead of the question: the directory holds none of the record files.
StopScreen NotGameDirectoryScreen(const Run& run) {
  std::vector<std::string> names;
  for (const RunStep& step : run.program->steps) {
    // Only record-file steps are named, joined as "A, B or C".
    if (step.Kind() == StepKind::kRecordFile) names.push_back(DisplayName(step.RecordFile()));
  }
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
    list += names[i];
  }
  // The screen's color, then its what lines, then its advice lines.
  return {kLightRed,
          {"No " + list + " here:", run.directory + " is not a " +
                                        std::string(ReleaseName(run.program->own)) +
                                        " game directory."},
          {"Run the program in the game directory, or name it."}};
}

StopScreen AnotherRunAtWorkScreen(const Run& run) {
  // Reuses the lock's own wording, shown in light red.
  const RunAtWork lines = RunAtWorkLines(run.lock);
  return {kLightRed, lines.what, lines.advice};
}

std::string OtherPartWayText(const Conversion& record) {
  return RecordName() + ": a conversion by " + record.program + " began on " + record.started +
         " and stopped part-way.";
}

std::vector<std::string> OtherPartWayLines(const Run& run) {
  // The other program's name is read from the record, so the advice names the program that began
  // the conversion.
  const std::string& other = run.record.Current().program;
  return {
      OtherPartWayText(run.record.Current()),
      other + " finishes it: run " + other + " here, not " + std::string(run.program->name) + "."};
}

std::vector<std::string> UndoPartWayLines(const Run& run) {
  // An undo stopped part-way is finished by this program's --undo before any run.
  return {RecordName() + ": an undo of the conversion began and stopped part-way.",
          "Finish it first: run " + std::string(run.program->name) + " --undo here."};
}

// ours picks the wording: nothing to do at all, or nothing for this program. The way back, the
// owner repairs and the closing line follow in both cases.
void ShowConverted(const Run& run, bool ours) {
  const std::string program(run.program->name);
  DoorWriteLnOrStop(kWhite, ConvertedByText(run.record.Current()) + ",");
  if (ours) {
    DoorWriteLnOrStop(kWhite, "as its record " + RecordName() + " shows: there is nothing to do.");
  } else {
    DoorWriteLnOrStop(kWhite, "as its record " + RecordName() + " shows: " + program +
                                  " has nothing to do here.");
  }
  const std::string way_back = WayBackText(run);
  if (!way_back.empty()) DoorWriteLnOrStop(kGreen, way_back);
  for (const OwnerNotKept& owner : run.record_entry.owners_not_put_right) {
    ShowOwnerRepair(owner.name, owner.repair);
  }
  DoorWriteLnOrStop(kGreen, "Nothing was changed.");
  DoorNewLineOrStop();
}

// The screen of a verdict that stops the run before its question.
// The conversion's own kept folder that the run will not use: what its
// name holds, and what to do.
std::vector<std::string> KeptFolderRefusalLines(const Run& run) {
  std::string what;
  // kNone gives no lines; each other refusal says what holds the folder's name.
  switch (run.kept_folder_refusal) {
    case KeptFolderRefusal::kLink:
      what = "is a symbolic link";
      break;
    case KeptFolderRefusal::kNotAFolder:
      what = "is not a folder";
      break;
    case KeptFolderRefusal::kNotOurs:
      what = "belongs to another user, or is on another file system";
      break;
    case KeptFolderRefusal::kNone:
      return {};
  }
  return {run.kept_folder + " " + what + ",",
          "not the folder where this conversion keeps the old files: the run puts nothing",
          "into it. Put the folder the conversion made back under that name,", "then run again."};
}

// kRefused and kHeldOpen share the refusal screen, whose held-open lines come from each step's
// refusal lines. Outcomes not listed here, such as kGoesThrough, print nothing.
void ShowStop(const Run& run, RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kAnotherRunAtWork:
      ShowStopScreen(AnotherRunAtWorkScreen(run));
      break;
    case RunOutcome::kRecordDamaged:
      ShowStopScreen({kLightRed, DamagedRecordLines(run.record), {}});
      break;
    case RunOutcome::kOtherPartWay:
      ShowStopScreen({kLightRed, OtherPartWayLines(run), {}});
      break;
    case RunOutcome::kUndoPartWay:
      ShowStopScreen({kLightRed, UndoPartWayLines(run), {}});
      break;
    case RunOutcome::kConverted:
      ShowConverted(run, true);
      break;
    case RunOutcome::kConvertedByOther:
      ShowConverted(run, false);
      break;
    case RunOutcome::kNotGameDirectory:
      ShowStopScreen(NotGameDirectoryScreen(run));
      break;
    case RunOutcome::kRefused:
    case RunOutcome::kHeldOpen:
      ShowStopScreen(RefusalScreen(run));
      break;
    case RunOutcome::kKeptFolderRefused:
      ShowStopScreen({kLightRed, KeptFolderRefusalLines(run), {}});
      break;
    default:
      break;
  }
}

// The account the run acts as, where it is not the operator's.
std::vector<std::string> ActingAsLines(const Run& run) {
  // Empty where no account was taken, so ShowNote then writes nothing at all.
  if (!run.account.taken) return {};
  return {ActingAsLine(run.account)};
}

// What the record of the conversion means for the run (a conversion stopped
// part-way, a file converted again, an entry no run left).
std::vector<std::string> RecordNoteLines(const Run& run) {
  // Three kinds of note, in this order: each record file converted again, a part-way conversion
  // whose program and start are known, and each stray entry.
  const std::span<const RunStep> steps = run.program->steps;
  const Conversion& record = run.record.Current();
  std::vector<std::string> lines;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].Kind() != StepKind::kRecordFile ||
        run.looks[i].recorded != StepRecorded::kRedone) {
      continue;
    }
    lines.push_back(RecordFileName(steps[i].RecordFile(), run.looks[i]) + " holds " +
                    std::string(ReleaseName(run.looks[i].file.own)) + " records again, though " +
                    RecordName() + " shows it converted");
    lines.push_back("(a restored backup): the run converts it again, and no side file.");
  }
  if (run.record.state == RecordState::kPartWay && !record.program.empty() &&
      !record.started.empty()) {
    // ours: this program's part-way conversion goes on with its missing steps; for another's, the
    // files decide.
    const bool ours = record.program == run.program->name;
    lines.push_back(RecordName() + ": a conversion by " + record.program + " began on " +
                    record.started + " and stopped part-way;");
    lines.push_back(ours ? "the run does the steps not done." : "the files decide.");
  }
  for (const StepLook& look : run.looks) {
    if (look.stray.empty()) continue;
    lines.push_back(look.stray +
                    " is here, but no run of this conversion left it: it is left alone.");
  }
  return lines;
}

// One line for each temporary name that holds something (a stopped run's
// leftover), which the run replaces.
std::vector<std::string> LeftoverNoteLines(const Run& run) {
  const std::span<const RunStep> steps = run.program->steps;
  std::vector<std::string> lines;
  for (size_t i = 0; i < steps.size(); ++i) {
    const StepLook& look = run.looks[i];
    // A kPutInPlace step gets the give-its-name lines; LeftoverToReplace excludes that action, so
    // such a step never also gets the replace lines.
    if (look.plan.action == StepAction::kPutInPlace) {
      lines.push_back(look.plan.leftover + " holds " + DisplayName(steps[i].RecordFile()) +
                      " converted, left by the stopped run " + RecordName() + " records:");
      lines.push_back("the run gives it its name.");
    }
    if (steps[i].Kind() != StepKind::kRecordFile || !LeftoverToReplace(look)) continue;
    for (std::string& line : LeftoverLines(look, "the run replaces it.")) {
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

// Where free space is short, what keeping the old files costs: they keep
// their room until the kept folder is deleted. Short: less room would be
// left free after the run than the kept files hold.
std::vector<std::string> KeptRoomLines(const Run& run) {
  // Nothing when the program keeps no folder. Only converted files count, and any predicted lack
  // of room ends the note with nothing.
  if (run.program->kept_folder.empty()) return {};
  int64_t old_bytes = 0;
  int64_t new_bytes = 0;
  for (const StepLook& look : run.looks) {
    // A run that will stop for want of room says so itself.
    if (look.plan.predicted_stop == PredictedStop::kNoRoom) return {};
    if (look.plan.action != StepAction::kConvert) continue;
    old_bytes += look.file.finding.size;
    new_bytes += look.plan.needed_bytes;
  }
  const int64_t free_bytes = run.free_bytes;
  // Short means free minus the new bytes is less than the old bytes: old 3,000, new 3,600 and free
  // 5,000 leave 1,400, which is less than 3,000, so the note shows. Unknown (negative) free space,
  // or nothing converted, gives no note.
  if (old_bytes == 0 || free_bytes < 0 || free_bytes - new_bytes >= old_bytes) return {};
  const std::string folder(run.kept_folder);
  return {"Free space is short here. The old files kept in " + folder + " hold " +
              DoorNumberText(old_bytes) + " bytes",
          "until " + folder + " is deleted, once the new release runs well."};
}

// Where the kept folder's name is taken (by the operator's folder, a file,
// a link, in any case), the run keeps the old files in a new folder of its
// own: named before the question, and by --check.
std::string KeptFolderTakenText(const Run& run) {
  // The line needs a new kept folder looked at without error, a run that changes something, and a
  // name that differs from the program's own kept folder.
  if (!run.kept_folder_new || run.kept_folder_code != 0 || NothingToChange(run.looks) ||
      run.kept_folder == run.program->kept_folder) {
    return "";
  }
  return std::string(run.program->kept_folder) + " is taken: the run keeps the old files in " +
         run.kept_folder + ".";
}

std::vector<std::string> KeptFolderTakenLines(const Run& run) {
  const std::string text = KeptFolderTakenText(run);
  if (text.empty()) return {};
  return {text};
}

// The record files taken for the release the operator named (--from).
std::vector<std::string> ReleasesStatedLines(const Run& run) {
  const std::span<const RunStep> steps = run.program->steps;
  std::vector<std::string> lines;
  for (size_t i = 0; i < steps.size(); ++i) {
    const StepLook& look = run.looks[i];
    // Only record files whose release came from --from (Evidence::kStated) are named.
    if (steps[i].Kind() != StepKind::kRecordFile ||
        look.file.finding.evidence != Evidence::kStated) {
      continue;
    }
    lines.push_back(RecordFileName(steps[i].RecordFile(), look) +
                    ": its records cannot tell its release; --from takes it for " +
                    std::string(ReleaseName(look.file.finding.release)) + ".");
  }
  return lines;
}

// The numbered files a run keeps (the new game's), or deletes again after a
// restored backup.
std::vector<std::string> NumberedFilesNoteLines(const Run& run) {
  const std::span<const RunStep> steps = run.program->steps;
  std::vector<std::string> lines;
  for (size_t i = 0; i < steps.size(); ++i) {
    const StepLook& look = run.looks[i];
    if (steps[i].Kind() != StepKind::kMoveNumbered) continue;
    const std::string suffix(steps[i].Numbered().suffix);
    // Kept files take precedence over the redo note; the redo note needs some step redone and this
    // step planned to change something.
    if (!look.plan.kept.empty()) {
      lines.push_back("No record file is converted, so the " + suffix +
                      " files here are the 0.08 game's: kept.");
    } else if (AnyStepRedone(run.looks) && look.plan.action == StepAction::kChange) {
      std::string names;
      // Each name is added with a leading space, all on one line however many there are.
      for (const std::string& name : look.plan.names) names += " " + name;
      lines.push_back("With the restored record files, the run " +
                      (run.kept_folder.empty()
                           ? "deletes their old " + suffix + " files again:"
                           : "moves their old " + suffix + " files into " + run.kept_folder + ":"));
      lines.push_back(names);
    }
  }
  return lines;
}

// What a run that stops before its question comes to, in --check's words.
std::string StopsBeforeQuestionText(const RunVerdict& verdict) {
  // The exit code comes from the verdict, so --check names the code the run would end with.
  return "stop before its question and change nothing (exit code " +
         std::to_string(verdict.exit_code) + ").";
}

// --check's last line: the verdict.
std::string CheckVerdictLine(const RunVerdict& verdict) {
  // kAnotherRunAtWork starts in lowercase because ShowLockCheck ends the line above it with a
  // colon.
  switch (verdict.outcome) {
    case RunOutcome::kAnotherRunAtWork:
      // Under the line that names the other run's process.
      return "a run would " + StopsBeforeQuestionText(verdict);
    case RunOutcome::kRecordDamaged:
    case RunOutcome::kOtherPartWay:
    case RunOutcome::kUndoPartWay:
    case RunOutcome::kRefused:
    case RunOutcome::kKeptFolderRefused:
    case RunOutcome::kHeldOpen:
      return "A run would " + StopsBeforeQuestionText(verdict);
    case RunOutcome::kConverted:
    case RunOutcome::kConvertedByOther:
      return "A run would change nothing: the directory is converted.";
    case RunOutcome::kLockNotSeen:       // its reason's line says it
    case RunOutcome::kNotGameDirectory:  // the run's own screen says it
      return "";
    case RunOutcome::kWouldStop:
      return "A run would not go through.";
    case RunOutcome::kOwnersNotKept:
      return "A run would go through, but end with exit code " + std::to_string(verdict.exit_code) +
             ": owners not kept.";
    case RunOutcome::kGoesThrough:
      return "A run would go through.";
  }
  return "";
}

// --check's last line.
void EndCheck(const RunVerdict& verdict) {
  // An empty verdict line writes nothing, not even a blank line.
  const std::string line = CheckVerdictLine(verdict);
  if (!line.empty()) CheckLine(line);
}

}  // namespace

RunAtWork RunAtWorkLines(const DosRunLock& lock) {
  RunAtWork lines;
  const std::string lock_file = LockFileName();
  // Three cases: a lock file with no whole lock, a lock file from another machine naming its
  // holder, and otherwise a plain notice.
  if (lock.held_by_lock_file && lock.torn) {
    lines.what = {lock_file + " holds no whole lock: a run on another machine is starting and",
                  "writing it, or a run was cut off (a power cut, a crash) before its lock was",
                  "on the disk, having changed nothing."};
    lines.advice = {"If no conversion is starting on a machine that uses this directory,",
                    "delete " + lock_file + ", then run again."};
    return lines;
  }
  if (lock.held_by_lock_file && lock.elsewhere) {
    lines.what = {"Another conversion is at work in this directory:",
                  LockHolderText(lock.holder, true) + "."};
    lines.advice = {"Wait until it has ended, then run again. If that run is known to have",
                    "ended (its machine was switched off or crashed), delete " + lock_file + ",",
                    "then run again."};
    return lines;
  }
  std::string text = "Another conversion is at work in this directory";
  // A holder_pid of 0 or less is left out of the notice.
  if (lock.holder_pid > 0) text += " (process " + std::to_string(lock.holder_pid) + ")";
  lines.what = {text + "."};
  lines.advice = {"Wait until it has ended, then run again."};
  return lines;
}

std::vector<std::string> SharedDriveLines(const DosDrive& drive) {
  // Nothing at all off a shared drive.
  if (!drive.shared) return {};
  return {"The game directory is on a shared drive (" + drive.kind + "):",
          "what runs on other machines that use it (the game, its editor, a backup, an",
          "earlier version of this program) is not seen from here. Stop the game on",
          "every machine first."};
}

void ShowSharedDriveNote(const DosDrive& drive) {
  ShowNote(SharedDriveLines(drive));
}

std::string CodeText(uint16_t code) {
  std::string digits = std::to_string(code);
  // Pads to three digits: 5 gives "005", and a code of four or more digits is written whole.
  return std::string(3 - std::min<size_t>(3, digits.size()), '0') + digits;
}

std::string RecordName() {
  return std::string(kConversionRecordName);
}

std::string HolderText(const DosFileHolder& holder) {
  // A pid of 0 gives no process, only "another program".
  if (holder.pid == 0) return "another program";
  return "process " + std::to_string(holder.pid) + " (" + holder.name + ")";
}

void Warn(std::string_view text) {
  DoorWriteLnOrStop(kLightRed, text);
}

void ShowStopScreen(const StopScreen& screen) {
  // The what lines take the screen's color and the advice is green; every stop screen ends with
  // the same closing line and a blank line.
  for (const std::string& line : screen.what) DoorWriteLnOrStop(screen.color, line);
  for (const std::string& line : screen.advice) DoorWriteLnOrStop(kGreen, line);
  DoorWriteLnOrStop(kGreen, "Nothing was changed.");
  DoorNewLineOrStop();
}

void ShowNote(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) DoorWriteLnOrStop(kWhite, line);
  // The blank line comes only after some lines, so an empty note leaves no gap.
  if (!lines.empty()) DoorNewLineOrStop();
}

std::string_view ConverterOf(Release release) {
  switch (release) {
    case Release::k07:
      return "convert07";
    case Release::kBeta3:
      return "convertb3";
    case Release::k08:
      break;
  }
  return "";
}

std::string ActingAsLine(const DosAccount& account) {
  if (!account.taken) return "";
  // Falls back to the numeric user id where the account has no name.
  const std::string name =
      account.name.empty() ? "user " + std::to_string(account.user) : account.name;
  return "Acting as " + name + ", the owner of the game directory, not as root.";
}

void ShowLockCheck(const Run& run, const RunVerdict& verdict) {
  // Both lock failures may print; only a run at work goes on past them.
  if (verdict.Because(RunReason::kLockNotLooked)) {
    CheckLine("The game directory's lock cannot be looked at: " + StopText(run.lock_look_failure));
  }
  if (verdict.Because(RunReason::kLockFileUnreadable)) {
    CheckLine(LockFileName() + " cannot be read: " + StopText(run.lock.failure));
  }
  if (verdict.outcome != RunOutcome::kAnotherRunAtWork) return;
  const RunAtWork lines = RunAtWorkLines(run.lock);
  // Without a lock file there is one what line, ending in '.': it becomes a colon, EndCheck's
  // lowercase verdict follows it, and the advice is left out. With a lock file, the what and
  // advice lines print in full and the verdict line is written here.
  if (!run.lock.held_by_lock_file) {
    std::string line = lines.what.front();
    line.back() = ':';
    CheckLine(line);
    EndCheck(verdict);
    return;
  }
  for (const std::string& line : lines.what) CheckLine(line);
  for (const std::string& line : lines.advice) CheckLine(line);
  CheckLine("A run would " + StopsBeforeQuestionText(verdict));
}

void ShowRunStop(const Run& run, const RunVerdict& verdict, void (*show_heading)(),
                 bool first_look) {
  if (show_heading != nullptr) show_heading();
  // The acting-as note shows at the first look only; before the look again it was already written
  // by ShowBeforeQuestion.
  if (first_look) ShowNote(ActingAsLines(run));
  ShowStop(run, verdict.outcome);
}

void ShowNothingWasChanged() {
  DoorWriteLnOrStop(kGreen, "Nothing was changed.");
}

void ShowAborted() {
  DoorNewLineOrStop();
  PlainWriteLnIfNoError("Aborted.");
}

void ShowGoingAhead() {
  DoorNewLineOrStop();
  DoorNewLineOrStop();
}

void ShowNoLockOffered() {
  DoorWriteLnOrStop(kWhite,
                    "This file system offers no lock: make sure no other conversion runs here.");
}

void ShowAccountForCheck(const DosAccount& account) {
  // Nothing, not even the blank line, when no account was taken.
  if (!account.taken) return;
  CheckLine(ActingAsLine(account));
  DoorNewLineOrStop();
}

void ShowStaleLockCheck(const DosRunLock& lock) {
  // Only a stale lock that was found gets lines; a torn one and one left by an ended run are
  // worded apart, and a run takes over either one.
  if (!lock.stale_found) return;
  if (lock.torn) {
    CheckLine(LockFileName() + " holds no whole lock: a run on this machine was cut off");
    CheckLine("before its lock was on the disk, having changed nothing: a run takes it over.");
  } else {
    CheckLine(LockFileName() + " is left by " + LockHolderText(lock.stale, false) + ",");
    CheckLine("which has ended: a run takes it over.");
  }
  DoorNewLineOrStop();
}

void ShowBeforeQuestion(const Run& run) {
  // The notes go in this fixed order, each group followed by a blank line only where it has lines.
  ShowNote(ActingAsLines(run));
  ShowNote(SharedDriveLines(run.drive));
  ShowNote(LeftAsTheyAreLines(run));
  ShowNote(ReleasesStatedLines(run));
  ShowNote(LeftoverNoteLines(run));
  ShowNote(RecordNoteLines(run));
  ShowNote(NumberedFilesNoteLines(run));
  ShowNote(KeptFolderTakenLines(run));
  ShowNote(KeptRoomLines(run));
}

void ShowCheckHeading(const std::string& command, const Run& run) {
  // The shared-drive lines and their blank line follow the heading only on a shared drive.
  CheckLine(command + " in " + run.directory + " (nothing is changed):");
  DoorNewLineOrStop();
  for (const std::string& line : SharedDriveLines(run.drive)) CheckLine(line);
  if (run.drive.shared) DoorNewLineOrStop();
}

void CheckLine(std::string_view text) {
  DoorWriteLnOrStop(kLightGrey, text);
}

void ShowCheckReport(const Run& run, const RunVerdict& verdict) {
  const std::span<const RunStep> steps = run.program->steps;
  // The record section comes first for every verdict; kUndoPartWay also gets its finish-the-undo
  // line before the early return below.
  ShowRecordCheck(run);
  if (verdict.outcome == RunOutcome::kUndoPartWay) {
    CheckLine("An undo of the conversion began and stopped part-way: run " +
              std::string(run.program->name) + " --undo to finish it.");
  }
  // Verdicts about the record or a converted directory end the report here, with no step lines.
  switch (verdict.outcome) {
    case RunOutcome::kRecordDamaged:
    case RunOutcome::kOtherPartWay:
    case RunOutcome::kUndoPartWay:
      EndCheck(verdict);
      return;
    case RunOutcome::kConverted:
    case RunOutcome::kConvertedByOther: {
      const std::string way_back = WayBackText(run);
      if (!way_back.empty()) CheckLine(way_back);
      EndCheck(verdict);
      return;
    }
    case RunOutcome::kNotGameDirectory:
      ShowStopScreen(NotGameDirectoryScreen(run));
      EndCheck(verdict);
      return;
    default:
      break;
  }
  // The record files first; a refused one ends the report before the side
  // files. A directory that cannot be searched for the record files cannot
  // be searched for the side files either: a run stops before them.
  bool search_failed = false;
  // Record-file steps come first, noting any failed search; the other steps come after, and only
  // when every search went through. Each step learns through !goes_ahead whether the run stops
  // before its question.
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].Kind() != StepKind::kRecordFile) continue;
    ShowStepCheck(run, i, !verdict.goes_ahead);
    search_failed = search_failed || SearchFailed(run.looks[i]);
  }
  // A wrong-release file ends the report before the side files, with a blank line and the verdict.
  if (AnyRecordFileOfWrongRelease(run.looks)) {
    DoorNewLineOrStop();
    EndCheck(verdict);
    return;
  }
  if (!search_failed) {
    for (size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].Kind() != StepKind::kRecordFile) ShowStepCheck(run, i, !verdict.goes_ahead);
    }
  }
  DoorNewLineOrStop();
  if (verdict.Because(RunReason::kRecordCannotBeWritten)) {
    // The wording depends on whether a record exists: with none, it says the directory is not
    // writable for a new one.
    CheckLine(run.record.state == RecordState::kNone
                  ? RecordName() + " cannot be made: the game directory is not writable;"
                  : RecordName() + " cannot be written;");
    CheckLine(StopText(run.record_entry.write_code));
  }
  // Named only for a run that goes ahead.
  if (verdict.goes_ahead && !KeptFolderTakenText(run).empty()) {
    CheckLine(KeptFolderTakenText(run));
  }
  if (verdict.Because(RunReason::kKeptFolderBlocked)) {
    CheckLine(run.kept_folder + ", where a run keeps the old files, " +
              (run.kept_folder_taken ? "cannot be made;" : "cannot be looked at;"));
    CheckLine(StopText(run.kept_folder_code));
  }
  // The refusal lines get a blank line after them, before the verdict.
  if (verdict.Because(RunReason::kKeptFolderRefused)) {
    for (const std::string& line : KeptFolderRefusalLines(run)) CheckLine(line);
    DoorNewLineOrStop();
  }
  const std::string way_back = RunWayBackText(run);
  // The way back is named only for a run that would go through, whether or not the owners are
  // kept.
  if ((verdict.outcome == RunOutcome::kGoesThrough ||
       verdict.outcome == RunOutcome::kOwnersNotKept) &&
      !way_back.empty()) {
    CheckLine(way_back);
  }
  EndCheck(verdict);
}
