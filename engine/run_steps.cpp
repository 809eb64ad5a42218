#include "run_steps.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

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
  look.plan.trouble = trouble;
  look.plan.stop_code = code;
}

// The room the steps share: each converted file is written in full beside
// the old one, whose room is free again once the new one has taken its
// place, unless the run keeps the old file (in the kept folder, where it
// holds its room until the folder is deleted).
struct Room {
  int64_t free_bytes = -1;
  int64_t largest_file = -1;
  bool old_files_kept = false;
};

// Whether a converted file of new_bytes fits on the disk and under the
// file-size limit; counts the room the replacement leaves.
void LookAtRoom(StepLook& look, int64_t new_bytes, int64_t old_bytes, Room& room) {
  look.plan.needed_bytes = new_bytes;
  if (room.largest_file >= 0 && new_bytes > room.largest_file) {
    look.plan.available_bytes = room.largest_file;
    Stop(look, StepTrouble::kFileTooLarge, kIoShortWrite);
  } else if (room.free_bytes >= 0 && new_bytes > room.free_bytes) {
    look.plan.available_bytes = room.free_bytes;
    Stop(look, StepTrouble::kNoRoom, kIoShortWrite);
  } else if (room.free_bytes >= 0) {
    room.free_bytes += (room.old_files_kept ? 0 : old_bytes) - new_bytes;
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
    LookAtRoom(look, look.file.finding.records * use.new_size, look.file.finding.size, room);
    look.plan.owner_lost = look.plan.stop_code == 0 && !DosOwnerWouldBeKept(use.data_name);
  }
}

// What every look shares: the room the steps leave each other, the release
// the operator named, and the game directory read once. The look finds
// names in that snapshot; the acting steps look each name up again just
// before they change it.
struct LookContext {
  Room room;
  std::optional<Release> stated_release;
  bool shared_drive = false;  // the game directory is on a shared drive
  DosDirectorySnapshot directory;
  uint16_t directory_code = 0;  // 0, or why the directory could not be read
};

// 0 when the name is there, 2 when it is not, else why it cannot be told.
uint16_t SearchFor(const LookContext& context, std::string_view name) {
  if (context.directory_code != kDosOk) {
    return context.directory_code == kDosPathNotFound ? kDosFileNotFound : context.directory_code;
  }
  return DosSnapshotFind(context.directory, name) != nullptr ? kDosOk : kDosFileNotFound;
}

// The spelling the name has in the directory; empty when it is not there.
std::string SpellingOf(const LookContext& context, std::string_view name) {
  const DosDirectoryEntry* entry = DosSnapshotFind(context.directory, name);
  return entry != nullptr ? entry->name : std::string();
}

// Every spelling of the name, in byte order.
std::vector<std::string> SpellingsOf(const LookContext& context, std::string_view name) {
  std::vector<std::string> spellings;
  for (const DosDirectoryEntry& entry : DosSnapshotMatches(context.directory, name)) {
    spellings.push_back(entry.name);
  }
  return spellings;
}

// The name's entries: two spellings of one name, a link, a file of more
// than one name.
void LookAtRecordFileEntry(const RecordFileUse& use, StepLook& look, const LookContext& context) {
  look.plan.twins = SpellingsOf(context, use.data_name);
  if (look.plan.twins.size() > 1) {
    look.plan.refusal = StepRefusal::kCaseTwins;
    for (const std::string& twin : look.plan.twins) {
      look.plan.twin_files.push_back(ExamineRecordFile(twin, look.file.kind, look.file.own));
    }
    return;
  }
  look.plan.twins.clear();
  if (DosDescribeEntry(use.data_name, look.file.entry) != kDosOk) return;
  if (look.file.entry.kind == kDosSymbolicLink) {
    look.plan.refusal = StepRefusal::kSymbolicLink;
  } else if (look.file.entry.kind == kDosRegularFile && look.file.entry.links > 1) {
    look.plan.refusal = StepRefusal::kHardLinks;
  }
}

// How long a file whose records cannot tell its release is left before it
// is read again on a shared drive: a copy cached there is some seconds old,
// and a writer on another machine shows in that time.
constexpr auto kSecondReadingPause = std::chrono::seconds(1);

// Whether the file changed between two readings a moment apart.
bool ChangesWhileRead(const RecordFileUse& use, const RecordFileFacts& file) {
  std::this_thread::sleep_for(kSecondReadingPause);
  const RecordFileFinding again = ExamineRecordFile(use.data_name, file.kind, file.own);
  return again.open_code != file.finding.open_code || again.size != file.finding.size ||
         again.evidence != file.finding.evidence || again.readings != file.finding.readings;
}

StepLook LookAtRecordFile(const RunStep& step, LookContext& context) {
  const RecordFileUse& use = *step.record_file;
  Room& room = context.room;
  StepLook look;
  FindOwnLayout(use, look.file.kind, look.file.own);
  look.file.finding = ExamineRecordFile(use.data_name, look.file.kind, look.file.own);
  if (context.shared_drive && look.file.finding.evidence == Evidence::kUndecided) {
    look.file.read_twice = true;
    look.file.changing = ChangesWhileRead(use, look.file);
  }
  if (context.stated_release) {
    ApplyStatedRelease(look.file.finding, look.file.kind, *context.stated_release);
  }
  look.plan.action = ActionFor(look.file.own, look.file.finding);
  LookAtRecordFileEntry(use, look, context);
  look.plan.leftover = SpellingOf(context, use.temp_name);
  const RecordFileFinding& found = look.file.finding;
  if (NotFound(found)) {
    // The run makes an empty file of the final name and stops with 002.
    Stop(look, StepTrouble::kMissing, kDosFileNotFound);
  } else if (found.open_code != kDosOk) {
    Stop(look, found.spelling.empty() ? StepTrouble::kCannotSearch : StepTrouble::kCannotRead,
         found.open_code);
  } else if (look.plan.action == StepAction::kConvert) {
    LookAtConversion(use, look, room);
  }
  return look;
}

