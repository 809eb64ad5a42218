#include "run_steps.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "dos_file.h"
#include "file_error.h"
#include "look_beyond_steps.h"
#include "plain_text.h"

namespace {

// What a step's change needs beyond its look: the kept folder of the
// conversion (empty: nothing is kept, and nothing is recorded), and for the
// mail, where each file goes in it, as its Kept lines name it.
struct MailKept {
  std::string name;  // as the step takes it in the game directory
  KeptFile file;
  // Where it goes: the folder in the kept folder ("MORE1"; empty: the kept
  // folder itself) and its name there.
  KeptPath place;
  // The folder holds the file's bytes under that path already (a stopped
  // run of this conversion moved a copy there): it only goes from the game
  // directory.
  bool drop = false;
};

struct StepContext {
  StepContext(PendingFileError& run_errors, ProgramRandom& run_random)
      : errors(run_errors), random(run_random) {}

  PendingFileError& errors;         // the run's
  ProgramRandom& random;            // the run's
  const DosFolder* kept = nullptr;  // nullptr: nothing is kept
  std::vector<MailKept> mail;
  // The MORE folders of the kept folder that the step has opened or made,
  // by the name it gives them.
  std::map<std::string, DosFolder> inner;
  // A Kept line could not be written: every later change is left out.
  bool record_failed = false;
};

// --- Each kind's key in the record ---------------------------------------------

std::string KeyOf(const RecordFileStep& step) {
  return "convert " + DisplayName(step.use);
}

// The names as the run shows them: in capitals where the rename is
// announced (NEWS.TXT), as the game spells them where it is silent
// (comments.txt).
std::string KeyOf(const RenameStep& step) {
  const FileRename& rename = step.rename;
  if (rename.announcement.empty()) {
    return "rename " + std::string(rename.old_name) + " " + std::string(rename.new_name);
  }
  return "rename " + UpperCase(rename.old_name) + " " + UpperCase(rename.new_name);
}

// The mail's key says "delete", as every record written so far names the
// step.
std::string KeyOf(const MoveNumberedIntoKept& step) {
  return "delete " + UpperCase(step.files.prefix) + "*" + UpperCase(step.files.suffix);
}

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

// What the run does with a record file, by its release: this is the one
// place a file's release is decided after its bytes were read. The bytes'
// finding holds, save where they cannot tell: the release the operator
// stated (--from) then settles it, where it is one of the readings.
// `doubted`: a record shows the file converted and it no longer matches
// that record; only strong evidence (or --from) overrules the record then,
// and weaker evidence leaves the file read as the own old release or as
// 0.08. The finding is left as decided; a file still undecided, or of
// another old release, is of the wrong release.
StepAction DecideRecordFileRelease(RecordFileFacts& file, std::optional<Release> stated,
                                   bool doubted) {
  RecordFileFinding& found = file.finding;
  if (doubted && found.evidence != Evidence::kStrong && found.evidence != Evidence::kStated) {
    found.evidence = Evidence::kUndecided;
    found.readings = {file.own, Release::k08};
  }
  if (stated) ApplyStatedRelease(found, file.kind, *stated);
  if (found.evidence == Evidence::kUndecided) return StepAction::kWrongRelease;
  if (found.release == file.own) return StepAction::kConvert;
  if (found.release == Release::k08) return StepAction::kLeave;
  return StepAction::kWrongRelease;
}

// A file under the temporary name may be a stopped run's converted file:
// its bytes read as 0.08 with no bytes over, or, where they cannot tell,
// 0.08 is one of their readings.
bool MayBeConverted(const RecordFileFinding& found) {
  if (found.evidence == Evidence::kUndecided) {
    return std::find(found.readings.begin(), found.readings.end(), Release::k08) !=
           found.readings.end();
  }
  return found.release == Release::k08 && found.remainder == 0;
}

// The search for the file went through and found no entry.
bool NotFound(const RecordFileFinding& finding) {
  return finding.spelling.empty() &&
         (finding.open_code == kDosFileNotFound || finding.open_code == kDosPathNotFound);
}

// Notes in the plan the stop the step's change would meet; nothing stops
// here.
void PredictStop(StepLook& look, PredictedStop stop, const DosResult& code) {
  look.plan.predicted_stop = stop;
  look.plan.stop_code = code;
}

// For a stop the look predicts by its code alone.
void PredictStop(StepLook& look, PredictedStop stop, uint16_t code) {
  PredictStop(look, stop, DosResult::OfCode(code));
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
    PredictStop(look, PredictedStop::kFileTooLarge, kIoShortWrite);
  } else if (room.free_bytes >= 0 && new_bytes > room.free_bytes) {
    look.plan.available_bytes = room.free_bytes;
    PredictStop(look, PredictedStop::kNoRoom, kIoShortWrite);
  } else if (room.free_bytes >= 0) {
    room.free_bytes += (room.old_files_kept ? 0 : old_bytes) - new_bytes;
  }
}

