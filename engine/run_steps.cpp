#include "run_steps.h"

#include <algorithm>
#include <cstdio>

#include "console.h"
#include "dos_file.h"
#include "file_error.h"

namespace {

// --- Record files --------------------------------------------------------------

// The layout whose record size is the use's old record size: every layout
// of every kind has a size of its own.
void FindOwnLayout(const RecordFileUse& use, RecordKind& kind, Release& own) {
  for (RecordKind candidate : {RecordKind::kPlayers, RecordKind::kObjects}) {
    for (const RecordLayout& layout : LayoutsOf(candidate)) {
      if (layout.record_size == use.old_size) {
        kind = candidate;
        own = layout.release;
        return;
      }
    }
  }
}

// The release the operator named for files the bytes cannot decide
// (--from); none until named.
bool g_release_stated = false;
Release g_stated_release = Release::k07;

StepAction ActionFor(Release own, const RecordFileFinding& found) {
  if (found.evidence == Evidence::kUndecided) return StepAction::kRefuse;
  if (found.release == own) return StepAction::kConvert;
  if (found.release == Release::k08) return StepAction::kLeave;
  return StepAction::kRefuse;
}

// The search for the file went through and found no entry.
bool NotFound(const RecordFileFinding& finding) {
  return finding.spelling.empty() &&
         (finding.open_code == kDosFileNotFound || finding.open_code == kDosPathNotFound);
}

void Stop(StepLook& look, StepTrouble trouble, uint16_t code) {
  look.trouble = trouble;
  look.stop_code = code;
}

// The room the steps share: each converted file is written in full beside
// the old one, whose room is free again once the new one has taken its
// place.
struct Room {
  int64_t free_bytes = -1;
  int64_t largest_file = -1;
};

// Whether a converted file of new_bytes fits on the disk and under the
// file-size limit; counts the room the replacement leaves.
void LookAtRoom(StepLook& look, int64_t new_bytes, int64_t old_bytes, Room& room) {
  look.needed_bytes = new_bytes;
  if (room.largest_file >= 0 && new_bytes > room.largest_file) {
    look.available_bytes = room.largest_file;
    Stop(look, StepTrouble::kFileTooLarge, kIoShortWrite);
  } else if (room.free_bytes >= 0 && new_bytes > room.free_bytes) {
    look.available_bytes = room.free_bytes;
    Stop(look, StepTrouble::kNoRoom, kIoShortWrite);
  } else if (room.free_bytes >= 0) {
    room.free_bytes += old_bytes - new_bytes;
  }
}

// Whether a record file to convert can be: the checks go in the order the
// run meets their troubles.
void LookAtConversion(const RecordFileUse& use, StepLook& look, Room& room) {
  const uint16_t data_code = DosCheckDelete(use.data_name);
  const uint16_t temp_code = DosCheckCreate(use.temp_name);
  if (data_code == kDosAccessDenied) {
    Stop(look, StepTrouble::kReadOnly, data_code);
  } else if (temp_code != kDosOk) {
    Stop(look, StepTrouble::kTempInTheWay, temp_code);
  } else if (DosCheckDirectoryWritable(".") != kDosOk) {
    Stop(look, StepTrouble::kDirectoryLocked, kDosAccessDenied);
  } else if (DosCheckWriteAccess(use.data_name) == kDosAccessDenied) {
    Stop(look, StepTrouble::kNotWritableForYou, kDosAccessDenied);
  } else {
    LookAtRoom(look, look.finding.records * use.new_size, look.finding.size, room);
    look.owner_lost = look.stop_code == 0 && !DosOwnerWouldBeKept(use.data_name);
  }
}

// The name's entries: two spellings of one name, a link, a file of more
// than one name.
void LookAtRecordFileEntry(const RecordFileUse& use, StepLook& look) {
  if (DosFindCaseTwins(use.data_name, look.twins) == kDosOk && look.twins.size() > 1) {
    look.refusal = StepRefusal::kCaseTwins;
    for (const std::string& twin : look.twins) {
      look.twin_files.push_back(ExamineRecordFile(twin, look.kind, look.own));
    }
    return;
  }
  look.twins.clear();
  if (DosDescribeEntry(use.data_name, look.entry) != kDosOk) return;
  if (look.entry.kind == kDosSymbolicLink) {
    look.refusal = StepRefusal::kSymbolicLink;
  } else if (look.entry.kind == kDosRegularFile && look.entry.links > 1) {
    look.refusal = StepRefusal::kHardLinks;
  }
}

StepLook LookAtRecordFile(const RecordFileUse& use, Room& room) {
  StepLook look;
  FindOwnLayout(use, look.kind, look.own);
  look.finding = ExamineRecordFile(use.data_name, look.kind, look.own);
  if (g_release_stated) ApplyStatedRelease(look.finding, look.kind, g_stated_release);
  look.action = ActionFor(look.own, look.finding);
  LookAtRecordFileEntry(use, look);
  look.leftover = DosResolveName(use.temp_name);
  const RecordFileFinding& found = look.finding;
  if (NotFound(found)) {
    // The run makes an empty file of the final name and stops with 002.
    Stop(look, StepTrouble::kMissing, kDosFileNotFound);
  } else if (found.open_code != kDosOk) {
    Stop(look, found.spelling.empty() ? StepTrouble::kCannotSearch : StepTrouble::kCannotRead,
         found.open_code);
  } else if (look.action == StepAction::kConvert) {
    LookAtConversion(use, look, room);
  }
  return look;
}

void ActOnRecordFile(const RecordFileUse& use, const StepLook& look) {
  if (look.action == StepAction::kConvert) {
    ConvertRecordFile(use);
    return;
  }
  if (use.line_before) PlainWriteLn(" ");
  PlainWrite(use.progress_text);
  PlainWriteLn(" in the 0.08 format already, left as it is.");
}

// --- Renames -------------------------------------------------------------------

// 0 when the name is there, 2 when it is not, else why it cannot be told.
uint16_t SearchFor(std::string_view name) {
  const uint16_t code = DosSearchEntry(name);
  return code == kDosPathNotFound ? kDosFileNotFound : code;
}

// A rename that leaves the new name alone when it exists looks at the new
// name first; one that refuses then looks at the old name first.
bool LooksAtNewNameFirst(const FileRename& rename) {
  return !rename.already_exists_text.empty();
}

StepLook LookAtRename(const FileRename& rename) {
  StepLook look;
  const bool new_first = LooksAtNewNameFirst(rename);
  const uint16_t first_code = SearchFor(new_first ? rename.new_name : rename.old_name);
  if (first_code != kDosOk && first_code != kDosFileNotFound) {
    Stop(look, StepTrouble::kCannotSearch, first_code);
    return look;
  }
  if (new_first && first_code == kDosOk) {
    look.new_name_exists = true;  // left out
    return look;
  }
  const uint16_t second_code = SearchFor(new_first ? rename.old_name : rename.new_name);
  if (second_code != kDosOk && second_code != kDosFileNotFound) {
    Stop(look, StepTrouble::kCannotSearch, second_code);
    return look;
  }
  const bool old_exists = (new_first ? second_code : first_code) == kDosOk;
  look.new_name_exists = (new_first ? first_code : second_code) == kDosOk;
  if (!old_exists) return look;
  look.action = StepAction::kChange;
  look.names.push_back(DosResolveName(rename.old_name));
  if (DosFindCaseTwins(rename.old_name, look.twins) == kDosOk && look.twins.size() > 1) {
    look.refusal = StepRefusal::kCaseTwins;
  } else {
    look.twins.clear();
  }
  if (look.new_name_exists) {
    Stop(look, StepTrouble::kNewNameTaken, kDosAccessDenied);
  } else if (DosCheckDirectoryWritable(".") != kDosOk) {
    Stop(look, StepTrouble::kDirectoryLocked, kDosAccessDenied);
  }
  return look;
}

void ActOnRename(const FileRename& rename, const StepLook& look) {
  if (!rename.announcement.empty()) DoorWrite(kWhite, rename.announcement);
  if (look.trouble == StepTrouble::kCannotSearch) {
    // As the search itself stores it.
    StoreIoError(look.stop_code,
                 "search of " +
                     std::string(LooksAtNewNameFirst(rename) ? rename.new_name : rename.old_name));
  } else if (look.action == StepAction::kChange) {
    RenameFileByName(rename.old_name, rename.new_name);
  }
  if (rename.announcement.empty()) return;
  if (look.action == StepAction::kChange) {
    DoorWriteLn(kMagenta, " ...DONE.");
  } else if (look.new_name_exists) {
    DoorWriteLn(kMagenta, rename.already_exists_text);
  } else {
    DoorWriteLn(kMagenta, " ...NOT FOUND.");
  }
}

// --- Numbered files ------------------------------------------------------------

StepLook LookAtNumberedFiles(const NumberedFiles& files) {
  StepLook look;
  for (int32_t number = files.first; number <= files.last; ++number) {
    const std::string name = NumberedFileName(files, number);
    const uint16_t code = SearchFor(name);
    if (code == kDosFileNotFound) continue;
    if (code != kDosOk) {
      Stop(look, StepTrouble::kCannotSearch, code);
      continue;
    }
    std::vector<std::string> spellings;
    if (DosFindCaseTwins(name, spellings) != kDosOk || spellings.empty()) {
      spellings = {DosResolveName(name)};
    }
    look.names.insert(look.names.end(), spellings.begin(), spellings.end());
    look.numbers.push_back(number);
    look.spellings.push_back(spellings);
    if (look.trouble == StepTrouble::kNone && DosCheckDelete(name) != kDosOk) {
      Stop(look, StepTrouble::kReadOnly, kDosAccessDenied);
    }
  }
  if (look.trouble == StepTrouble::kCannotSearch) {
    look.names.clear();
    look.numbers.clear();
    look.spellings.clear();
  }
  if (!look.names.empty()) {
    look.action = StepAction::kChange;
    if (look.trouble == StepTrouble::kNone && DosCheckDirectoryWritable(".") != kDosOk) {
      Stop(look, StepTrouble::kDirectoryLocked, kDosAccessDenied);
    }
  }
  return look;
}

void ActOnNumberedFiles(const NumberedFiles& files, const StepLook& look) {
  DoorWrite(kGreen, files.heading);
  if (look.trouble == StepTrouble::kCannotSearch) {
    StoreIoError(look.stop_code, "search of " + NumberedFileName(files, files.last));
  }
  int16_t deleted = 0;
  for (size_t i = 0; i < look.numbers.size(); ++i) {
    // Every spelling goes; a name of one spelling is deleted by the name
    // the program gives it.
    const std::vector<std::string>& spellings = look.spellings[i];
    for (const std::string& spelling : spellings) {
      DoorDeleteFile(spellings.size() == 1 ? NumberedFileName(files, look.numbers[i]) : spelling);
      ++deleted;  // counted whether or not the delete succeeded
    }
  }
  DoorNewLine();
  DoorWrite(kWhite, DoorNumberText(deleted));
  DoorWriteLn(kGreen, files.tail);
}

}  // namespace