// The stopped run's complete converted file takes the record file's name,
// spelled as the record names it (the old spelling went with the old file).
void PutInPlace(const RecordFileUse& use, const StepLook& look) {
  const std::string name = DisplayName(use);
  uint16_t code = DosRename(look.plan.leftover, name);
  if (code == kDosOk) code = DosSyncDirectory(name);
  if (code != kDosOk) StoreIoError(code, "rename of " + look.plan.leftover);
}

// Whether the disk has room now for the converted file, counting only what
// a user other than root may use (DosRoomForNewFiles): a run of root's that
// wrote into the blocks kept back for root would leave the system none.
bool RoomForConvertedFile(const RecordFileUse& use, const StepLook& look) {
  int64_t free_bytes = -1;
  int64_t largest_file = -1;
  DosRoomForNewFiles(use.temp_name, free_bytes, largest_file);
  return free_bytes < 0 || look.file.finding.records * use.new_size <= free_bytes;
}

StepOutcome ActOnRecordFile(const RunStep& step, const StepLook& look,
                            std::vector<OwnerNotKept>& owners, std::string_view kept_folder) {
  if (look.plan.action == StepAction::kPutInPlace) PutInPlace(*step.record_file, look);
  if (look.plan.action != StepAction::kConvert) return {};
  if (!RoomForConvertedFile(*step.record_file, look)) {
    // As a full disk stops the write, before anything is written.
    StoreIoError(IoFailure{kIoShortWrite, FileCondition::kNoRoom},
                 "write of " + std::string(step.record_file->temp_name));
    return {};
  }
  const RecordFileResult result = ConvertRecordFile(*step.record_file, kept_folder);
  if (result.replaced && !result.repair.empty()) {
    owners.push_back(OwnerNotKept{result.spelling, result.repair});
  }
  if (!result.replaced) return {};
  return {0, RecordFileDoneLine(StepKey(step), result.size, result.checksum)};
}

// --- Renames -------------------------------------------------------------------

// A rename that leaves the new name alone when it exists looks at the new
// name first; one that refuses then looks at the old name first.
bool LooksAtNewNameFirst(const FileRename& rename) {
  return !rename.already_exists_text.empty();
}

StepLook LookAtRename(const RunStep& step, LookContext& context) {
  const FileRename& rename = *step.rename;
  StepLook look;
  const bool new_first = LooksAtNewNameFirst(rename);
  const uint16_t first_code = SearchFor(context, new_first ? rename.new_name : rename.old_name);
  if (first_code != kDosOk && first_code != kDosFileNotFound) {
    Stop(look, StepTrouble::kCannotSearch, first_code);
    return look;
  }
  if (new_first && first_code == kDosOk) {
    look.new_name_exists = true;  // left out
    // Whether the old name is there too: a first run leaves it, and no
    // record can call such a step done.
    look.old_name_exists = SearchFor(context, rename.old_name) == kDosOk;
    return look;
  }
  const uint16_t second_code = SearchFor(context, new_first ? rename.old_name : rename.new_name);
  if (second_code != kDosOk && second_code != kDosFileNotFound) {
    Stop(look, StepTrouble::kCannotSearch, second_code);
    return look;
  }
  const bool old_exists = (new_first ? second_code : first_code) == kDosOk;
  look.new_name_exists = (new_first ? first_code : second_code) == kDosOk;
  look.old_name_exists = old_exists;
  if (!old_exists) return look;
  look.plan.action = StepAction::kChange;
  look.plan.names.push_back(SpellingOf(context, rename.old_name));
  look.plan.twins = SpellingsOf(context, rename.old_name);
  if (look.plan.twins.size() > 1) {
    look.plan.refusal = StepRefusal::kCaseTwins;
  } else {
    look.plan.twins.clear();
  }
  if (look.new_name_exists) {
    Stop(look, StepTrouble::kNewNameTaken, kDosAccessDenied);
  } else if (DosCheckDirectoryWritable(".") != kDosOk) {
    Stop(look, StepTrouble::kDirectoryLocked, kDosAccessDenied);
  }
  return look;
}

StepOutcome ActOnRename(const RunStep& step, const StepLook& look, std::vector<OwnerNotKept>&,
                        std::string_view) {
  const FileRename& rename = *step.rename;
  if (look.plan.trouble == StepTrouble::kCannotSearch) {
    // As the search itself stores it.
    StoreIoError(look.plan.stop_code,
                 "search of " +
                     std::string(LooksAtNewNameFirst(rename) ? rename.new_name : rename.old_name));
  } else if (!look.cut_short.empty()) {
    FinishCutRename(look.cut_short, rename.new_name);
  } else if (look.plan.action == StepAction::kChange) {
    RenameFileByName(rename.old_name, rename.new_name);
  }
  return {};
}

// --- Numbered files ------------------------------------------------------------

StepLook LookAtNumberedFiles(const RunStep& step, LookContext& context) {
  const NumberedFiles& files = *step.numbered;
  StepLook look;
  for (int32_t number = files.first; number <= files.last; ++number) {
    const std::string name = NumberedFileName(files, number);
    const uint16_t code = SearchFor(context, name);
    if (code == kDosFileNotFound) continue;
    if (code != kDosOk) {
      Stop(look, StepTrouble::kCannotSearch, code);
      continue;
    }
    // Found, so there is at least one spelling.
    const std::vector<std::string> spellings = SpellingsOf(context, name);
    look.plan.names.insert(look.plan.names.end(), spellings.begin(), spellings.end());
    look.plan.numbers.push_back(number);
    look.plan.spellings.push_back(spellings);
    if (look.plan.trouble == StepTrouble::kNone && DosCheckDelete(name) != kDosOk) {
      Stop(look, StepTrouble::kReadOnly, kDosAccessDenied);
    }
  }
  if (look.plan.trouble == StepTrouble::kCannotSearch) {
    look.plan.names.clear();
    look.plan.numbers.clear();
    look.plan.spellings.clear();
  }
  if (!look.plan.names.empty()) {
    look.plan.action = StepAction::kChange;
    if (look.plan.trouble == StepTrouble::kNone && DosCheckDirectoryWritable(".") != kDosOk) {
      Stop(look, StepTrouble::kDirectoryLocked, kDosAccessDenied);
    }
  }
  return look;
}