// Whether a record file to convert can be: the checks go in the order the
// run meets their troubles.
void LookAtConversion(const RecordFileUse& use, StepLook& look, Room& room,
                      const DosDirectorySnapshot& directory) {
  const DosResult data_code = DosCheckDelete(use.data_name, &directory);
  const DosResult temp_code = DosCheckCreate(use.temp_name, &directory);
  if (data_code == kDosAccessDenied) {
    PredictStop(look, PredictedStop::kReadOnly, data_code);
  } else if (temp_code != kDosOk) {
    PredictStop(look, PredictedStop::kTempInTheWay, temp_code);
  } else if (DosCheckDirectoryWritable(".") != kDosOk) {
    PredictStop(look, PredictedStop::kDirectoryLocked, kDosAccessDenied);
  } else if (DosCheckWriteAccess(use.data_name, &directory) == kDosAccessDenied) {
    PredictStop(look, PredictedStop::kNotWritableForYou, kDosAccessDenied);
  } else {
    LookAtRoom(look, look.file.finding.records * use.new_size, look.file.finding.size, room);
    look.plan.owner_lost =
        look.plan.stop_code == 0 && !DosOwnerWouldBeKept(use.data_name, &directory);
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
  DosResult directory_code;  // 0, or why the directory could not be read
};

// 0 when the name is there, 2 when it is not, else why it cannot be told.
DosResult SearchFor(const LookContext& context, std::string_view name) {
  if (context.directory_code != kDosOk) {
    return context.directory_code == kDosPathNotFound ? DosResult::OfCode(kDosFileNotFound)
                                                      : context.directory_code;
  }
  return DosSnapshotFind(context.directory, name) != nullptr ? kDosOk
                                                             : DosResult::OfCode(kDosFileNotFound);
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
    look.plan.begin_forbidden = BeginForbidden::kCaseTwins;
    for (const std::string& twin : look.plan.twins) {
      look.plan.twin_files.push_back(
          ExamineRecordFile(twin, look.file.kind, look.file.own, &context.directory));
    }
    return;
  }
  look.plan.twins.clear();
  if (DosDescribeEntry(use.data_name, look.file.entry, &context.directory) != kDosOk) return;
  if (look.file.entry.kind == kDosSymbolicLink) {
    look.plan.begin_forbidden = BeginForbidden::kSymbolicLink;
  } else if (look.file.entry.kind == kDosRegularFile && look.file.entry.links > 1) {
    look.plan.begin_forbidden = BeginForbidden::kHardLinks;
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

StepLook LookAt(const RecordFileStep& step, LookContext& context) {
  const RecordFileUse& use = step.use;
  Room& room = context.room;
  StepLook look;
  FindOwnLayout(use, look.file.kind, look.file.own);
  look.file.finding =
      ExamineRecordFile(use.data_name, look.file.kind, look.file.own, &context.directory);
  if (context.shared_drive && look.file.finding.evidence == Evidence::kUndecided) {
    look.file.read_twice = true;
    look.file.changing = ChangesWhileRead(use, look.file);
  }
  look.plan.action = DecideRecordFileRelease(look.file, context.stated_release, false);
  LookAtRecordFileEntry(use, look, context);
  look.plan.leftover = SpellingOf(context, use.temp_name);
  const RecordFileFinding& found = look.file.finding;
  if (NotFound(found)) {
    // The run makes an empty file of the final name and stops with 002.
    PredictStop(look, PredictedStop::kMissing, kDosFileNotFound);
  } else if (found.open_code != kDosOk) {
    PredictStop(look,
                found.spelling.empty() ? PredictedStop::kCannotSearch : PredictedStop::kCannotRead,
                found.open_code);
  } else if (look.plan.action == StepAction::kConvert) {
    LookAtConversion(use, look, room, context.directory);
  }
  return look;
}

// The stopped run's complete converted file takes the record file's name,
// spelled as the record names it (the old spelling went with the old file).
void PutInPlace(PendingFileError& errors, const RecordFileUse& use, const StepLook& look) {
  const std::string name = DisplayName(use);
  DosResult code = DosRename(look.plan.leftover, name);
  if (code == kDosOk) code = DosSyncDirectory(name);
  if (code != kDosOk) errors.Store(code, "rename of " + look.plan.leftover);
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

StepOutcome ActOn(const RecordFileStep& step, const StepLook& look,
                  std::vector<OwnerNotKept>& owners, StepContext& context) {
  if (look.plan.action == StepAction::kPutInPlace) PutInPlace(context.errors, step.use, look);
  if (look.plan.action != StepAction::kConvert) return {};
  if (!RoomForConvertedFile(step.use, look)) {
    // As a full disk stops the write, before anything is written.
    context.errors.Store(FileFailure(kIoShortWrite, FileCondition::kNoRoom),
                         "write of " + std::string(step.use.temp_name));
    return {};
  }
  // The Kept line of the old file, on disk before the file is kept.
  const BeforeKeep record_kept_file = [&context](const KeptFile& file) {
    const DosResult code = AppendRecordLine(KeptLine(file));
    context.record_failed = !RecordWriteOkOrStore(context.errors, code);
    return code;
  };
  RecordFileKeeping keeping;
  keeping.kept = context.kept;
  if (context.kept != nullptr) keeping.before_keep = record_kept_file;
  if (look.file.finding.open_code == kDosOk && !look.file.finding.spelling.empty()) {
    keeping.seen = look.file.finding.identity;
  }
  const RecordFileResult result =
      ConvertRecordFile(context.errors, context.random, step.use, keeping);
  if (result.replaced && !result.repair.empty()) {
    owners.push_back(OwnerNotKept{result.spelling, result.repair, result.loss});
  }
  if (!result.replaced) return {};
  return {0, RecordFileDoneLine(KeyOf(step), result.size, result.checksum)};
}

// --- Renames -------------------------------------------------------------------

// A rename that leaves the new name alone when it exists looks at the new
// name first; one that refuses then looks at the old name first.
bool LooksAtNewNameFirst(const FileRename& rename) {
  return !rename.already_exists_text.empty();
}

StepLook LookAt(const RenameStep& step, LookContext& context) {
  const FileRename& rename = step.rename;
  StepLook look;
  const bool new_first = LooksAtNewNameFirst(rename);
  const DosResult first_code = SearchFor(context, new_first ? rename.new_name : rename.old_name);
  if (first_code != kDosOk && first_code != kDosFileNotFound) {
    PredictStop(look, PredictedStop::kCannotSearch, first_code);
    return look;
  }
  if (new_first && first_code == kDosOk) {
    look.new_name_exists = true;  // left out
    // Whether the old name is there too: a first run leaves it, and no
    // record can call such a step done.
    look.old_name_exists = SearchFor(context, rename.old_name) == kDosOk;
    return look;
  }
  const DosResult second_code = SearchFor(context, new_first ? rename.old_name : rename.new_name);
  if (second_code != kDosOk && second_code != kDosFileNotFound) {
    PredictStop(look, PredictedStop::kCannotSearch, second_code);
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
    look.plan.begin_forbidden = BeginForbidden::kCaseTwins;
  } else {
    look.plan.twins.clear();
  }
  if (look.new_name_exists) {
    PredictStop(look, PredictedStop::kNewNameTaken, kDosAccessDenied);
  } else if (DosCheckDirectoryWritable(".") != kDosOk) {
    PredictStop(look, PredictedStop::kDirectoryLocked, kDosAccessDenied);
  }
  return look;
}

StepOutcome ActOn(const RenameStep& step, const StepLook& look, std::vector<OwnerNotKept>&,
                  StepContext& context) {
  const FileRename& rename = step.rename;
  if (look.plan.predicted_stop == PredictedStop::kCannotSearch) {
    // As the search itself stores it.
    context.errors.Store(look.plan.stop_code,
                         "search of " + std::string(LooksAtNewNameFirst(rename) ? rename.new_name
                                                                                : rename.old_name));
  } else if (!look.cut_short.empty()) {
    FinishCutRename(context.errors, look.cut_short, rename.new_name);
  } else if (look.plan.action == StepAction::kChange) {
    RenameFileByName(context.errors, rename.old_name, rename.new_name);
  }
  return {};
}

// --- Numbered files ------------------------------------------------------------

StepLook LookAt(const MoveNumberedIntoKept& step, LookContext& context) {
  const NumberedFiles& files = step.files;
  StepLook look;
  for (int32_t number = files.first; number <= files.last; ++number) {
    const std::string name = NumberedFileName(files, number);
    const DosResult code = SearchFor(context, name);
    if (code == kDosFileNotFound) continue;
    if (code != kDosOk) {
      PredictStop(look, PredictedStop::kCannotSearch, code);
      continue;
    }
    // Found, so there is at least one spelling.
    const std::vector<std::string> spellings = SpellingsOf(context, name);
    look.plan.names.insert(look.plan.names.end(), spellings.begin(), spellings.end());
    look.plan.numbers.push_back(number);
    look.plan.spellings.push_back(spellings);
    if (look.plan.predicted_stop == PredictedStop::kNone &&
        DosCheckDelete(name, &context.directory) != kDosOk) {
      PredictStop(look, PredictedStop::kReadOnly, kDosAccessDenied);
    }
  }
  if (look.plan.predicted_stop == PredictedStop::kCannotSearch) {
    look.plan.names.clear();
    look.plan.numbers.clear();
    look.plan.spellings.clear();
  }
  if (!look.plan.names.empty()) {
    look.plan.action = StepAction::kChange;
    if (look.plan.predicted_stop == PredictedStop::kNone &&
        DosCheckDirectoryWritable(".") != kDosOk) {
      PredictStop(look, PredictedStop::kDirectoryLocked, kDosAccessDenied);
    }
  }
  return look;
}

// The folder of the kept folder a path goes in: the kept folder itself, or
// one of its MORE folders, held open in the context once opened; nullptr
// where that MORE folder is not there (yet). A failure is stored.
const DosFolder* KeptFolderOf(StepContext& context, const std::string& inner, bool& failed) {
  failed = false;
  if (inner.empty()) return context.kept;
  auto found = context.inner.find(inner);
  if (found != context.inner.end()) return &found->second;
  DosFolder folder;
  const DosResult code = DosOpenFolder(*context.kept, inner, folder);
  if (DosNoSuchEntry(code)) return nullptr;
  if (code != kDosOk) {
    context.errors.Store(code, "open of " + DosNameIn(*context.kept, inner));
    failed = true;
    return nullptr;
  }
  return &context.inner.emplace(inner, std::move(folder)).first->second;
}

// Whether the place is free in the kept folder: no entry of it on disk (in
// any case) and none planned for another file. False with the failure
// stored when the look-up fails.
bool KeptPlaceFree(StepContext& context, const MailKept& mail, bool& free, std::string& spelling) {
  free = std::none_of(context.mail.begin(), context.mail.end(), [&mail](const MailKept& kept) {
    return SameKey(kept.file.kept, mail.file.kept);
  });
  if (!free) return true;
  bool failed = false;
  const DosFolder* folder = KeptFolderOf(context, mail.place.inner, failed);
  if (failed) return false;
  if (folder == nullptr) return true;  // a MORE folder not made yet
  const DosResult code = DosFindEntryIn(*folder, mail.place.name, spelling);
  if (code != kDosOk && !DosNoSuchEntry(code)) {
    context.errors.Store(code, "search of " + mail.file.kept);
    return false;
  }
  free = code != kDosOk;
  return true;
}

// Where a numbered file goes in the kept folder: its own spelling there, or
// where that name is taken (its case twin, moved a moment before; a copy of
// other bytes a stopped run of this conversion moved there), the first
// MOREn that has it free. A copy of the same bytes under the name is kept
// already. False with the failure stored when a look-up or a read fails:
// a file that cannot be looked at is never taken for one not there.
bool PlanKeptFile(StepContext& context, MailKept& mail) {
  const DosFolder& kept = *context.kept;
  const std::string base = KeptName("", mail.file.original).substr(1);
  for (int more = 0; more < 1000; ++more) {
    mail.place.inner = more == 0 ? std::string() : std::string(kMoreFolder) + std::to_string(more);
    mail.place.name = base;
    mail.file.kept = DosNameIn(kept, more == 0 ? base : mail.place.inner + "/" + base);
    bool free = false;
    std::string spelling;
    if (!KeptPlaceFree(context, mail, free, spelling)) return false;
    if (!free) {
      if (spelling.empty()) continue;  // planned for another file
      bool failed = false;
      const DosFolder* folder = KeptFolderOf(context, mail.place.inner, failed);
      int64_t size = 0;
      uint32_t checksum = 0;
      if (folder != nullptr && FileSizeAndChecksumIn(*folder, spelling, size, checksum) == kDosOk &&
          size == mail.file.size && checksum == mail.file.checksum) {
        mail.place.name = spelling;
        mail.file.kept = DosNameIn(*folder, spelling);
        mail.drop = true;
        return true;
      }
      continue;
    }
    return true;
  }
  context.errors.Store(FileFailure(kDosAccessDenied, FileCondition::kNameExists),
                       "make of " + DosNameIn(kept, kMoreFolder));
  return false;
}

// Where each numbered file the look found goes in the kept folder, with
// its size and CRC-32C, for its Kept line. False with the failure stored.
bool PlanKeptMail(const MoveNumberedIntoKept& step, const StepLook& look, StepContext& context) {
  const NumberedFiles& files = step.files;
  for (size_t i = 0; i < look.plan.numbers.size(); ++i) {
    const std::vector<std::string>& spellings = look.plan.spellings[i];
    for (size_t n = 0; n < spellings.size(); ++n) {
      MailKept mail;
      mail.name =
          spellings.size() == 1 ? NumberedFileName(files, look.plan.numbers[i]) : spellings[n];
      const DosResult found = DosSearchEntry(mail.name);
      if (DosNoSuchEntry(found)) continue;  // gone since the look
      if (found != kDosOk) {
        context.errors.Store(found, "search of " + mail.name);
        return false;
      }
      const DosResult code = FileSizeAndChecksum(mail.name, mail.file.size, mail.file.checksum);
      if (code != kDosOk) {
        context.errors.Store(code, "read of " + mail.name);
        return false;
      }
      mail.file.original = spellings[n];
      if (!PlanKeptFile(context, mail)) return false;
      context.mail.push_back(std::move(mail));
    }
  }
  return true;
}

// Moves a numbered file into the kept folder where the plan puts it (a
// MOREn made first); one whose copy is kept there already is deleted. No
// copy of a player's mail is ever deleted. A file that may not be deleted
// (read-only) stops the run as its delete would.
void MoveIntoFolder(const MailKept& mail, StepContext& context) {
  DosResult code = DosCheckDelete(mail.name);
  if (code != kDosOk) {
    context.errors.Store(code, "delete of " + mail.name);
    return;
  }
  if (mail.drop) {
    code = DosDelete(mail.name);
    if (code != kDosOk) context.errors.Store(code, "delete of " + mail.name);
    return;
  }
  bool failed = false;
  const DosFolder* folder = KeptFolderOf(context, mail.place.inner, failed);
  if (failed) return;
  if (folder == nullptr) {
    DosFolder made;
    code = DosMakeFolder(*context.kept, mail.place.inner, DosFolderMaking::kNewOrExisting, made);
    if (code != kDosOk) {
      context.errors.Store(code, "make of " + DosNameIn(*context.kept, mail.place.inner));
      return;
    }
    folder = &context.inner.emplace(mail.place.inner, std::move(made)).first->second;
  }
  const DosFolder game = DosGameFolder();
  code = DosMoveInto(game, mail.name, *folder, mail.place.name);
  if (code == kDosOk) code = DosSyncFolder(*folder);
  if (code != kDosOk) context.errors.Store(code, "rename of " + mail.name);
}

StepOutcome ActOn(const MoveNumberedIntoKept& step, const StepLook& look,
                  std::vector<OwnerNotKept>&, StepContext& context) {
  const NumberedFiles& files = step.files;
  if (look.plan.predicted_stop == PredictedStop::kCannotSearch) {
    context.errors.Store(look.plan.stop_code, "search of " + NumberedFileName(files, files.last));
  }
  if (context.kept != nullptr) {
    for (const MailKept& mail : context.mail) MoveIntoFolder(mail, context);
    if (!context.mail.empty()) {
      // The moves are durable once both directories are: the folder here,
      // the game directory after the step.
      const DosResult code = DosSyncFolder(*context.kept);
      if (code != kDosOk) context.errors.Store(code, "flush of " + context.kept->name);
    }
  }
  int64_t deleted = 0;
  for (size_t i = 0; i < look.plan.numbers.size(); ++i) {
    // Every spelling goes; a name of one spelling is deleted by the name
    // the program gives it.
    const std::vector<std::string>& spellings = look.plan.spellings[i];
    for (size_t n = 0; n < spellings.size(); ++n) {
      if (context.kept == nullptr) {
        DeleteFileByName(context.errors, spellings.size() == 1
                                             ? NumberedFileName(files, look.plan.numbers[i])
                                             : spellings[n]);
      }
      ++deleted;  // counted whether or not the change went through
    }
  }
  return {deleted, ""};
}

// --- Each kind's part -----------------------------------------------------------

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
  return size;
}

// A step's intent line.
std::string IntentOf(const RecordFileStep& step, const StepLook& look) {
  const RecordFileUse& use = step.use;
  const int64_t before = SizeBeforeStep(use, look);
  return RecordFileIntentLine(KeyOf(step), before, before / use.old_size * use.new_size);
}

std::string IntentOf(const RenameStep& step, const StepLook&) {
  return IntentLine(KeyOf(step));
}

std::string IntentOf(const MoveNumberedIntoKept& step, const StepLook& look) {
  return NumberedFilesIntentLine(KeyOf(step), look.plan.names);
}

// The files show the announced step done: a record file of the converted
// size (the replacement went through, its done line did not follow), a
// rename whose old name is gone and new name there, deletions with nothing
// left to delete.
// Where the Kept line gives the converted file's CRC-32C (written before
// the replacement), the bytes must match it too.
bool FilesShowDone(const RecordFileStep& step, const StepLook& look, const Conversion& record) {
  const RecordedStep* intent = LastStepLine(record.intents, KeyOf(step));
  if (intent == nullptr || !intent->sizes_known) return false;
  if (look.file.finding.open_code != kDosOk || intent->size_before == intent->size_after ||
      look.file.finding.size != intent->size_after) {
    return false;
  }
  const KeptFile* kept = KeptLineOf(record, look.file.finding.spelling);
  if (kept == nullptr || !kept->converted_known) return true;
  int64_t size = 0;
  uint32_t checksum = 0;
  return FileSizeAndChecksum(look.file.finding.spelling, size, checksum) == kDosOk &&
         size == kept->converted_size && checksum == kept->converted_checksum;
}

bool FilesShowDone(const RenameStep&, const StepLook& look, const Conversion&) {
  return look.plan.predicted_stop == PredictedStop::kNone &&
         look.plan.action == StepAction::kNothing && look.new_name_exists;
}

bool FilesShowDone(const MoveNumberedIntoKept&, const StepLook& look, const Conversion&) {
  return look.plan.predicted_stop == PredictedStop::kNone && look.plan.names.empty();
}

std::vector<std::string> FilesTouched(const RecordFileStep&, const StepLook& look) {
  return RecordFileTouched(look);
}
std::vector<std::string> FilesTouched(const RenameStep&, const StepLook& look) {
  return SideFilesTouched(look);
}
std::vector<std::string> FilesTouched(const MoveNumberedIntoKept&, const StepLook& look) {
  return SideFilesTouched(look);
}

// A change is on disk once the game directory is flushed after it; a
// record file's replacement flushes the directory itself.
bool FlushesDirectoryAfter(const RecordFileStep&) {
  return false;
}
bool FlushesDirectoryAfter(const RenameStep&) {
  return true;
}
bool FlushesDirectoryAfter(const MoveNumberedIntoKept&) {
  return true;
}

// Each stage of a run for a step, by its kind.
StepLook LookAtStep(const RunStep& step, LookContext& context) {
  return std::visit([&context](const auto& kind) { return LookAt(kind, context); }, step.work);
}

// The change; gives what the step counted and its done line.
StepOutcome ActOnStepKind(const RunStep& step, const StepLook& look,
                          std::vector<OwnerNotKept>& owners, StepContext& context) {
  return std::visit([&](const auto& kind) { return ActOn(kind, look, owners, context); },
                    step.work);
}

std::string IntentLineOf(const RunStep& step, const StepLook& look) {
  return std::visit([&look](const auto& kind) { return IntentOf(kind, look); }, step.work);
}

bool StepFilesShowDone(const RunStep& step, const StepLook& look, const Conversion& record) {
  return std::visit([&](const auto& kind) { return FilesShowDone(kind, look, record); }, step.work);
}

std::vector<std::string> StepFilesTouched(const RunStep& step, const StepLook& look) {
  return std::visit([&look](const auto& kind) { return FilesTouched(kind, look); }, step.work);
}

bool StepFlushesDirectoryAfter(const RunStep& step) {
  return std::visit([](const auto& kind) { return FlushesDirectoryAfter(kind); }, step.work);
}

// Which of the files the steps touch, and the record of the conversion,
// another process holds open: one pass over the processes for all of them.
void LookForHolders(std::span<const RunStep> steps, StepLooks& looks,
                    std::vector<DosFileHolder>* record_holders, const DosHeldFiles* held_files,
                    const DosDirectorySnapshot& directory) {
  std::vector<std::string> names;
  std::vector<size_t> owner;  // the step of each name; the record's: past the steps
  const std::string record_spelling = DosResolveName(kConversionRecordName, &directory);
  if (record_holders != nullptr && !record_spelling.empty()) {
    names.push_back(record_spelling);
    owner.push_back(steps.size());
  }
  for (size_t i = 0; i < steps.size(); ++i) {
    for (std::string& name : StepFilesTouched(steps[i], looks[i])) {
      names.push_back(std::move(name));
      owner.push_back(i);
    }
  }
  std::vector<std::vector<DosFileHolder>> holders;
  int not_seen = 0;
  DosFindHoldersOfFiles(names, holders, not_seen, held_files, &directory);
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
    if (!holders[n].empty() && plan.begin_forbidden == BeginForbidden::kNone) {
      plan.begin_forbidden = BeginForbidden::kHeldOpen;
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

}  // namespace

namespace {

// A record vouches for a record file it shows done only while the file is
// the one it describes: the converted size it gave it (a step that left a
// file in the 0.08 format: the file still reads so). A file that cannot be
// read or is gone cannot tell otherwise, and the record settles it.
bool RecordVouchesFor(const RecordFileStep& step, const StepLook& look, const Conversion& record) {
  const RecordFileFinding& found = look.file.finding;
  if (found.open_code != kDosOk) return true;
  const RecordedFile recorded = RecordedFileAfter(record, KeyOf(step));
  if (!recorded.size_known) return look.plan.action == StepAction::kLeave;
  if (found.size != recorded.size_after) return false;
  if (!recorded.checksum_known) return true;
  // The same size: the bytes tell (one read of the file).
  int64_t size = 0;
  uint32_t checksum = 0;
  if (FileSizeAndChecksum(step.use.data_name, size, checksum) != kDosOk) return true;
  return size == recorded.size_after && checksum == recorded.checksum;
}

// A record file the record shows done that no longer matches it: the files
// decide. A file that then reads as the own old release on strong evidence
// is converted again (a restored backup); on weaker evidence the bytes
// cannot overrule the record, and the file is one whose release the
// operator must name (--from), read as the own old release or as 0.08.
void JudgeRecordFileAgain(StepLook& look, std::optional<Release> stated_release) {
  if (look.plan.action != StepAction::kConvert) return;
  look.plan.action = DecideRecordFileRelease(look.file, stated_release, true);
  if (look.plan.action == StepAction::kConvert) {
    look.recorded = StepRecorded::kRedone;
  } else if (look.plan.action == StepAction::kWrongRelease) {
    look.plan = StepPlan{};
    look.plan.action = StepAction::kWrongRelease;
  }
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
bool ConvertedAfterStepDone(const Conversion& record, std::string_view key) {
  bool after = false;
  for (const RecordedStep& line : record.done) {
    if (SameKey(line.key, key)) {
      after = false;
    } else if (line.key.starts_with("convert ") && !line.left) {
      after = true;
    }
  }
  return after;
}

// A rename the record announces whose old and new names are both here with
// the same bytes: a stopped run linked the new name and was cut off before
// it removed the old one.
bool RenameCutShort(const RunStep& step, const StepLook& look) {
  return step.Kind() == StepKind::kRename && look.old_name_exists && look.new_name_exists &&
         BothNamesHoldTheFile(step.Rename().old_name, step.Rename().new_name);
}

// The step finishes the rename: the old name goes.
void FinishTheRename(const RunStep& step, StepLook& look) {
  look.plan = StepPlan{};
  look.plan.action = StepAction::kChange;
  look.cut_short = DosResolveName(step.Rename().old_name);
  look.plan.names = {look.cut_short};
}

// What a record says of one step: done, announced, or nothing. `converting`:
// the record-file steps before it convert a file again (a restored backup),
// whose old numbered files then go again too.
void ApplyRecordToStep(const RunStep& step, StepLook& look, const Conversion& record, bool all_done,
                       bool converting, std::optional<Release> stated_release) {
  const std::string key = StepKey(step);
  const bool done = all_done || HoldsStep(record.done, key);
  const bool announced = HoldsStep(record.intents, key);
  if (done && step.Kind() == StepKind::kRecordFile) {
    if (RecordVouchesFor(std::get<RecordFileStep>(step.work), look, record)) {
      LeaveOut(look, StepRecorded::kDone);
    } else {
      JudgeRecordFileAgain(look, stated_release);
    }
  } else if (done && step.Kind() == StepKind::kRename) {
    if (!OldNameHere(look)) {
      LeaveOut(look, StepRecorded::kDone);
    } else if (look.new_name_exists) {
      // Both names here after the rename was done: the old one is the
      // game's since, or a restored one; either way it is left, as a first
      // run leaves an old name whose new name exists.
      look.plan = StepPlan{};
    }
  } else if (done && step.Kind() == StepKind::kMoveNumbered) {
    if ((!converting && !ConvertedAfterStepDone(record, key)) ||
        look.plan.action != StepAction::kChange) {
      LeaveOut(look, StepRecorded::kDone);
    }
  } else if (done) {
    LeaveOut(look, StepRecorded::kDone);
  } else if (announced && RenameCutShort(step, look)) {
    FinishTheRename(step, look);
  } else if (announced && StepFilesShowDone(step, look, record)) {
    LeaveOut(look, StepRecorded::kFoundDone);
    // The temporary file put in place by a rename cut short: both names.
    if (step.Kind() == StepKind::kRecordFile && !look.stray.empty() &&
        BothNamesHoldTheFile(look.stray, DisplayName(step.RecordFile()))) {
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
bool NothingThereToJudge(const RunStep& step, const StepLook& look, const Conversion& record) {
  return step.Kind() == StepKind::kRecordFile &&
         look.plan.predicted_stop == PredictedStop::kMissing && look.plan.leftover.empty() &&
         !HoldsStep(record.done, StepKey(step));
}

// The conversion before the current one, where the current one is the
// program's own stopped part-way and that one the program's own finished
// one: a restored backup's conversion, begun after it. Its record settles
// the steps the current one has no line of yet, as it settled them when
// the restored backup's conversion began. nullptr when there is none.
const Conversion* FinishedBefore(const Run& run) {
  const ConversionRecord& record = run.record;
  const Conversion& current = record.Current();
  if (record.state != RecordState::kPartWay || current.program != run.program->name) {
    return nullptr;
  }
  for (int i = record.current - 1; i >= 0; --i) {
    const Conversion& earlier = record.conversions[static_cast<size_t>(i)];
    if (earlier.undone) continue;
    return earlier.program == run.program->name && earlier.state == RecordState::kFinished
               ? &earlier
               : nullptr;
  }
  return nullptr;
}

bool RecordShowsAFileConverted(const Run& run);

// Sets each look by what the record says: the program's own record of a
// run, finished or stopped part-way, for every step (a step it has no line
// of by the finished conversion before it, where there is one); the other
// program's finished record only for the steps it has, which its done
// lines name.
void ApplyConversionRecord(const Run& run, StepLooks& looks) {
  if (run.record.state != RecordState::kPartWay && run.record.state != RecordState::kFinished) {
    return;
  }
  const Conversion& record = run.record.Current();
  const bool ours = record.program == run.program->name;
  if (!ours && record.state != RecordState::kFinished) return;
  const bool all_done = ours && record.state == RecordState::kFinished;
  const Conversion* before = FinishedBefore(run);
  const std::span<const RunStep> steps = run.program->steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string key = StepKey(steps[i]);
    if (before != nullptr && !HoldsStep(record.intents, key) && !HoldsStep(record.done, key)) {
      ApplyRecordToStep(steps[i], looks[i], *before, true,
                        ThisRunConverts(looks) || RecordShowsAFileConverted(run),
                        run.stated_release);
      continue;
    }
    ApplyRecordToStep(steps[i], looks[i], record, all_done, ThisRunConverts(looks),
                      run.stated_release);
    if (!ours && NothingThereToJudge(steps[i], looks[i], record)) looks[i].plan = StepPlan{};
  }
}

// The program's own record shows a record file converted (not merely left
// in the 0.08 format).
bool RecordShowsAFileConverted(const Run& run) {
  const Conversion& record = run.record.Current();
  if (record.program != run.program->name) return false;
  return std::any_of(record.done.begin(), record.done.end(), [](const RecordedStep& line) {
    return line.key.starts_with("convert ") && !line.left;
  });
}

// The run's own conversion that it goes on with: stopped part-way.
bool GoesOnWithOwn(const Run& run) {
  const Conversion& record = run.record.Current();
  return run.record.state == RecordState::kPartWay && record.program == run.program->name;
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
    if (steps[i].Kind() != StepKind::kMoveNumbered) continue;
    if (look.recorded != StepRecorded::kNotRecorded || look.plan.action != StepAction::kChange) {
      continue;
    }
    const bool begun = run.record.Current().program == run.program->name &&
                       HoldsStep(run.record.Current().intents, StepKey(steps[i]));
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
void LookAtOnlyCopies(const Run& run, StepLooks& looks, const DosDirectorySnapshot& directory) {
  const std::span<const RunStep> steps = run.program->steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    StepLook& look = looks[i];
    if (steps[i].Kind() != StepKind::kRecordFile ||
        look.plan.predicted_stop != PredictedStop::kMissing || look.plan.leftover.empty() ||
        look.recorded != StepRecorded::kNotRecorded) {
      continue;
    }
    const RecordFileUse& use = steps[i].RecordFile();
    const std::string key = StepKey(steps[i]);
    const RecordedStep* intent = LastStepLine(run.record.Current().intents, key);
    const bool begun = run.record.Current().program == run.program->name && intent != nullptr &&
                       intent->sizes_known;
    if (begun) {
      const int64_t after = intent->size_after;
      const RecordFileFinding temp =
          ExamineRecordFile(look.plan.leftover, look.file.kind, look.file.own, &directory);
      if (temp.open_code == kDosOk && temp.size == after && MayBeConverted(temp) &&
          temp.size % use.new_size == 0) {
        std::string leftover = std::move(look.plan.leftover);
        look.plan = StepPlan{};
        look.plan.action = StepAction::kPutInPlace;
        look.plan.leftover = std::move(leftover);
        look.plan.leftover_recorded = true;
        continue;
      }
    }
    look.plan.begin_forbidden = BeginForbidden::kOnlyCopy;
  }
}

// A record file with a second name in the kept folder: a run stopped
// between the link that keeps the old file and the replacement. The second
// name is the program's own, not the operator's: the step goes on.
void AcceptKeptLinks(const Run& run, StepLooks& looks) {
  const std::span<const RunStep> steps = run.program->steps;
  const Conversion& record = run.record.Current();
  if (!GoesOnWithOwn(run) || !run.kept.IsOpen()) return;
  const DosFolder game = DosGameFolder();
  for (size_t i = 0; i < steps.size(); ++i) {
    StepLook& look = looks[i];
    if (steps[i].Kind() != StepKind::kRecordFile ||
        look.plan.begin_forbidden != BeginForbidden::kHardLinks || look.file.entry.links != 2 ||
        !HoldsStep(record.intents, StepKey(steps[i]))) {
      continue;
    }
    const KeptFile* line = KeptLineOf(record, look.file.entry.path);
    const KeptPath kept = line != nullptr ? SplitKeptPath(line->kept)
                                          : KeptPath{"", std::string(look.file.entry.path)};
    DosFolder inner;
    if (!kept.inner.empty() && DosOpenFolder(run.kept, kept.inner, inner) != kDosOk) continue;
    const DosFolder& in = kept.inner.empty() ? run.kept : inner;
    bool same = false;
    if (DosSameFileIn(game, look.file.entry.path, in, kept.name, same) == kDosOk && same) {
      look.plan.begin_forbidden = BeginForbidden::kNone;
    }
  }
}

// The step's change with its screens, and the directory flush after a
// side-file step; true when it went through (no failure stored) and is on
// disk. `done_line`: the step's own done line, when it has one.
bool ActOnStep(const RunStep& step, const StepLook& look, std::vector<OwnerNotKept>& owners,
               const StepScreens& screens, StepContext& context, std::string* done_line = nullptr) {
  const uint32_t errors_before = context.errors.stored();
  screens.before(step, look);
  const StepOutcome outcome = ActOnStepKind(step, look, owners, context);
  if (done_line != nullptr) *done_line = outcome.done_line;
  screens.after(step, look, outcome.count, owners);
  if (context.errors.stored() != errors_before) return false;
  if (StepFlushesDirectoryAfter(step) && look.plan.action == StepAction::kChange) {
    // Renames and deletions are durable only once the directory is.
    const DosResult code = DosSyncDirectory(".");
    if (code != kDosOk) context.errors.Store(code, "flush of the game directory");
    return code == kDosOk;
  }
  return true;
}

// The record's owner lines for the files this step left without their
// owner, group or mode: the facts, never the command.
bool RecordOwnersNotKept(PendingFileError& errors, const std::vector<OwnerNotKept>& owners,
                         size_t first_new) {
  for (size_t i = first_new; i < owners.size(); ++i) {
    const DosCarriedLoss& loss = owners[i].loss;
    RecordedOwner owner;
    owner.file = owners[i].name;
    owner.wanted = DosOwnerAndMode{true, loss.owner, loss.group, loss.mode};
    owner.acl = loss.acl;
    owner.attributes = loss.attributes;
    if (!RecordWriteOkOrStore(errors, AppendRecordLine(OwnerNotKeptLine(owner)))) return false;
  }
  return true;
}

// The done line of a step a run finds done or finishes by putting a
// stopped run's file in place: a record file's gives the size and CRC-32C
// of the file under its name now, as a converted file's does. False only
// when the record line could not be written; a file that cannot be read is
// a file error, stored.
bool RecordStepDone(PendingFileError& errors, const RunStep& step, const std::string& key) {
  if (step.Kind() != StepKind::kRecordFile)
    return RecordWriteOkOrStore(errors, AppendRecordLine(DoneLine(key)));
  int64_t size = 0;
  uint32_t checksum = 0;
  const DosResult code = FileSizeAndChecksum(step.RecordFile().data_name, size, checksum);
  if (code != kDosOk) {
    errors.Store(code, "read of " + DosSpelledName(step.RecordFile().data_name));
    return true;
  }
  return RecordWriteOkOrStore(errors, AppendRecordLine(RecordFileDoneLine(key, size, checksum)));
}

// One step with its record lines; false when a record line could not be
// written (every later change is then left out).
bool RunRecordedStep(const RunStep& step, const StepLook& look, Run& run,
                     const StepScreens& screens) {
  const std::string key = StepKey(step);
  StepContext context(run.errors, run.random);
  if (run.kept.IsOpen()) context.kept = &run.kept;
  if (look.recorded == StepRecorded::kDone) {
    screens.done_before(step);
    return true;
  }
  if (look.recorded == StepRecorded::kFoundDone) {
    screens.done_before(step);
    if (!look.cut_short.empty() &&
        !FinishCutRename(run.errors, look.cut_short, DisplayName(step.RecordFile()))) {
      return true;  // no done line; the pending error tells
    }
    return RecordStepDone(run.errors, step, key);
  }
  const StepPlan& plan = look.plan;
  if (plan.action == StepAction::kPutInPlace) {
    // Its intent line is the stopped run's.
    if (!ActOnStep(step, look, run.owners_not_kept, screens, context)) return true;
    return RecordStepDone(run.errors, step, key);
  }
  const bool changes = plan.action == StepAction::kConvert || plan.action == StepAction::kChange ||
                       plan.predicted_stop == PredictedStop::kCannotSearch;
  if (!changes) {
    ActOnStep(step, look, run.owners_not_kept, screens, context);
    if (step.Kind() == StepKind::kRecordFile && plan.action == StepAction::kLeave) {
      return RecordWriteOkOrStore(run.errors, AppendRecordLine(LeftDoneLine(key)));
    }
    return true;
  }
  if (look.recorded == StepRecorded::kRedone) {
    const std::string note = RecordFileName(step.RecordFile(), look) + " holds " +
                             std::string(ReleaseName(look.file.own)) +
                             " records again: converted again";
    if (!RecordWriteOkOrStore(run.errors, AppendRecordLine(NoteLine(note)))) return false;
  }
  // The mail's intent line and the Kept line of each file go to disk in
  // one append, before the first file moves.
  std::vector<std::string> lines{IntentLineOf(step, look)};
  if (step.Kind() == StepKind::kMoveNumbered && context.kept != nullptr) {
    if (!PlanKeptMail(std::get<MoveNumberedIntoKept>(step.work), look, context)) return true;
    for (const MailKept& mail : context.mail) lines.push_back(KeptLine(mail.file));
  }
  if (!RecordWriteOkOrStore(run.errors, AppendRecordLines(lines))) return false;
  const size_t owners_before = run.owners_not_kept.size();
  std::string done_line;
  if (!ActOnStep(step, look, run.owners_not_kept, screens, context, &done_line)) {
    return !context.record_failed;  // no done line; the pending error tells
  }
  if (done_line.empty()) done_line = DoneLine(key);
  return RecordWriteOkOrStore(run.errors, AppendRecordLine(done_line)) &&
         RecordOwnersNotKept(run.errors, run.owners_not_kept, owners_before);
}

// The name of the n-th folder a conversion may keep in: OLD07, OLD07_2,
// OLD07_3, ... up to OLD07_99 (eight characters at most, as the Keep line
// takes them); empty past that.
std::string KeptFolderCandidate(std::string_view base, int n) {
  if (n == 1) return std::string(base);
  const std::string name = std::string(base) + "_" + std::to_string(n);
  return name.size() <= 8 ? name : std::string();
}

// Where this run keeps what it replaces: a conversion it goes on with
// keeps using its own folder (the spelling on disk, in any case), which the
// look opens and holds; a new conversion takes the first of the candidate
// names that no entry holds, of any kind, in any case. Sets the run's
// folder, and the code making it would stop with: 5 with `taken` where
// every name is taken; the look-up's own code when it failed. The
// conversion's own folder found a link, another kind of entry or a folder
// not the run's own is a refusal.
void ChooseKeptFolder(Run& run, const DosDirectorySnapshot& directory,
                      const DosResult& directory_code) {
  run.kept_folder.clear();
  run.kept_folder_code = kDosOk;
  run.kept_folder_taken = false;
  run.kept_folder_new = true;
  run.kept_folder_refusal = KeptFolderRefusal::kNone;
  DosCloseFolder(run.kept);
  const std::string_view base = run.program->kept_folder;
  if (base.empty()) return;
  const Conversion& own = run.record.Current();
  if (GoesOnWithOwn(run) && !own.kept_folder.empty()) {
    const DosResult code = DosOpenFolder(DosGameFolder(), own.kept_folder, run.kept, &directory);
    run.kept_folder = own.kept_folder;
    if (DosNoSuchEntry(code)) return;  // made anew, under its name
    if (code != kDosOk) {
      run.kept_folder_refusal = KeptFolderRefusalOf(code);
      if (run.kept_folder_refusal == KeptFolderRefusal::kNone) run.kept_folder_code = code;
      run.kept_folder = DosResolveName(own.kept_folder, &directory);
      return;
    }
    run.kept_folder_new = false;
    run.kept_folder = run.kept.name;
    return;
  }
  run.kept_folder_code = directory_code;
  if (run.kept_folder_code != kDosOk) return;
  for (int n = 1;; ++n) {
    const std::string name = KeptFolderCandidate(base, n);
    if (name.empty()) break;
    if (DosSnapshotFind(directory, name) == nullptr) {
      run.kept_folder = name;
      return;
    }
  }
  run.kept_folder = std::string(base);
  run.kept_folder_taken = true;
  run.kept_folder_code = FileFailure(kDosAccessDenied, FileCondition::kNameExists);
}

// The kept folder, announced in the record before it is made, and held
// open; false when it cannot be made or recorded, and nothing is changed
// then. A folder the run makes is new: a name found taken stops the run
// before the record names it, and whatever takes its name between the make
// and the open is refused.
bool MakeKeptFolder(Run& run) {
  if (run.program->kept_folder.empty() || NothingToChange(run.looks)) return true;
  const std::string& folder = run.kept_folder;
  if (run.kept_folder_code != kDosOk) {
    run.errors.Store(run.kept_folder_code, "make of " + folder);
    return false;
  }
  if (!run.kept_folder_new) return true;
  if (!GoesOnWithOwn(run) || run.record.Current().kept_folder.empty()) {
    if (!RecordWriteOkOrStore(run.errors, AppendRecordLine(KeepLine(folder)))) return false;
  }
  const DosResult code = DosMakeFolder(DosGameFolder(), folder, DosFolderMaking::kNew, run.kept);
  if (code != kDosOk) run.errors.Store(code, "make of " + folder);
  return code == kDosOk;
}

}  // namespace

std::string KeptName(std::string_view folder, std::string_view spelling) {
  return std::string(folder) + "/" + std::string(BaseName(spelling));
}

KeptPath SplitKeptPath(std::string_view recorded) {
  const size_t first = recorded.find('/');
  if (first == std::string_view::npos) return KeptPath{"", std::string(recorded)};
  const std::string_view rest = recorded.substr(first + 1);
  const size_t inner = rest.find('/');
  if (inner == std::string_view::npos) return KeptPath{"", std::string(rest)};
  return KeptPath{std::string(rest.substr(0, inner)), std::string(rest.substr(inner + 1))};
}

std::string KeptPathOnDisk(std::string_view folder_on_disk, std::string_view recorded) {
  if (recorded.find('/') == std::string_view::npos) return std::string(recorded);
  const KeptPath path = SplitKeptPath(recorded);
  std::string shown(folder_on_disk);
  if (!path.inner.empty()) shown += "/" + path.inner;
  return shown + "/" + path.name;
}

KeptFolderRefusal KeptFolderRefusalOf(const DosResult& failure) {
  if (failure != kDosAccessDenied) return KeptFolderRefusal::kNone;
  switch (failure.condition()) {
    case FileCondition::kSymbolicLink:
      return KeptFolderRefusal::kLink;
    case FileCondition::kNotAFolder:
      return KeptFolderRefusal::kNotAFolder;
    case FileCondition::kNotYourFolder:
      return KeptFolderRefusal::kNotOurs;
    default:
      return KeptFolderRefusal::kNone;
  }
}

std::string NumberedFileName(const NumberedFiles& files, int32_t number) {
  // Plain digits: the names never hold a digit-group comma.
  return std::string(files.prefix) + std::to_string(number) + std::string(files.suffix);
}

namespace {

// old_files_kept: the run keeps each old record file, whose room then stays
// taken after its replacement.
StepLooks LookAtEachStep(std::span<const RunStep> steps, std::optional<Release> stated_release,
                         std::vector<DosFileHolder>* record_holders, bool old_files_kept,
                         const DosHeldFiles* held_files, const DosDirectorySnapshot& directory,
                         const DosResult& directory_code, bool shared_drive = false) {
  LookContext context;
  context.stated_release = stated_release;
  context.shared_drive = shared_drive;
  context.room.old_files_kept = old_files_kept;
  context.directory = directory;
  context.directory_code = directory_code;
  DosRoomForNewFiles(".", context.room.free_bytes, context.room.largest_file);
  StepLooks looks;
  for (const RunStep& step : steps) looks.push_back(LookAtStep(step, context));
  LookForHolders(steps, looks, record_holders, held_files, context.directory);
  return looks;
}

}  // namespace

void LookAtDirectory(Run& run, const DosHeldFiles* held_files) {
  // The game directory read once: every name of this look is found there.
  DosDirectorySnapshot directory;
  const DosResult directory_code = DosReadDirectory(".", directory);
  run.record = ReadConversionRecord(&directory);
  run.record_entry = RecordEntryLook{};
  if (DosFindCaseTwins(kConversionRecordName, run.record_entry.twins, &directory) != kDosOk ||
      run.record_entry.twins.size() < 2) {
    run.record_entry.twins.clear();
  }
  DosEntryInfo entry;
  if (DosDescribeEntry(kConversionRecordName, entry, &directory) == kDosOk &&
      entry.kind == kDosRegularFile) {
    run.record_entry.links = entry.links;
  }
  run.record_entry.write_code = ConversionRecordWriteCode(&directory);
  run.new_conversion = !GoesOnWithOwn(run);
  ChooseKeptFolder(run, directory, directory_code);
  StepLooks looks = LookAtEachStep(run.program->steps, run.stated_release,
                                   &run.record_entry.holders, !run.program->kept_folder.empty(),
                                   held_files, directory, directory_code, run.drive.shared);
  ApplyConversionRecord(run, looks);
  AcceptKeptLinks(run, looks);
  LookAtOnlyCopies(run, looks, directory);
  KeepTheNewGamesFiles(run, looks);
  run.looks = std::move(looks);
  LookBeyondTheSteps(run, directory);
}

std::string StepKey(const RunStep& step) {
  return std::visit([](const auto& kind) { return KeyOf(kind); }, step.work);
}

void RunSteps(Run& run, const StepScreens& screens) {
  const ConversionRecord record = ReadConversionRecord();
  if (record.state == RecordState::kUnreadable) {
    run.errors.Store(record.open_code, "open of " + std::string(kConversionRecordName));
    return;
  }
  if (!RecordWriteOkOrStore(run.errors,
                            BeginConversionRecord(record, run.program->name, run.new_conversion)))
    return;
  if (!MakeKeptFolder(run)) return;
  const std::span<const RunStep> steps = run.program->steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    const RunStep& step = steps[i];
    if (step.show_before != nullptr) step.show_before();
    // A record line that cannot be written leaves every later change out.
    if (!RunRecordedStep(step, run.looks[i], run, screens)) return;
    if (step.show_after != nullptr) step.show_after();
  }
  // Every change is on disk: each step flushed what it changed.
  if (run.errors.pending()) return;
  std::vector<std::string> lines;
  if (KeepsOldFiles(run)) lines.push_back(WayBackNoteLine(run.kept_folder, run.program->name));
  lines.push_back(FinishedLine());
  RecordWriteOkOrStore(run.errors, AppendRecordLines(lines));
}

bool NoRecordFileFound(std::span<const RunStep> steps, const StepLooks& looks) {
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].Kind() == StepKind::kRecordFile && !NotFound(looks[i].file.finding)) return false;
  }
  return true;
}

bool AnyRecordFileOfWrongRelease(const StepLooks& looks) {
  return std::any_of(looks.begin(), looks.end(), [](const StepLook& look) {
    return look.plan.action == StepAction::kWrongRelease;
  });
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
      case StepAction::kWrongRelease:
        return true;
      default:
        return look.plan.begin_forbidden == BeginForbidden::kOnlyCopy;
    }
  });
}

bool KeepsOldFiles(const Run& run) {
  if (run.program->kept_folder.empty() || run.kept_folder.empty()) return false;
  if (!NothingToChange(run.looks)) return true;
  return !run.new_conversion && !run.record.Current().kept_folder.empty();
}

bool AnyOwnerLost(const StepLooks& looks) {
  return std::any_of(looks.begin(), looks.end(),
                     [](const StepLook& look) { return look.plan.owner_lost; });
}

bool SearchFailed(const StepLook& look) {
  return look.plan.predicted_stop == PredictedStop::kCannotSearch;
}

std::string DisplayName(const RecordFileUse& use) {
  return UpperCase(use.data_name);
}

std::string RecordFileName(const RecordFileUse& use, const StepLook& look) {
  return look.file.finding.spelling.empty() ? DisplayName(use) : look.file.finding.spelling;
}