std::string NumberedFileName(const NumberedFiles& files, int32_t number) {
  // Plain digits: the names never hold a digit-group comma.
  return std::string(files.prefix) + std::to_string(number) + std::string(files.suffix);
}

namespace {

// The files a step's change touches, as they are spelled on disk.
std::vector<std::string> FilesTouched(const RunStep& step, const StepLook& look) {
  if (step.kind == StepKind::kRecordFile) {
    if (!look.twins.empty()) return look.twins;
    if (look.finding.spelling.empty()) return {};
    return {look.finding.spelling};
  }
  if (!look.twins.empty()) return look.twins;
  return look.names;
}

// Which of the files the steps touch another process holds open: one pass
// over the processes for all of them.
void LookForHolders(std::span<const RunStep> steps, StepLooks& looks) {
  std::vector<std::string> names;
  std::vector<size_t> owner;  // the step of each name
  for (size_t i = 0; i < steps.size(); ++i) {
    for (std::string& name : FilesTouched(steps[i], looks[i])) {
      names.push_back(std::move(name));
      owner.push_back(i);
    }
  }
  std::vector<std::vector<DosFileHolder>> holders;
  int not_seen = 0;
  DosFindHoldersOfFiles(names, holders, not_seen);
  for (size_t n = 0; n < names.size(); ++n) {
    StepLook& look = looks[owner[n]];
    for (const DosFileHolder& holder : holders[n]) {
      look.holders.push_back(holder);
      look.held_files.push_back(names[n]);
    }
    if (!holders[n].empty() && look.refusal == StepRefusal::kNone) {
      look.refusal = StepRefusal::kHeldOpen;
    }
  }
}

}  // namespace