// The first of the kept folder's MORE1, MORE2, ... that holds no file of
// the spelling's last part, made where it is not there; empty when it cannot be made (the
// failure is stored).
std::string FreeMoreFolder(std::string_view kept_folder, std::string_view spelling) {
  for (int more = 1;; ++more) {
    const std::string folder =
        std::string(kept_folder) + "/" + std::string(kMoreFolder) + std::to_string(more);
    if (DosSearchEntry(KeptName(folder, spelling)) == kDosOk) continue;
    const uint16_t code = DosMakeDirectory(folder);
    if (code == kDosOk) return folder;
    StoreIoError(code, "make of " + folder);
    return "";
  }
}

// The kept file's move into a MOREn folder, cut short by a stopped run (the
// kept name and MOREn's name hold the same bytes), finished: the kept name
// goes. True when it went; false when no MOREn holds the kept file, or the
// removal failed (stored).
bool FinishedCutMoveIntoMore(std::string_view kept_folder, const std::string& kept) {
  for (int more = 1;; ++more) {
    const std::string folder =
        std::string(kept_folder) + "/" + std::string(kMoreFolder) + std::to_string(more);
    if (DosSearchEntry(folder) != kDosOk) return false;
    const std::string moved = KeptName(folder, kept);
    if (BothNamesHoldTheFile(kept, moved)) return FinishCutRename(kept, moved);
  }
}

// Renames a file into a folder under the spelling's last part, the folder
// flushed after.
bool MoveInto(std::string_view name, std::string_view folder, std::string_view spelling) {
  uint16_t code = DosRename(name, KeptName(folder, spelling));
  if (code == kDosOk) code = DosSyncDirectory(std::string(folder) + "/.");
  if (code != kDosOk) StoreIoError(code, "rename of " + std::string(name));
  return code == kDosOk;
}

// Moves a numbered file into the kept folder under its own spelling. No
// copy of a player's mail is ever deleted. Where the folder holds a file of
// that name already, in any letter case:
//  - with the same bytes, the file is deleted: a copy is kept;
//  - the file's case twin, moved a moment before (PLAYER1.MIL beside
//    player1.mil): this one goes into the first free MOREn of the folder;
//  - an earlier conversion's (a restored backup converted again): that one
//    moves into MOREn, and this one, which an undo of this run puts back,
//    takes the kept name.
void MoveIntoFolder(std::string_view name, std::string_view spelling, std::string_view kept_folder,
                    bool twin) {
  if (DosSearchEntry(name) != kDosOk) return;
  // A file that may not be deleted (read-only) stops the run as its delete
  // would.
  const uint16_t code = DosCheckDelete(name);
  if (code != kDosOk) {
    StoreIoError(code, "delete of " + std::string(name));
    return;
  }
  std::string kept;
  if (DosFindEntry(KeptName(kept_folder, spelling), kept) != kDosOk) {
    MoveInto(name, kept_folder, spelling);
    return;
  }
  if (SameFileBytes(name, kept)) {
    DoorDeleteFile(name);
    return;
  }
  if (!twin && FinishedCutMoveIntoMore(kept_folder, kept)) {
    MoveInto(name, kept_folder, spelling);
    return;
  }
  const std::string more = FreeMoreFolder(kept_folder, twin ? spelling : kept);
  if (more.empty()) return;
  if (twin) {
    MoveInto(name, more, spelling);
  } else if (MoveInto(kept, more, kept)) {
    MoveInto(name, kept_folder, spelling);
  }
}

StepOutcome ActOnNumberedFiles(const RunStep& step, const StepLook& look,
                               std::vector<OwnerNotKept>&, std::string_view kept_folder) {
  const NumberedFiles& files = *step.numbered;
  if (look.plan.trouble == StepTrouble::kCannotSearch) {
    StoreIoError(look.plan.stop_code, "search of " + NumberedFileName(files, files.last));
  }
  int64_t deleted = 0;
  for (size_t i = 0; i < look.plan.numbers.size(); ++i) {
    // Every spelling goes; a name of one spelling is deleted by the name
    // the program gives it.
    // With a kept folder each file moves into it instead.
    const std::vector<std::string>& spellings = look.plan.spellings[i];
    for (size_t n = 0; n < spellings.size(); ++n) {
      const std::string name =
          spellings.size() == 1 ? NumberedFileName(files, look.plan.numbers[i]) : spellings[n];
      if (!kept_folder.empty()) {
        MoveIntoFolder(name, spellings[n], kept_folder, n > 0);
      } else {
        DoorDeleteFile(name);
      }
      ++deleted;  // counted whether or not the delete succeeded
    }
  }
  if (!kept_folder.empty() && !look.plan.numbers.empty()) {
    // The moves are durable once both directories are: the folder here, the
    // game directory after the step.
    const uint16_t code = DosSyncDirectory(std::string(kept_folder) + "/.");
    if (code != kDosOk) StoreIoError(code, "flush of " + std::string(kept_folder));
  }
  return {deleted, ""};
}

