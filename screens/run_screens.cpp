#include "run_screens.h"

#include <algorithm>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "dos_file.h"
#include "record_file.h"

namespace {

std::string_view KindText(RecordKind kind) {
  return kind == RecordKind::kObjects ? "object records" : "player records";
}

void Warn(std::string_view text) {
  DoorWriteLn(kLightRed, text);
}

std::string CodeText(uint16_t code) {
  std::string digits = std::to_string(code);
  return std::string(3 - std::min<size_t>(3, digits.size()), '0') + digits;
}

std::string StopText(uint16_t code) {
  return "a run would stop with Runtime error " + CodeText(code) + ".";
}

std::string RunAtWorkText(const DosRunLock& lock) {
  std::string text = "Another conversion is at work in this directory";
  if (lock.holder_pid > 0) text += " (process " + std::to_string(lock.holder_pid) + ")";
  return text;
}

void ShowCheckHeading(std::string_view program_name) {
  CheckLine(std::string(program_name) + " --check in " + DosCurrentDirectory() +
            " (nothing is changed):");
  DoorNewLine();
}

const std::string_view kDirectoryLockedText =
    "  The game directory is not writable: a run would stop with Runtime error 005.";

// What a twin record file holds, as the refusal names it.
std::string TwinText(const StepLook& look, size_t i) {
  const RecordFileFinding& found = look.twin_files[i];
  if (found.open_code != kDosOk) return "  " + look.twins[i] + ": cannot be read";
  return "  " + look.twins[i] + ": release " + std::string(ReleaseName(found.release)) + ", " +
         DoorNumberText(found.records) + " " + std::string(KindText(look.kind));
}

std::string HolderText(const DosFileHolder& holder) {
  if (holder.pid == 0) return "another program";
  return "process " + std::to_string(holder.pid) + " (" + holder.name + ")";
}

// How an operator names a release with --from.
std::string_view FromOptionText(Release release) {
  return release == Release::kBeta3 ? "0.08b3" : ReleaseName(release);
}

// What a run would do with a file of `release`.
std::string ReadingOutcome(Release release, Release own) {
  if (release == own) return "this program would convert them to 0.08";
  if (release == Release::k08) return "this program would leave them as they are";
  return std::string(ConverterOf(release)) + " converts them";
}

// A file the bytes cannot decide: what each reading would mean, and the
// option that names the release.
std::vector<std::string> UndecidedLines(const std::string& name, const StepLook& look) {
  std::vector<std::string> lines;
  lines.push_back(name + " fits more than one release, and its records cannot tell which:");
  std::string options;
  for (size_t i = 0; i < look.finding.readings.size(); ++i) {
    const Release reading = look.finding.readings[i];
    const uint16_t record_size = LayoutOf(look.kind, reading).record_size;
    lines.push_back("  as " + std::string(ReleaseName(reading)) + ": " +
                    DoorNumberText(look.finding.size / record_size) + " " +
                    std::string(KindText(look.kind)) + "; " + ReadingOutcome(reading, look.own) +
                    ".");
    if (i > 0) options += i + 1 == look.finding.readings.size() ? " or " : ", ";
    options += "--from " + std::string(FromOptionText(reading));
  }
  lines.push_back("If you know its release, run again with " + options + ".");
  lines.push_back("Converting converted records again scrambles them: keep a backup.");
  return lines;
}

// An entry under a record file's temporary name, which the run replaces:
// a leftover of the stopped run the record shows, or anything else.
std::vector<std::string> LeftoverLines(const StepLook& look, std::string_view replaced) {
  if (look.leftover_recorded) {
    return {look.leftover + " is here, left by the stopped run " +
            std::string(kConversionRecordName) + " records: " + std::string(replaced)};
  }
  return {look.leftover + " is here, left by no run " + std::string(kConversionRecordName) +
              " records: " + std::string(replaced),
          "Move it out of the game directory first if it is yours."};
}

std::string EntryName(const RunStep& step, const StepLook& look) {
  if (step.kind == StepKind::kRecordFile) return RecordFileName(*step.record_file, look);
  return look.names.empty() ? std::string() : look.names.front();
}

// The lines that tell why a step's entry keeps the run from beginning, and
// what to do; written before the question, and by --check.
std::vector<std::string> EntryRefusalLines(const RunStep& step, const StepLook& look) {
  std::vector<std::string> lines;
  const std::string name = EntryName(step, look);
  switch (look.refusal) {
    case StepRefusal::kNone:
      break;
    case StepRefusal::kCaseTwins: {
      const std::string shown =
          step.kind == StepKind::kRecordFile ? DisplayName(*step.record_file) : name;
      lines.push_back(shown + " is here twice, in spellings that differ only in case:");
      for (size_t i = 0; i < look.twins.size(); ++i) {
        lines.push_back(i < look.twin_files.size() ? TwinText(look, i) : "  " + look.twins[i]);
      }
      lines.push_back("Keep the right one and move the other out of the game directory.");
      break;
    }
    case StepRefusal::kSymbolicLink:
      if (look.entry.target_kind == kDosRegularFile) {
        lines.push_back(name + " is a symbolic link to " + look.entry.target_path + ".");
        lines.push_back("Run the program where that file is, or put the file itself in the");
        lines.push_back("place of the link.");
      } else if (look.entry.target_kind == kDosNoEntry) {
        lines.push_back(name + " is a symbolic link that leads to no file.");
        lines.push_back("Put the file itself in the place of the link.");
      } else {
        lines.push_back(name + " is a symbolic link to " + look.entry.target_path +
                        ", which is not a file.");
        lines.push_back("Put the file itself in the place of the link.");
      }
      break;
    case StepRefusal::kHardLinks:
      lines.push_back(name + " has " + std::to_string(look.entry.links) +
                      " names (hard links): converting one would leave the others old.");
      lines.push_back("Give it a name of its own: " + OwnNameCommand(name));
      break;
    case StepRefusal::kHeldOpen:
      for (size_t i = 0; i < look.holders.size(); ++i) {
        lines.push_back(look.held_files[i] + " is open in " + HolderText(look.holders[i]) + ".");
      }
      lines.push_back("Stop the game (or the program that holds it), then run again.");
      break;
  }
  return lines;
}

void ShowEntryRefusal(const RunStep& step, const StepLook& look) {
  for (const std::string& line : EntryRefusalLines(step, look)) Warn(line);
}

// --- --check: record files --------------------------------------------------------

void ShowRecordFileFound(const StepLook& look) {
  const RecordFileFinding& found = look.finding;
  const uint16_t record_size = LayoutOf(look.kind, found.release).record_size;
  std::string line = found.spelling + ": " + DoorNumberText(found.size) + " bytes, release " +
                     std::string(ReleaseName(found.release)) + ", " +
                     DoorNumberText(found.records) + " " + std::string(KindText(look.kind)) +
                     " of " + std::to_string(record_size) + " bytes";
  if (found.remainder != 0) line += " and " + DoorNumberText(found.remainder) + " bytes over";
  CheckLine(line + ".");
}

void ShowConversionCheck(const RecordFileUse& use, const StepLook& look) {
  switch (look.trouble) {
    case StepTrouble::kReadOnly:
      CheckLine("  It is read-only: " + StopText(look.stop_code));
      return;
    case StepTrouble::kTempInTheWay:
      CheckLine("  " + std::string(use.temp_name) + " is in the way: " + StopText(look.stop_code));
      return;
    case StepTrouble::kDirectoryLocked:
      CheckLine(kDirectoryLockedText);
      return;
    case StepTrouble::kNotWritableForYou:
      CheckLine("  It is not writable for you: " + StopText(look.stop_code));
      return;
    case StepTrouble::kFileTooLarge:
      CheckLine("  The converted file needs " + DoorNumberText(look.needed_bytes) +
                " bytes; files may have " + DoorNumberText(look.available_bytes) + " (ulimit -f):");
      CheckLine("  " + StopText(look.stop_code));
      return;
    case StepTrouble::kNoRoom:
      CheckLine("  The converted file needs " + DoorNumberText(look.needed_bytes) +
                " bytes; the disk has " + DoorNumberText(look.available_bytes) + " free:");
      CheckLine("  " + StopText(look.stop_code));
      return;
    default:
      break;
  }
  std::string action = "  A run would convert it to 0.08";
  if (look.finding.remainder != 0) action += ", dropping the bytes over";
  if (look.owner_lost) action += "; it would then be yours (exit code 68)";
  CheckLine(action + ".");
}

void ShowRecordFileCheck(const RecordFileUse& use, const StepLook& look) {
  const std::string name = DisplayName(use);
  if (look.refusal == StepRefusal::kCaseTwins || look.refusal == StepRefusal::kSymbolicLink) {
    return;  // the refusal's own lines say it all
  }
  switch (look.trouble) {
    case StepTrouble::kMissing:
      CheckLine(name + ": not found.");
      CheckLine("  A run would create an empty " + std::string(use.final_name) +
                " and stop with Runtime error 002.");
      return;
    case StepTrouble::kCannotSearch:
      CheckLine(name + ": the game directory cannot be searched for it.");
      CheckLine("  A run would stop with Runtime error " + CodeText(look.stop_code) + ".");
      return;
    case StepTrouble::kCannotRead:
      CheckLine(name + ": " + look.finding.spelling + " cannot be read.");
      // A file another program holds with no sharing (Windows): the run
      // stops before its question, as the lines below it say.
      if (look.refusal != StepRefusal::kHeldOpen) {
        CheckLine("  A run would stop with Runtime error " + CodeText(look.stop_code) + ".");
      }
      return;
    default:
      break;
  }
  if (look.finding.evidence == Evidence::kUndecided) {
    const std::vector<std::string> lines = UndecidedLines(look.finding.spelling, look);
    for (size_t i = 0; i < lines.size(); ++i) CheckLine((i == 0 ? "" : "  ") + lines[i]);
    if (look.refusal == StepRefusal::kNone) {
      CheckLine("  A run would stop before its question and change nothing.");
    }
    return;
  }
  ShowRecordFileFound(look);
  if (look.finding.evidence == Evidence::kStated) {
    CheckLine("  Its records cannot tell its release; --from names it.");
  }
  if (look.refusal != StepRefusal::kNone) return;
  switch (look.action) {
    case StepAction::kLeave:
      CheckLine("  A run would leave it as it is.");
      break;
    case StepAction::kRefuse:
      CheckLine("  A run would change nothing: " + std::string(ConverterOf(look.finding.release)) +
                " converts it.");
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

// --- The record of the conversion ---------------------------------------------------

// The record as the last look read it, and the program that read it.
ConversionRecord g_record;
std::string g_program;

std::string RecordName() {
  return std::string(kConversionRecordName);
}

std::string ConvertedByText(const ConversionRecord& record) {
  return "This directory was converted by " + record.program + " " + record.version + " on " +
         record.finished;
}

bool OtherFinished(const ConversionRecord& record, std::string_view program) {
  return record.state == RecordState::kFinished && record.program != program;
}

// The recorded files that still lack their owner, group or mode.
std::vector<RecordedOwner> OwnersNotPutRight(const ConversionRecord& record) {
  std::vector<RecordedOwner> owners;
  for (const RecordedOwner& owner : record.owners) {
    if (!OwnerPutRight(owner)) owners.push_back(owner);
  }
  return owners;
}

std::vector<std::string> DamagedRecordLines(const ConversionRecord& record) {
  return {RecordName() + " is not a conversion record as these programs write it (line " +
              std::to_string(record.damaged_line) + ").",
          "If it was this directory's record, it is damaged: delete it to let the files",
          "decide, then run again."};
}

void ShowOwnerRepairs(const std::vector<RecordedOwner>& owners) {
  for (const RecordedOwner& owner : owners) {
    DoorWriteLn(
        kLightRed,
        owner.file + " could not keep its owner, mode or attributes; to put them back, run:");
    DoorWriteLn(kWhite, "  " + owner.repair);
  }
}

// The stops the record brings, before anything else is looked at.
void StopIfRecordSaysSo(std::string_view program, const StepLooks& looks, void (*show_heading)()) {
  const ConversionRecord& record = g_record;
  if (record.state == RecordState::kDamaged) {
    if (show_heading != nullptr) show_heading();
    for (const std::string& line : DamagedRecordLines(record)) Warn(line);
    DoorWriteLn(kGreen, "Nothing was changed.");
    DoorNewLine();
    DoorExit(kExitWrongRelease);
  }
  const bool ours = ConvertedAlready(record, program, looks);
  if (!ours && !OtherFinished(record, program)) return;
  if (show_heading != nullptr) show_heading();
  DoorWriteLn(kWhite, ConvertedByText(record) + ",");
  if (ours) {
    DoorWriteLn(kWhite, "as its record " + RecordName() + " shows: there is nothing to do.");
  } else {
    DoorWriteLn(kWhite, "as its record " + RecordName() + " shows: " + std::string(program) +
                            " has nothing to do here.");
  }
  DoorWriteLn(kGreen, "To have the files decide again, delete " + RecordName() + " and run again.");
  const std::vector<RecordedOwner> owners = OwnersNotPutRight(record);
  ShowOwnerRepairs(owners);
  DoorWriteLn(kGreen, "Nothing was changed.");
  DoorNewLine();
  DoorExit(owners.empty() ? kExitConverted : kExitOwnerOrModeNotKept);
}

// --check: what the record says, before the steps.
void ShowRecordCheck(std::string_view program) {
  const ConversionRecord& record = g_record;
  switch (record.state) {
    case RecordState::kNone:
      CheckLine(RecordName() + ": none; the files decide.");
      break;
    case RecordState::kUnreadable:
      CheckLine(RecordName() + ": cannot be read; " + StopText(record.open_code));
      break;
    case RecordState::kDamaged:
      for (const std::string& line : DamagedRecordLines(record)) CheckLine(line);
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
      if (record.program != program) CheckLine("  It is not this program's: the files decide.");
      break;
  }
  for (const RecordedOwner& owner : OwnersNotPutRight(record)) {
    CheckLine("  " + owner.file + " still lacks its owner or mode; to put them back, run:");
    CheckLine("    " + owner.repair);
  }
  DoorNewLine();
}

// --check: a step the record shows done.
void ShowDoneStepCheck(const RunStep& step, const StepLook& look) {
  const std::string how = look.recorded == StepRecorded::kFoundDone
                              ? "done (the files show it; " + RecordName() + " announced it)"
                              : "done before (" + RecordName() + ")";
  switch (step.kind) {
    case StepKind::kRecordFile:
      CheckLine(DisplayName(*step.record_file) + ": converted, " + how + ": a run leaves it.");
      break;
    case StepKind::kRename:
      CheckLine(RenameLabel(*step.rename) + "  " + how);
      break;
    case StepKind::kDeleteNumbered:
      CheckLine(" Old " + std::string(step.numbered->suffix) + " files: deleted, " + how);
      break;
  }
  if (!look.stray.empty()) {
    CheckLine("  " + look.stray +
              " is here, but no run of this conversion left it: a run leaves it.");
  }
}

void ShowRenameCheck(const FileRename& rename, const StepLook& look) {
  const std::string label = RenameLabel(rename);
  switch (look.trouble) {
    case StepTrouble::kCannotSearch:
      CheckLine(label + "  the game directory cannot be searched;");
      CheckLine("  " + StopText(look.stop_code));
      return;
    case StepTrouble::kNewNameTaken:
      CheckLine(label + "  refused: " + std::string(rename.new_name) + " exists;");
      CheckLine("  " + StopText(look.stop_code));
      return;
    case StepTrouble::kDirectoryLocked:
      CheckLine(label + "  would be renamed;");
      CheckLine(kDirectoryLockedText);
      return;
    default:
      break;
  }
  if (look.action == StepAction::kChange) {
    CheckLine(label + "  would be renamed");
  } else if (look.new_name_exists) {
    CheckLine(label + "  not renamed: the new name exists");
  } else if (!rename.announcement.empty()) {
    CheckLine(label + "  not found");
  } else {
    CheckLine(" " + std::string(rename.old_name) + "  not found, nothing to do");
  }
}

void ShowNumberedFilesCheck(const NumberedFiles& files, const StepLook& look) {
  const std::string kind = "Old " + std::string(files.suffix) + " files: ";
  if (look.trouble == StepTrouble::kCannotSearch) {
    CheckLine(" " + kind + "the game directory cannot be searched;");
    CheckLine("  " + StopText(look.stop_code));
    return;
  }
  const int64_t count = static_cast<int64_t>(look.names.size());
  CheckLine(" " + kind + DoorNumberText(count) + " would be deleted" + (count > 0 ? ":" : ""));
  // The names, a few to a line.
  constexpr size_t kNamesPerLine = 5;
  for (size_t first = 0; first < look.names.size(); first += kNamesPerLine) {
    std::string line = " ";
    for (size_t i = first; i < look.names.size() && i < first + kNamesPerLine; ++i) {
      line += ' ';
      line += look.names[i];
    }
    CheckLine(line);
  }
  if (look.trouble == StepTrouble::kReadOnly) {
    CheckLine("  One of them is read-only: " + StopText(look.stop_code));
  } else if (look.trouble == StepTrouble::kDirectoryLocked) {
    CheckLine(kDirectoryLockedText);
  }
}

void ShowStepCheck(const RunStep& step, const StepLook& look) {
  if (!step.check_heading.empty()) CheckLine(step.check_heading);
  if (look.recorded == StepRecorded::kDone || look.recorded == StepRecorded::kFoundDone) {
    ShowDoneStepCheck(step, look);
    return;
  }
  switch (step.kind) {
    case StepKind::kRecordFile:
      ShowRecordFileCheck(*step.record_file, look);
      break;
    case StepKind::kRename:
      ShowRenameCheck(*step.rename, look);
      break;
    case StepKind::kDeleteNumbered:
      ShowNumberedFilesCheck(*step.numbered, look);
      break;
  }
  const std::vector<std::string> refusal = EntryRefusalLines(step, look);
  for (size_t i = 0; i < refusal.size(); ++i) {
    // Under the file's own line, where it has one.
    const bool own_line =
        step.kind != StepKind::kRecordFile ||
        (look.refusal != StepRefusal::kCaseTwins && look.refusal != StepRefusal::kSymbolicLink);
    CheckLine((i > 0 || own_line ? "  " : "") + refusal[i]);
  }
  if (!refusal.empty()) CheckLine("  A run would stop before its question and change nothing.");
  if (look.recorded == StepRecorded::kRedone) {
    CheckLine("  It holds " + std::string(ReleaseName(look.own)) + " records again, though " +
              RecordName() + " shows it converted");
    CheckLine("  (a restored backup): a run converts it again, and no side file.");
  }
  if (!look.leftover.empty()) {
    for (const std::string& line : LeftoverLines(look, "a run would replace it.")) {
      CheckLine("  " + line);
    }
  }
}

}  // namespace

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

void ShowLeftAsTheyAre(std::span<const RunStep> steps, const StepLooks& looks) {
  bool any = false;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].kind != StepKind::kRecordFile || looks[i].action != StepAction::kLeave) continue;
    DoorWriteLn(kWhite, RecordFileName(*steps[i].record_file, looks[i]) +
                            " is in the 0.08 format already: it is left as it is.");
    any = true;
  }
  if (any) DoorNewLine();
}