void StateReleaseOfUndecidedFiles(Release release) {
  g_release_stated = true;
  g_stated_release = release;
}

StepLooks LookAtSteps(std::span<const RunStep> steps) {
  Room room;
  DosRoomForNewFiles(".", room.free_bytes, room.largest_file);
  StepLooks looks;
  for (const RunStep& step : steps) {
    switch (step.kind) {
      case StepKind::kRecordFile:
        looks.push_back(LookAtRecordFile(*step.record_file, room));
        break;
      case StepKind::kRename:
        looks.push_back(LookAtRename(*step.rename));
        break;
      case StepKind::kDeleteNumbered:
        looks.push_back(LookAtNumberedFiles(*step.numbered));
        break;
    }
  }
  LookForHolders(steps, looks);
  return looks;
}

namespace {

std::string UpperCase(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The size of the record file as the step about to convert it finds it;
// the look's, when it cannot be taken now (the conversion then meets the
// same trouble).
int64_t SizeBeforeStep(const RecordFileUse& use, const StepLook& look) {
  DosFile file;
  if (DosOpenReadOnly(file, use.data_name) != kDosOk) return look.finding.size;
  int64_t size = 0;
  if (DosFileSize(file, size) != kDosOk) size = look.finding.size;
  DosClose(file);
  return size;
}

// The intent line's text of a step about to change the directory.
std::string IntentText(const RunStep& step, const StepLook& look) {
  std::string text = StepKey(step);
  if (step.kind == StepKind::kRecordFile) {
    const RecordFileUse& use = *step.record_file;
    const int64_t before = SizeBeforeStep(use, look);
    text.append(" ").append(std::to_string(before)).append(" -> ");
    text.append(std::to_string(before / use.old_size * use.new_size));
  } else if (step.kind == StepKind::kDeleteNumbered) {
    text += ":";
    for (const std::string& name : look.names) text += " " + name;
  }
  return text;
}

// The sizes of a record-file step's intent line: "convert USERS.DAT 14592 ->
// 15312" gives 14592 and 15312.
bool IntentSizes(std::string_view text, std::string_view key, int64_t& before, int64_t& after) {
  const std::string rest(text.substr(key.size()));
  long long from = 0;
  long long to = 0;
  if (std::sscanf(rest.c_str(), " %lld -> %lld", &from, &to) != 2) return false;
  before = from;
  after = to;
  return true;
}

bool RecordHolds(const std::vector<std::string>& texts, std::string_view key) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& text) { return LineNamesStep(text, key); });
}