std::string UpperCase(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// --- Each kind's part -----------------------------------------------------------

std::string RecordFileKey(const RunStep& step) {
  return "convert " + DisplayName(*step.record_file);
}

// The names as the run shows them: in capitals where the rename is
// announced (NEWS.TXT), as the game spells them where it is silent
// (comments.txt).
std::string RenameKey(const RunStep& step) {
  const FileRename& rename = *step.rename;
  if (rename.announcement.empty()) {
    return "rename " + std::string(rename.old_name) + " " + std::string(rename.new_name);
  }
  return "rename " + UpperCase(rename.old_name) + " " + UpperCase(rename.new_name);
}

std::string NumberedFilesKey(const RunStep& step) {
  return "delete " + UpperCase(step.numbered->prefix) + "*" + UpperCase(step.numbered->suffix);
}

// The files a step's change touches, as they are spelled on disk.
std::vector<std::string> RecordFileTouched(const StepLook& look) {
  if (!look.plan.twins.empty()) return look.plan.twins;
  if (look.file.finding.spelling.empty()) return {};
  return {look.file.finding.spelling};
}

std::vector<std::string> SideFilesTouched(const StepLook& look) {
  if (!look.plan.twins.empty()) return look.plan.twins;
  return look.plan.names;
}

// The size of the record file as the step about to convert it finds it;
// the look's, when it cannot be taken now (the conversion then meets the
// same trouble).
int64_t SizeBeforeStep(const RecordFileUse& use, const StepLook& look) {
  DosFile file;
  if (DosOpenReadOnly(file, use.data_name) != kDosOk) return look.file.finding.size;
  int64_t size = 0;
  if (DosFileSize(file, size) != kDosOk) size = look.file.finding.size;
  DosClose(file);
  return size;
}

// What a step's intent line says after its key.
std::string RecordFileIntent(const RunStep& step, const StepLook& look) {
  const RecordFileUse& use = *step.record_file;
  const int64_t before = SizeBeforeStep(use, look);
  std::string text = " ";
  text.append(std::to_string(before)).append(" -> ");
  text.append(std::to_string(before / use.old_size * use.new_size));
  return text;
}

std::string NoIntentDetails(const RunStep&, const StepLook&) {
  return "";
}

std::string NumberedFilesIntent(const RunStep&, const StepLook& look) {
  std::string text = ":";
  for (const std::string& name : look.plan.names) text += " " + name;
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
bool RecordFileShowsDone(const RunStep& step, const StepLook& look,
                         const ConversionRecord& record) {
  const std::string key = RecordFileKey(step);
  for (auto it = record.intents.rbegin(); it != record.intents.rend(); ++it) {
    int64_t before = 0;
    int64_t after = 0;
    if (!LineNamesStep(*it, key) || !IntentSizes(*it, key, before, after)) continue;
    return look.file.finding.open_code == kDosOk && before != after &&
           look.file.finding.size == after;
  }
  return false;
}

bool RenameShowsDone(const RunStep&, const StepLook& look, const ConversionRecord&) {
  return look.plan.trouble == StepTrouble::kNone && look.plan.action == StepAction::kNothing &&
         look.new_name_exists;
}

bool DeletionShowsDone(const RunStep&, const StepLook& look, const ConversionRecord&) {
  return look.plan.trouble == StepTrouble::kNone && look.plan.names.empty();
}

// What each kind of step does at each stage of a run: chosen once, here.
struct StepKindWork {
  StepLook (*look)(const RunStep& step, LookContext& context);
  // The change; gives what the step counted and its done line.
  StepOutcome (*act)(const RunStep& step, const StepLook& look, std::vector<OwnerNotKept>& owners,
                     std::string_view kept_folder);
  std::string (*key)(const RunStep& step);
  std::string (*intent_details)(const RunStep& step, const StepLook& look);
  bool (*files_show_done)(const RunStep& step, const StepLook& look,
                          const ConversionRecord& record);
  std::vector<std::string> (*touched)(const StepLook& look);
  // Its change is on disk once the game directory is flushed after it (a
  // record file's replacement flushes the directory itself).
  bool flush_directory_after;
};

// In the order of StepKind.
constexpr StepKindWork kStepKindWork[] = {
    {LookAtRecordFile, ActOnRecordFile, RecordFileKey, RecordFileIntent, RecordFileShowsDone,
     RecordFileTouched, false},
    {LookAtRename, ActOnRename, RenameKey, NoIntentDetails, RenameShowsDone, SideFilesTouched,
     true},
    {LookAtNumberedFiles, ActOnNumberedFiles, NumberedFilesKey, NumberedFilesIntent,
     DeletionShowsDone, SideFilesTouched, true},
};

const StepKindWork& WorkOf(const RunStep& step) {
  return kStepKindWork[static_cast<size_t>(step.kind)];
}

// Which of the files the steps touch, and the record of the conversion,
// another process holds open: one pass over the processes for all of them.
void LookForHolders(std::span<const RunStep> steps, StepLooks& looks,
                    std::vector<DosFileHolder>* record_holders, const DosHeldFiles* held_files) {
  std::vector<std::string> names;
  std::vector<size_t> owner;  // the step of each name; the record's: past the steps
  const std::string record_spelling = DosResolveName(kConversionRecordName);
  if (record_holders != nullptr && !record_spelling.empty()) {
    names.push_back(record_spelling);
    owner.push_back(steps.size());
  }
  for (size_t i = 0; i < steps.size(); ++i) {
    for (std::string& name : WorkOf(steps[i]).touched(looks[i])) {
      names.push_back(std::move(name));
      owner.push_back(i);
    }
  }
  std::vector<std::vector<DosFileHolder>> holders;
  int not_seen = 0;
  DosFindHoldersOfFiles(names, holders, not_seen, held_files);
  for (size_t n = 0; n < names.size(); ++n) {
    if (owner[n] == steps.size()) {
      *record_holders = holders[n];
      continue;
    }
    StepPlan& plan = looks[owner[n]].plan;
    for (const DosFileHolder& holder : holders[n]) {
      plan.holders.push_back(holder);
      plan.held_files.push_back(names[n]);
    }
    if (!holders[n].empty() && plan.refusal == StepRefusal::kNone) {
      plan.refusal = StepRefusal::kHeldOpen;
    }
  }
}

// A step the run leaves out: its plan goes whole, so that nothing of it
// stands in the way; an entry under its temporary name is left alone.
void LeaveOut(StepLook& look, StepRecorded recorded) {
  look.stray = std::move(look.plan.leftover);
  look.plan = StepPlan{};
  look.recorded = recorded;
}

// The size the record gave a record file after its step: the converted
// size of the last intent line that has one.
}  // namespace

bool RecordedSizeAfter(const ConversionRecord& record, std::string_view key, int64_t& after) {
  for (auto it = record.intents.rbegin(); it != record.intents.rend(); ++it) {
    int64_t before = 0;
    if (LineNamesStep(*it, key) && IntentSizes(*it, key, before, after)) return true;
  }
  return false;
}

namespace {

// A record vouches for a record file it shows done only while the file is
// the one it describes: the converted size it gave it (a step that left a
// file in the 0.08 format: the file still reads so). A file that cannot be
// read or is gone cannot tell otherwise, and the record settles it.
bool RecordVouchesFor(const RunStep& step, const StepLook& look, const ConversionRecord& record) {
  const RecordFileFinding& found = look.file.finding;
  if (found.open_code != kDosOk) return true;
  const RecordedFile recorded = RecordedFileAfter(record, RecordFileKey(step));
  if (!recorded.size_known) return look.plan.action == StepAction::kLeave;
  if (found.size != recorded.size_after) return false;
  if (!recorded.checksum_known) return true;
  // The same size: the bytes tell (one read of the file).
  int64_t size = 0;
  uint32_t checksum = 0;
  if (FileSizeAndChecksum(step.record_file->data_name, size, checksum) != kDosOk) return true;
  return size == recorded.size_after && checksum == recorded.checksum;
}

// A record file the record shows done that no longer matches it: the files
// decide. A file that then reads as the own old release on strong evidence
// is converted again (a restored backup); on weaker evidence the bytes
// cannot overrule the record, and the file is one whose release the
// operator must name (--from), read as the own old release or as 0.08.
void JudgeRecordFileAgain(StepLook& look, std::optional<Release> stated_release) {
  RecordFileFinding& found = look.file.finding;
  if (look.plan.action != StepAction::kConvert) return;
  if (found.evidence == Evidence::kStrong || found.evidence == Evidence::kStated) {
    look.recorded = StepRecorded::kRedone;
    return;
  }
  found.evidence = Evidence::kUndecided;
  found.readings = {look.file.own, Release::k08};
  if (stated_release) ApplyStatedRelease(found, look.file.kind, *stated_release);
  if (found.evidence == Evidence::kStated) {
    look.plan.action = found.release == look.file.own ? StepAction::kConvert : StepAction::kLeave;
    look.recorded = found.release == look.file.own ? StepRecorded::kRedone : look.recorded;
    return;
  }
  look.plan = StepPlan{};
  look.plan.action = StepAction::kRefuse;
}

// A rename whose old name is here is no step done, whatever a record says:
// the files show it to do, or, with the new name there too, to leave.
bool OldNameHere(const StepLook& look) {
  return look.old_name_exists || look.plan.action == StepAction::kChange;
}

bool ThisRunConverts(const StepLooks& looks) {
  return std::any_of(looks.begin(), looks.end(), [](const StepLook& look) {
    return look.plan.action == StepAction::kConvert || look.plan.action == StepAction::kPutInPlace;
  });
}

// The record shows a record file converted after the step's last done
// line: a restored backup converted again by a run that stopped before it
// came to this step. The step is to do again, for the files restored with
// the record files.
bool ConvertedAfterStepDone(const ConversionRecord& record, std::string_view key) {
  bool after = false;
  for (const std::string& text : record.done) {
    if (LineNamesStep(text, key)) {
      after = false;
    } else if (text.rfind("convert ", 0) == 0 && text.find(" (left") == std::string::npos) {
      after = true;
    }
  }
  return after;
}

// A rename the record announces whose old and new names are both here with
// the same bytes: a stopped run linked the new name and was cut off before
// it removed the old one.
bool RenameCutShort(const RunStep& step, const StepLook& look) {
  return step.kind == StepKind::kRename && look.old_name_exists && look.new_name_exists &&
         BothNamesHoldTheFile(step.rename->old_name, step.rename->new_name);
}

// The step finishes the rename: the old name goes.
void FinishTheRename(const RunStep& step, StepLook& look) {
  look.plan = StepPlan{};
  look.plan.action = StepAction::kChange;
  look.cut_short = DosResolveName(step.rename->old_name);
  look.plan.names = {look.cut_short};
}

// What a record says of one step: done, announced, or nothing. `converting`:
// the record-file steps before it convert a file again (a restored backup),
// whose old numbered files then go again too.
void ApplyRecordToStep(const RunStep& step, StepLook& look, const ConversionRecord& record,
                       bool all_done, bool converting, std::optional<Release> stated_release) {
  const std::string key = StepKey(step);
  const bool done = all_done || RecordHolds(record.done, key);
  const bool announced = RecordHolds(record.intents, key);
  if (done && step.kind == StepKind::kRecordFile) {
    if (RecordVouchesFor(step, look, record)) {
      LeaveOut(look, StepRecorded::kDone);
    } else {
      JudgeRecordFileAgain(look, stated_release);
    }
  } else if (done && step.kind == StepKind::kRename) {
    if (!OldNameHere(look)) {
      LeaveOut(look, StepRecorded::kDone);
    } else if (look.new_name_exists) {
      // Both names here after the rename was done: the old one is the
      // game's since, or a restored one; either way it is left, as a first
      // run leaves an old name whose new name exists.
      look.plan = StepPlan{};
    }
  } else if (done && step.kind == StepKind::kDeleteNumbered) {
    if ((!converting && !ConvertedAfterStepDone(record, key)) ||
        look.plan.action != StepAction::kChange) {
      LeaveOut(look, StepRecorded::kDone);
    }
  } else if (done) {
    LeaveOut(look, StepRecorded::kDone);
  } else if (announced && RenameCutShort(step, look)) {
    FinishTheRename(step, look);
  } else if (announced && WorkOf(step).files_show_done(step, look, record)) {
    LeaveOut(look, StepRecorded::kFoundDone);
    // The temporary file put in place by a rename cut short: both names.
    if (step.kind == StepKind::kRecordFile && !look.stray.empty() &&
        BothNamesHoldTheFile(look.stray, DisplayName(*step.record_file))) {
      look.cut_short = std::move(look.stray);
      look.stray.clear();
    }
  } else if (announced) {
    look.plan.leftover_recorded = !look.plan.leftover.empty();
  }
}

// A record file of this program's own that is not there, in a directory the
// other program's record shows converted: its files tell nothing, and the
// other program's finished conversion settles it (its release has no such
// file to convert).
bool NothingThereToJudge(const RunStep& step, const StepLook& look,
                         const ConversionRecord& record) {
  return step.kind == StepKind::kRecordFile && look.plan.trouble == StepTrouble::kMissing &&
         look.plan.leftover.empty() && !RecordHolds(record.done, StepKey(step));
}

// Sets each look by what the record says: the program's own record of a
// run, finished or stopped part-way, for every step; the other program's
// finished record only for the steps it has, which its done lines name.
void ApplyConversionRecord(const Run& run, StepLooks& looks) {
  const ConversionRecord& record = run.record;
  if (record.state != RecordState::kPartWay && record.state != RecordState::kFinished) return;
  const bool ours = record.program == run.program->name;
  if (!ours && record.state != RecordState::kFinished) return;
  const bool all_done = ours && record.state == RecordState::kFinished;
  const std::span<const RunStep> steps = run.program->steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    ApplyRecordToStep(steps[i], looks[i], record, all_done, ThisRunConverts(looks),
                      run.stated_release);
    if (!ours && NothingThereToJudge(steps[i], looks[i], record)) looks[i].plan = StepPlan{};
  }
}

// The program's own record shows a record file converted (not merely left
// in the 0.08 format).
bool RecordShowsAFileConverted(const Run& run) {
  if (run.record.program != run.program->name) return false;
  return std::any_of(run.record.done.begin(), run.record.done.end(), [](const std::string& text) {
    return text.rfind("convert ", 0) == 0 && text.find(" (left") == std::string::npos;
  });
}

// The old numbered files (the 0.07 mail) are deleted only by a run that
// converts the record files here, or goes on with a conversion that did,
// or whose record shows the deletion begun. Where every record file is in
// the 0.08 format already and nothing records the step, they are the new
// game's: kept.
void KeepTheNewGamesFiles(const Run& run, StepLooks& looks) {
  const std::span<const RunStep> steps = run.program->steps;
  const bool converting = ThisRunConverts(looks) || RecordShowsAFileConverted(run);
  for (size_t i = 0; i < steps.size(); ++i) {
    StepLook& look = looks[i];
    if (steps[i].kind != StepKind::kDeleteNumbered) continue;
    if (look.recorded != StepRecorded::kNotRecorded || look.plan.action != StepAction::kChange) {
      continue;
    }
    const bool begun = run.record.program == run.program->name &&
                       RecordHolds(run.record.intents, StepKey(steps[i]));
    if (converting || begun) continue;
    std::vector<std::string> kept = std::move(look.plan.names);
    look.plan = StepPlan{};
    look.plan.kept = std::move(kept);
  }
}

// A record file whose name is missing while its temporary name holds a
// file: a run stopped between the removal of the old file and the rename of
// the new one (as FAT replaces a file), or something else. The temporary
// file is never emptied: where the program's record shows the step begun
// and the file is complete (the converted size the record gave it, and it
// reads as 0.08, or its bytes cannot tell and 0.08 is one of its readings:
// the size decides then, as for a file under its own name whose done line
// did not follow), the run puts it in place; otherwise the run must not
// begin, since the file may be the only copy of the records.
void LookAtOnlyCopies(const Run& run, StepLooks& looks) {
  const std::span<const RunStep> steps = run.program->steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    StepLook& look = looks[i];
    if (steps[i].kind != StepKind::kRecordFile || look.plan.trouble != StepTrouble::kMissing ||
        look.plan.leftover.empty() || look.recorded != StepRecorded::kNotRecorded) {
      continue;
    }
    const RecordFileUse& use = *steps[i].record_file;
    const std::string key = StepKey(steps[i]);
    int64_t after = 0;
    const bool begun = run.record.program == run.program->name &&
                       RecordHolds(run.record.intents, key) &&
                       RecordedSizeAfter(run.record, key, after);
    if (begun) {
      const RecordFileFinding temp =
          ExamineRecordFile(look.plan.leftover, look.file.kind, look.file.own);
      const bool reads_as_08 =
          temp.evidence == Evidence::kUndecided
              ? std::count(temp.readings.begin(), temp.readings.end(), Release::k08) != 0
              : temp.release == Release::k08 && temp.remainder == 0;
      if (temp.open_code == kDosOk && temp.size == after && reads_as_08 &&
          temp.size % use.new_size == 0) {
        std::string leftover = std::move(look.plan.leftover);
        look.plan = StepPlan{};
        look.plan.action = StepAction::kPutInPlace;
        look.plan.leftover = std::move(leftover);
        look.plan.leftover_recorded = true;
        continue;
      }
    }
    look.plan.refusal = StepRefusal::kOnlyCopy;
  }
}