void ShowRefusal(std::span<const RunStep> steps, const StepLooks& looks) {
  std::vector<Release> releases;  // the other releases found, in order
  Release own = Release::k07;
  for (size_t i = 0; i < steps.size(); ++i) {
    ShowEntryRefusal(steps[i], looks[i]);
    if (steps[i].kind != StepKind::kRecordFile) continue;
    const StepLook& look = looks[i];
    own = look.own;
    if (look.action != StepAction::kRefuse) continue;
    if (look.finding.evidence == Evidence::kUndecided) {
      for (const std::string& line :
           UndecidedLines(RecordFileName(*steps[i].record_file, look), look)) {
        Warn(line);
      }
      continue;
    }
    const Release found = look.finding.release;
    Warn(RecordFileName(*steps[i].record_file, look) + " holds " +
         std::string(KindText(look.kind)) + " of the " + std::string(ReleaseName(found)) +
         " release.");
    if (std::find(releases.begin(), releases.end(), found) == releases.end()) {
      releases.push_back(found);
    }
  }
  for (Release found : releases) {
    Warn(std::string(ConverterOf(found)) + " converts " + std::string(ReleaseName(found)) +
         " files; this program converts " + std::string(ReleaseName(own)) + " files.");
  }
  DoorWriteLn(kGreen, "Nothing was changed.");
  DoorNewLine();
}