// The files show the announced step done: a record file of the converted
// size (the replacement went through, its done line did not follow), a
// rename whose old name is gone and new name there, deletions with nothing
// left to delete.
bool FilesShowDone(const RunStep& step, const StepLook& look, const ConversionRecord& record) {
  const std::string key = StepKey(step);
  switch (step.kind) {
    case StepKind::kRecordFile:
      for (auto it = record.intents.rbegin(); it != record.intents.rend(); ++it) {
        int64_t before = 0;
        int64_t after = 0;
        if (!LineNamesStep(*it, key) || !IntentSizes(*it, key, before, after)) continue;
        return look.finding.open_code == kDosOk && before != after && look.finding.size == after;
      }
      return false;
    case StepKind::kRename:
      return look.trouble == StepTrouble::kNone && look.action == StepAction::kNothing &&
             look.new_name_exists;
    case StepKind::kDeleteNumbered:
      return look.trouble == StepTrouble::kNone && look.names.empty();
  }
  return false;
}

// A step the run leaves out: nothing of its look stands in the way.
void LeaveOut(StepLook& look, StepRecorded recorded) {
  look.recorded = recorded;
  look.action = StepAction::kNothing;
  look.trouble = StepTrouble::kNone;
  look.stop_code = 0;
  look.owner_lost = false;
  look.refusal = StepRefusal::kNone;
  look.twins.clear();
  look.twin_files.clear();
  look.holders.clear();
  look.held_files.clear();
  look.names.clear();
  look.numbers.clear();
  look.spellings.clear();
  look.stray = std::move(look.leftover);
  look.leftover.clear();
}

// The record-file step's look holds the program's own old release on strong
// evidence: its bytes overrule the record.
bool OwnOldReleaseAgain(const StepLook& look) {
  return look.finding.open_code == kDosOk && look.finding.release == look.own &&
         look.finding.evidence == Evidence::kStrong && look.action == StepAction::kConvert;
}

// Stored like any file error; every later change is then left out.
bool Recorded(uint16_t code) {
  if (code == kDosOk) return true;
  StoreIoError(code, "write of " + std::string(kConversionRecordName));
  return false;
}