// A record file with a second name in the kept folder: a run stopped
// between the link that keeps the old file and the replacement. The second
// name is the program's own, not the operator's: the step goes on.
void AcceptKeptLinks(const Run& run, StepLooks& looks) {
  const std::span<const RunStep> steps = run.program->steps;
  if (run.record.program != run.program->name || run.record.kept_folder.empty()) return;
  for (size_t i = 0; i < steps.size(); ++i) {
    StepLook& look = looks[i];
    if (steps[i].kind != StepKind::kRecordFile || look.plan.refusal != StepRefusal::kHardLinks ||
        look.file.entry.links != 2 || !RecordHolds(run.record.intents, StepKey(steps[i]))) {
      continue;
    }
    const std::string kept = KeptName(run.record.kept_folder, look.file.entry.path);
    bool same = false;
    if (DosSameFile(look.file.entry.path, kept, same) == kDosOk && same) {
      look.plan.refusal = StepRefusal::kNone;
    }
  }
}

// Stored like any file error; every later change is then left out.
bool Recorded(uint16_t code) {
  if (code == kDosOk) return true;
  StoreIoError(code, "write of " + std::string(kConversionRecordName));
  return false;
}

// The step's change with its screens, and the directory flush after a
// side-file step; true when it went through (no failure stored) and is on
// disk. `done_line`: the step's own done line, when it has one.
bool ActOnStep(const RunStep& step, const StepLook& look, std::vector<OwnerNotKept>& owners,
               const StepScreens& screens, std::string* done_line = nullptr,
               std::string_view kept_folder = {}) {
  const uint32_t errors_before = IoErrorsStored();
  screens.before(step, look);
  const StepOutcome outcome = WorkOf(step).act(step, look, owners, kept_folder);
  if (done_line != nullptr) *done_line = outcome.done_line;
  screens.after(step, look, outcome.count, owners);
  if (IoErrorsStored() != errors_before) return false;
  if (WorkOf(step).flush_directory_after && look.plan.action == StepAction::kChange) {
    // Renames and deletions are durable only once the directory is.
    const uint16_t code = DosSyncDirectory(".");
    if (code != kDosOk) StoreIoError(code, "flush of the game directory");
    return code == kDosOk;
  }
  return true;
}