void ShowNotGameDirectory(std::span<const RunStep> steps, Release own) {
  std::vector<std::string> names;
  for (const RunStep& step : steps) {
    if (step.kind == StepKind::kRecordFile) names.push_back(DisplayName(*step.record_file));
  }
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
    list += names[i];
  }
  Warn("No " + list + " here:");
  Warn(DosCurrentDirectory() + " is not a " + std::string(ReleaseName(own)) + " game directory.");
  DoorWriteLn(kGreen, "Run the program in the game directory, or name it.");
  DoorWriteLn(kGreen, "Nothing was changed.");
  DoorNewLine();
}

void StopUnlessConvertible(std::span<const RunStep> steps, const StepLooks& looks, Release own) {
  if (NoRecordFileFound(steps, looks)) {
    ShowNotGameDirectory(steps, own);
    DoorExit(kExitNotGameDirectory);
  }
  const int refusal = RefusalExitCode(looks);
  if (refusal != 0) {
    ShowRefusal(steps, looks);
    DoorExit(refusal);
  }
}

StepLooks LookAtDirectory(std::string_view program, std::span<const RunStep> steps, Release own,
                          void (*show_heading)(), bool before_question) {
  g_record = ReadConversionRecord();
  g_program = std::string(program);
  StepLooks looks = LookAtSteps(steps);
  ApplyConversionRecord(steps, looks, g_record, program);
  StopIfRecordSaysSo(program, looks, show_heading);
  if (RefusalExitCode(looks) != 0 || NoRecordFileFound(steps, looks)) {
    if (show_heading != nullptr) show_heading();
    StopUnlessConvertible(steps, looks, own);
  }
  if (!before_question) {
    for (const RecordedOwner& owner : OwnersNotPutRight(g_record)) {
      AddOwnerNotKept(owner.file, owner.repair);
    }
  }
  return looks;
}