// The step's change and the directory flush after a side-file step; true
// when it went through (no failure stored) and is on disk.
bool ActOnStep(const RunStep& step, const StepLook& look) {
  const uint32_t errors_before = IoErrorsStored();
  switch (step.kind) {
    case StepKind::kRecordFile:
      ActOnRecordFile(*step.record_file, look);  // flushes its directory itself
      break;
    case StepKind::kRename:
      ActOnRename(*step.rename, look);
      break;
    case StepKind::kDeleteNumbered:
      ActOnNumberedFiles(*step.numbered, look);
      break;
  }
  if (IoErrorsStored() != errors_before) return false;
  if (step.kind != StepKind::kRecordFile && look.action == StepAction::kChange) {
    // Renames and deletions are durable only once the directory is.
    const uint16_t code = DosSyncDirectory(".");
    if (code != kDosOk) StoreIoError(code, "flush of the game directory");
    return code == kDosOk;
  }
  return true;
}

// What a done step shows where its change would be.
void ShowDoneBefore(const RunStep& step) {
  switch (step.kind) {
    case StepKind::kRecordFile:
      if (step.record_file->line_before) PlainWriteLn(" ");
      PlainWrite(step.record_file->progress_text);
      PlainWriteLn(" done before (CONVERT.LOG), left as it is.");
      break;
    case StepKind::kRename:
      if (step.rename->announcement.empty()) break;
      DoorWrite(kWhite, step.rename->announcement);
      DoorWriteLn(kMagenta, " ...DONE BEFORE.");
      break;
    case StepKind::kDeleteNumbered:
      DoorWriteLn(kGreen, step.numbered->heading);
      DoorWriteLn(kGreen, "Done before.");
      break;
  }
}

// The record's owner lines for the files this step left without their
// owner, group or mode; `wanted` is the old file's, taken before the step.
bool RecordOwnersNotKept(size_t first_new, const DosOwnerAndMode& wanted) {
  const std::vector<OwnerNotKept>& owners = OwnersNotKept();
  for (size_t i = first_new; i < owners.size(); ++i) {
    const RecordedOwner owner{owners[i].name, wanted, owners[i].repair};
    if (!Recorded(AppendRecordLine(OwnerNotKeptLine(owner)))) return false;
  }
  return true;
}

// One step with its record lines; false when a record line could not be
// written (every later change is then left out).
bool RunRecordedStep(const RunStep& step, const StepLook& look) {
  const std::string key = StepKey(step);
  if (look.recorded == StepRecorded::kDone) {
    ShowDoneBefore(step);
    return true;
  }
  if (look.recorded == StepRecorded::kFoundDone) {
    ShowDoneBefore(step);
    return Recorded(AppendRecordLine("Done: " + key + " (found done)"));
  }
  const bool changes = look.action == StepAction::kConvert || look.action == StepAction::kChange ||
                       look.trouble == StepTrouble::kCannotSearch;
  if (!changes) {
    ActOnStep(step, look);
    if (step.kind == StepKind::kRecordFile && look.action == StepAction::kLeave) {
      return Recorded(AppendRecordLine("Done: " + key + " (left: in the 0.08 format already)"));
    }
    return true;
  }
  if (look.recorded == StepRecorded::kRedone) {
    std::string note = "Note: ";
    note.append(RecordFileName(*step.record_file, look)).append(" holds ");
    note.append(ReleaseName(look.own)).append(" records again: converted again");
    if (!Recorded(AppendRecordLine(note))) return false;
  }
  if (!Recorded(AppendRecordLine("Intent: " + IntentText(step, look)))) return false;
  DosOwnerAndMode wanted;
  if (step.kind == StepKind::kRecordFile) {
    DosDescribeOwnerAndMode(step.record_file->data_name, wanted);
  }
  const size_t owners_before = OwnersNotKept().size();
  if (!ActOnStep(step, look)) return true;  // no done line; the pending error tells
  return Recorded(AppendRecordLine("Done: " + key)) && RecordOwnersNotKept(owners_before, wanted);
}

}  // namespace