// The record's owner lines for the files this step left without their
// owner, group or mode; `wanted` is the old file's, taken before the step.
bool RecordOwnersNotKept(const std::vector<OwnerNotKept>& owners, size_t first_new,
                         const DosOwnerAndMode& wanted) {
  for (size_t i = first_new; i < owners.size(); ++i) {
    const RecordedOwner owner{owners[i].name, wanted, owners[i].repair};
    if (!Recorded(AppendRecordLine(OwnerNotKeptLine(owner)))) return false;
  }
  return true;
}

// One step with its record lines; false when a record line could not be
// written (every later change is then left out).
bool RunRecordedStep(const RunStep& step, const StepLook& look, Run& run,
                     const StepScreens& screens) {
  const std::string key = StepKey(step);
  if (look.recorded == StepRecorded::kDone) {
    screens.done_before(step);
    return true;
  }
  if (look.recorded == StepRecorded::kFoundDone) {
    screens.done_before(step);
    if (!look.cut_short.empty() &&
        !FinishCutRename(look.cut_short, DisplayName(*step.record_file))) {
      return true;  // no done line; the pending error tells
    }
    return Recorded(AppendRecordLine("Done: " + key + " (found done)"));
  }
  const StepPlan& plan = look.plan;
  if (plan.action == StepAction::kPutInPlace) {
    // Its intent line is the stopped run's.
    if (!ActOnStep(step, look, run.owners_not_kept, screens, nullptr, run.program->kept_folder))
      return true;
    return Recorded(AppendRecordLine("Done: " + key + " (put in place)"));
  }
  const bool changes = plan.action == StepAction::kConvert || plan.action == StepAction::kChange ||
                       plan.trouble == StepTrouble::kCannotSearch;
  if (!changes) {
    ActOnStep(step, look, run.owners_not_kept, screens);
    if (step.kind == StepKind::kRecordFile && plan.action == StepAction::kLeave) {
      return Recorded(AppendRecordLine("Done: " + key + " (left: in the 0.08 format already)"));
    }
    return true;
  }
  if (look.recorded == StepRecorded::kRedone) {
    std::string note = "Note: ";
    note.append(RecordFileName(*step.record_file, look)).append(" holds ");
    note.append(ReleaseName(look.file.own)).append(" records again: converted again");
    if (!Recorded(AppendRecordLine(note))) return false;
  }
  const std::string intent = key + WorkOf(step).intent_details(step, look);
  if (!Recorded(AppendRecordLine("Intent: " + intent))) return false;
  DosOwnerAndMode wanted;
  if (step.kind == StepKind::kRecordFile) {
    DosDescribeOwnerAndMode(step.record_file->data_name, wanted);
  }
  const size_t owners_before = run.owners_not_kept.size();
  std::string done_line;
  if (!ActOnStep(step, look, run.owners_not_kept, screens, &done_line, run.program->kept_folder)) {
    return true;  // no done line; the pending error tells
  }
  if (done_line.empty()) done_line = "Done: " + key;
  return Recorded(AppendRecordLine(done_line)) &&
         RecordOwnersNotKept(run.owners_not_kept, owners_before, wanted);
}