void ShowRecordNotes(std::span<const RunStep> steps, const StepLooks& looks) {
  bool any = false;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].kind != StepKind::kRecordFile || looks[i].recorded != StepRecorded::kRedone) {
      continue;
    }
    DoorWriteLn(kWhite, RecordFileName(*steps[i].record_file, looks[i]) + " holds " +
                            std::string(ReleaseName(looks[i].own)) + " records again, though " +
                            RecordName() + " shows it converted");
    DoorWriteLn(kWhite, "(a restored backup): the run converts it again, and no side file.");
    any = true;
  }
  if (g_record.state == RecordState::kPartWay && !g_record.program.empty() &&
      !g_record.started.empty()) {
    const bool ours = g_record.program == g_program;
    DoorWriteLn(kWhite, RecordName() + ": a conversion by " + g_record.program + " began on " +
                            g_record.started + " and stopped part-way;");
    DoorWriteLn(kWhite, ours ? "the run does the steps not done." : "the files decide.");
    any = true;
  }
  for (size_t i = 0; i < steps.size(); ++i) {
    if (looks[i].stray.empty()) continue;
    DoorWriteLn(kWhite, looks[i].stray +
                            " is here, but no run of this conversion left it: it is left alone.");
    any = true;
  }
  if (any) DoorNewLine();
}