std::string StepKey(const RunStep& step) {
  switch (step.kind) {
    case StepKind::kRecordFile:
      return "convert " + DisplayName(*step.record_file);
    case StepKind::kRename:
      return "rename " + UpperCase(step.rename->old_name) + " " + UpperCase(step.rename->new_name);
    case StepKind::kDeleteNumbered:
      return "delete " + UpperCase(step.numbered->prefix) + "*" + UpperCase(step.numbered->suffix);
  }
  return "";
}

void ApplyConversionRecord(std::span<const RunStep> steps, StepLooks& looks,
                           const ConversionRecord& record, std::string_view program) {
  if (record.program != program) return;
  if (record.state != RecordState::kPartWay && record.state != RecordState::kFinished) return;
  const bool finished = record.state == RecordState::kFinished;
  for (size_t i = 0; i < steps.size(); ++i) {
    const RunStep& step = steps[i];
    StepLook& look = looks[i];
    const std::string key = StepKey(step);
    const bool done = finished || RecordHolds(record.done, key);
    if (done && step.kind == StepKind::kRecordFile && OwnOldReleaseAgain(look)) {
      look.recorded = StepRecorded::kRedone;
    } else if (done) {
      LeaveOut(look, StepRecorded::kDone);
    } else if (RecordHolds(record.intents, key) && FilesShowDone(step, look, record)) {
      LeaveOut(look, StepRecorded::kFoundDone);
    } else if (RecordHolds(record.intents, key)) {
      look.leftover_recorded = !look.leftover.empty();
    }
  }
}

void RunSteps(std::span<const RunStep> steps, const StepLooks& looks, std::string_view program) {
  bool recording = !program.empty();
  if (recording) {
    const ConversionRecord record = ReadConversionRecord();
    if (record.state == RecordState::kUnreadable) {
      StoreIoError(record.open_code, "open of " + std::string(kConversionRecordName));
      return;
    }
    if (!Recorded(BeginConversionRecord(record, program))) return;
  }
  for (size_t i = 0; i < steps.size(); ++i) {
    const RunStep& step = steps[i];
    if (step.show_before != nullptr) step.show_before();
    if (recording) {
      // A record line that cannot be written leaves every later change out.
      if (!RunRecordedStep(step, looks[i])) return;
    } else {
      ActOnStep(step, looks[i]);
    }
    if (step.show_after != nullptr) step.show_after();
  }
  // Every change is on disk: each step flushed what it changed.
  if (recording && PendingIoError == 0) {
    Recorded(AppendRecordLine("Finished: " + ConversionRecordTime()));
  }
}

bool NoRecordFileFound(std::span<const RunStep> steps, const StepLooks& looks) {
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].kind == StepKind::kRecordFile && !NotFound(looks[i].finding)) return false;
  }
  return true;
}

bool AnyRecordFileRefused(const StepLooks& looks) {
  return std::any_of(looks.begin(), looks.end(),
                     [](const StepLook& look) { return look.action == StepAction::kRefuse; });
}

bool AnyStepStops(const StepLooks& looks) {
  return std::any_of(looks.begin(), looks.end(),
                     [](const StepLook& look) { return look.stop_code != 0; });
}

bool AnyStepRedone(const StepLooks& looks) {
  return std::any_of(looks.begin(), looks.end(),
                     [](const StepLook& look) { return look.recorded == StepRecorded::kRedone; });
}

bool ConvertedAlready(const ConversionRecord& record, std::string_view program,
                      const StepLooks& looks) {
  return record.state == RecordState::kFinished && record.program == program &&
         !AnyStepRedone(looks);
}

bool AnyOwnerLost(const StepLooks& looks) {
  return std::any_of(looks.begin(), looks.end(),
                     [](const StepLook& look) { return look.owner_lost; });
}

int RefusalExitCode(const StepLooks& looks) {
  bool held = false;
  for (const StepLook& look : looks) {
    if (look.action == StepAction::kRefuse) return kExitWrongRelease;
    switch (look.refusal) {
      case StepRefusal::kNone:
        break;
      case StepRefusal::kHeldOpen:
        held = true;
        break;
      default:
        return kExitWrongRelease;
    }
  }
  return held ? kExitTryAgainLater : 0;
}

bool SearchFailed(const StepLook& look) {
  return look.trouble == StepTrouble::kCannotSearch;
}

std::string DisplayName(const RecordFileUse& use) {
  std::string name(use.data_name);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

std::string RecordFileName(const RecordFileUse& use, const StepLook& look) {
  return look.finding.spelling.empty() ? DisplayName(use) : look.finding.spelling;
}