// The code making the kept folder would stop with: 0 when it is there as a
// folder, or not there; 5 with `taken` when a file or a link holds its name
// (never followed); the look-up's own code when it failed.
uint16_t KeptFolderCode(std::string_view folder, bool& taken) {
  taken = false;
  if (folder.empty()) return kDosOk;
  DosEntryInfo info;
  const uint16_t code = DosDescribeEntry(folder, info);
  if (DosNoSuchEntry(code)) return kDosOk;
  if (code != kDosOk) return code;
  taken = info.kind != kDosDirectory;
  return taken ? kDosAccessDenied : kDosOk;
}

// The kept folder, announced in the record before it is made (once for a
// conversion); false when it cannot be made or recorded, and nothing is
// changed then. Another kind of entry under its name stops the run before
// the record names the folder.
bool MakeKeptFolder(const Run& run, const ConversionRecord& record) {
  const std::string_view folder = run.program->kept_folder;
  if (folder.empty() || NothingToChange(run.looks)) return true;
  bool taken = false;
  const uint16_t blocked = KeptFolderCode(folder, taken);
  if (blocked != kDosOk) {
    const IoFailure failure =
        taken ? IoFailure{blocked, FileCondition::kNameExists} : FailureOf(blocked);
    StoreIoError(failure, "make of " + std::string(folder));
    return false;
  }
  if (record.program != run.program->name || record.kept_folder != folder) {
    if (!Recorded(AppendRecordLine(KeepLine(folder)))) return false;
  }
  const uint16_t code = DosMakeDirectory(folder);
  if (code != kDosOk) StoreIoError(code, "make of " + std::string(folder));
  return code == kDosOk;
}

}  // namespace