void ShowLeftovers(std::span<const RunStep> steps, const StepLooks& looks) {
  bool any = false;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].kind != StepKind::kRecordFile || looks[i].leftover.empty()) continue;
    for (const std::string& line : LeftoverLines(looks[i], "the run replaces it.")) {
      DoorWriteLn(kWhite, line);
    }
    any = true;
  }
  if (any) DoorNewLine();
}

void TakeRunLockOrStop(void (*show_heading)()) {
  DosRunLock lock;
  DosTakeRunLock(lock);
  if (lock.state == kDosRunLockTaken) return;
  if (lock.state == kDosRunLockNotOffered) {
    DoorWriteLn(kWhite,
                "This file system offers no lock: make sure no other conversion runs here.");
    return;
  }
  if (show_heading != nullptr) show_heading();
  Warn(RunAtWorkText(lock) + ".");
  DoorWriteLn(kGreen, "Wait until it has ended, then run again.");
  DoorWriteLn(kGreen, "Nothing was changed.");
  DoorNewLine();
  DoorExit(kExitTryAgainLater);
}

void CheckLine(std::string_view text) {
  DoorWriteLn(kLightGrey, text);
}

void RunCheck(std::string_view program_name, std::span<const RunStep> steps, Release own) {
  ShowCheckHeading(program_name);
  DosRunLock lock;
  DosLookAtRunLock(lock);
  if (lock.state == kDosRunLockHeld) {
    CheckLine(RunAtWorkText(lock) + ":");
    CheckLine("a run would stop before its question and change nothing (exit code 75).");
    DoorExit(kExitTryAgainLater);
  }
  g_record = ReadConversionRecord();
  StepLooks looks = LookAtSteps(steps);
  ApplyConversionRecord(steps, looks, g_record, program_name);
  ShowRecordCheck(program_name);
  if (g_record.state == RecordState::kDamaged) {
    CheckLine("A run would stop before its question and change nothing.");
    DoorExit(kExitWrongRelease);
  }
  if (ConvertedAlready(g_record, program_name, looks) || OtherFinished(g_record, program_name)) {
    CheckLine("A run would change nothing.");
    DoorExit(OwnersNotPutRight(g_record).empty() ? kExitConverted : kExitOwnerOrModeNotKept);
  }
  if (NoRecordFileFound(steps, looks)) {
    ShowNotGameDirectory(steps, own);
    DoorExit(kExitNotGameDirectory);
  }
  // The record files first; a refused one ends the report before the side
  // files. A directory that cannot be searched for the record files cannot
  // be searched for the side files either: a run stops before them.
  bool search_failed = false;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].kind != StepKind::kRecordFile) continue;
    ShowStepCheck(steps[i], looks[i]);
    search_failed = search_failed || SearchFailed(looks[i]);
  }
  if (AnyRecordFileRefused(looks)) {
    DoorNewLine();
    CheckLine("A run would change nothing.");
    DoorExit(kExitWrongRelease);
  }
  if (!search_failed) {
    for (size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].kind != StepKind::kRecordFile) ShowStepCheck(steps[i], looks[i]);
    }
  }
  DoorNewLine();
  const int refusal = RefusalExitCode(looks);
  if (refusal != 0) {
    CheckLine("A run would change nothing.");
    DoorExit(refusal);
  }
  // A run that goes ahead makes the record first.
  const bool record_cannot_be_made =
      g_record.state == RecordState::kNone && DosCheckDirectoryWritable(".") != kDosOk;
  if (record_cannot_be_made) {
    CheckLine(RecordName() + " cannot be made: the game directory is not writable;");
    CheckLine(StopText(kDosAccessDenied));
  }
  if (AnyStepStops(looks) || g_record.state == RecordState::kUnreadable || record_cannot_be_made) {
    CheckLine("A run would not go through.");
    DoorExit(kExitCheckFailed);
  }
  if (AnyOwnerLost(looks) || !OwnersNotPutRight(g_record).empty()) {
    CheckLine("A run would go through, but end with exit code 68: owners not kept.");
    DoorExit(kExitOwnerOrModeNotKept);
  }
  CheckLine("A run would go through.");
  DoorExit(0);
}