std::string KeptName(std::string_view folder, std::string_view spelling) {
  const size_t separator = spelling.find_last_of("/\\");
  const std::string_view base =
      separator == std::string_view::npos ? spelling : spelling.substr(separator + 1);
  return std::string(folder) + "/" + std::string(base);
}

std::string NumberedFileName(const NumberedFiles& files, int32_t number) {
  // Plain digits: the names never hold a digit-group comma.
  return std::string(files.prefix) + std::to_string(number) + std::string(files.suffix);
}

namespace {

StepLooks LookAtEachStep(std::span<const RunStep> steps, std::optional<Release> stated_release,
                         std::vector<DosFileHolder>* record_holders, bool old_files_kept,
                         const DosHeldFiles* held_files, bool shared_drive = false) {
  LookContext context;
  context.stated_release = stated_release;
  context.shared_drive = shared_drive;
  context.room.old_files_kept = old_files_kept;
  context.directory_code = DosReadDirectory(".", context.directory);
  DosRoomForNewFiles(".", context.room.free_bytes, context.room.largest_file);
  StepLooks looks;
  for (const RunStep& step : steps) looks.push_back(WorkOf(step).look(step, context));
  LookForHolders(steps, looks, record_holders, held_files);
  return looks;
}

}  // namespace

StepLooks LookAtSteps(std::span<const RunStep> steps, std::optional<Release> stated_release,
                      bool old_files_kept) {
  return LookAtEachStep(steps, stated_release, nullptr, old_files_kept, nullptr);
}

void LookAtDirectory(Run& run, const DosHeldFiles* held_files) {
  run.record = ReadConversionRecord();
  run.record_entry = RecordEntryLook{};
  if (DosFindCaseTwins(kConversionRecordName, run.record_entry.twins) != kDosOk ||
      run.record_entry.twins.size() < 2) {
    run.record_entry.twins.clear();
  }
  DosEntryInfo entry;
  if (DosDescribeEntry(kConversionRecordName, entry) == kDosOk && entry.kind == kDosRegularFile) {
    run.record_entry.links = entry.links;
  }
  run.record_entry.write_code = ConversionRecordWriteCode();
  run.kept_folder_code = KeptFolderCode(run.program->kept_folder, run.kept_folder_taken);
  StepLooks looks =
      LookAtEachStep(run.program->steps, run.stated_release, &run.record_entry.holders,
                     !run.program->kept_folder.empty(), held_files, run.drive.shared);
  ApplyConversionRecord(run, looks);
  AcceptKeptLinks(run, looks);
  LookAtOnlyCopies(run, looks);
  KeepTheNewGamesFiles(run, looks);
  run.looks = std::move(looks);
}

std::string StepKey(const RunStep& step) {
  return WorkOf(step).key(step);
}

void RunSteps(Run& run, const StepScreens& screens) {
  const ConversionRecord record = ReadConversionRecord();
  if (record.state == RecordState::kUnreadable) {
    StoreIoError(record.open_code, "open of " + std::string(kConversionRecordName));
    return;
  }
  if (!Recorded(BeginConversionRecord(record, run.program->name))) return;
  if (!MakeKeptFolder(run, record)) return;
  const std::span<const RunStep> steps = run.program->steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    const RunStep& step = steps[i];
    if (step.show_before != nullptr) step.show_before();
    // A record line that cannot be written leaves every later change out.
    if (!RunRecordedStep(step, run.looks[i], run, screens)) return;
    if (step.show_after != nullptr) step.show_after();
  }
  // Every change is on disk: each step flushed what it changed.
  if (PendingIoError == 0) Recorded(AppendRecordLine("Finished: " + ConversionRecordTime()));
}

void RunStepsUnrecorded(std::span<const RunStep> steps, const StepLooks& looks,
                        const StepScreens& screens) {
  std::vector<OwnerNotKept> owners;
  for (size_t i = 0; i < steps.size(); ++i) {
    const RunStep& step = steps[i];
    if (step.show_before != nullptr) step.show_before();
    ActOnStep(step, looks[i], owners, screens);
    if (step.show_after != nullptr) step.show_after();
  }
}

bool NoRecordFileFound(std::span<const RunStep> steps, const StepLooks& looks) {
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].kind == StepKind::kRecordFile && !NotFound(looks[i].file.finding)) return false;
  }
  return true;
}

bool AnyRecordFileRefused(const StepLooks& looks) {
  return std::any_of(looks.begin(), looks.end(),
                     [](const StepLook& look) { return look.plan.action == StepAction::kRefuse; });
}

bool AnyStepStops(const StepLooks& looks) {
  return std::any_of(looks.begin(), looks.end(),
                     [](const StepLook& look) { return look.plan.stop_code != 0; });
}

bool AnyStepRedone(const StepLooks& looks) {
  return std::any_of(looks.begin(), looks.end(),
                     [](const StepLook& look) { return look.recorded == StepRecorded::kRedone; });
}

bool NothingToChange(const StepLooks& looks) {
  return std::none_of(looks.begin(), looks.end(), [](const StepLook& look) {
    switch (look.plan.action) {
      case StepAction::kConvert:
      case StepAction::kChange:
      case StepAction::kPutInPlace:
      case StepAction::kRefuse:
        return true;
      default:
        return look.plan.refusal == StepRefusal::kOnlyCopy;
    }
  });
}

bool AnyOwnerLost(const StepLooks& looks) {
  return std::any_of(looks.begin(), looks.end(),
                     [](const StepLook& look) { return look.plan.owner_lost; });
}

bool SearchFailed(const StepLook& look) {
  return look.plan.trouble == StepTrouble::kCannotSearch;
}

std::string DisplayName(const RecordFileUse& use) {
  return UpperCase(use.data_name);
}

std::string RecordFileName(const RecordFileUse& use, const StepLook& look) {
  return look.file.finding.spelling.empty() ? DisplayName(use) : look.file.finding.spelling;
}
