#include "undo.h"

#include <algorithm>
#include <map>

#include "dos_file.h"
#include "file_error.h"

namespace {

std::string UpperCase(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string BaseName(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

// Notes the first look-up that failed: the undo cannot tell what is there.
void NoteLookFailure(Undo& undo, uint16_t code, std::string_view action, std::string_view name) {
  if (undo.look_failure.code != 0) return;
  undo.look_failure = FailureOf(code);
  undo.look_failure_where = std::string(action) + " of " + std::string(name);
}

// One directory read once, its names in a set (any letter case): the game
// directory, the kept folder, a folder in it. Every look of the undo finds
// names here, so that it takes time in proportion to the folder.
struct Listing {
  bool there = false;  // the directory could be read
  std::string path;    // as given: "." or "OLD07"
  // By the name in capitals: every spelling (case twins), in byte order.
  std::map<std::string, std::vector<DosDirectoryEntry>> entries;
};

Listing ReadListing(Undo& undo, const std::string& path) {
  Listing listing;
  listing.path = path;
  DosDirectorySnapshot snapshot;
  const uint16_t code = DosReadDirectory(path, snapshot);
  if (DosNoSuchEntry(code)) return listing;
  if (code != kDosOk) {
    NoteLookFailure(undo, code, "search", path);
    return listing;
  }
  listing.there = true;
  for (DosDirectoryEntry& entry : snapshot.entries) {
    listing.entries[UpperCase(entry.name)].push_back(std::move(entry));
  }
  return listing;
}

// The entry the name means in the listing, by DosFindEntry's rule: an
// exact spelling wins, else the first in byte order of those in any letter
// case; nullptr when none.
const DosDirectoryEntry* Find(const Listing& listing, std::string_view name) {
  const auto it = listing.entries.find(UpperCase(name));
  if (it == listing.entries.end()) return nullptr;
  for (const DosDirectoryEntry& entry : it->second) {
    if (entry.name == name) return &entry;
  }
  return &it->second.front();
}

std::string PathIn(const Listing& listing, const DosDirectoryEntry& entry) {
  return listing.path == "." ? entry.name : listing.path + "/" + entry.name;
}

// The listings an undo's look reads: the game directory, the kept folder,
// and each folder in it that a Kept line names, each read once.
struct UndoListings {
  Listing game;
  Listing folder;
  std::map<std::string, Listing> inner;  // by the folder's name in capitals
};

// The entry of a path the record names in the kept folder
// ("OLD07/MORE1/player1.mil"), with its spelling on disk in `path`.
const DosDirectoryEntry* FindKept(Undo& undo, UndoListings& listings, std::string_view recorded,
                                  std::string& path) {
  std::string_view rest = recorded.substr(recorded.find('/') + 1);
  const size_t inner = rest.find('/');
  const Listing* listing = &listings.folder;
  if (inner != std::string_view::npos) {
    const DosDirectoryEntry* folder = Find(listings.folder, rest.substr(0, inner));
    if (folder == nullptr || folder->kind != kDosDirectory) return nullptr;
    const std::string key = UpperCase(folder->name);
    auto it = listings.inner.find(key);
    if (it == listings.inner.end()) {
      it = listings.inner.emplace(key, ReadListing(undo, PathIn(listings.folder, *folder))).first;
    }
    listing = &it->second;
    rest = rest.substr(inner + 1);
  }
  const DosDirectoryEntry* entry = Find(*listing, rest);
  if (entry != nullptr) path = PathIn(*listing, *entry);
  return entry;
}

// Whether the named file holds the bytes; a file that cannot be read is a
// failed look (noted), never taken for another. Each file is read once a
// look, and only where its size is the one asked for.
bool HoldsBytes(Undo& undo, const std::string& name, int64_t size, uint32_t checksum) {
  auto found = undo.sums.find(name);
  if (found == undo.sums.end()) {
    int64_t found_size = 0;
    uint32_t found_checksum = 0;
    DosFile file;
    uint16_t code = DosOpenReadOnly(file, name);
    if (code == kDosOk) code = DosFileSize(file, found_size);
    DosClose(file);
    if (code == kDosOk && found_size != size) return false;  // no read needed
    code = FileSizeAndChecksum(name, found_size, found_checksum);
    if (code != kDosOk) {
      NoteLookFailure(undo, code, "read", name);
      return false;
    }
    found = undo.sums.emplace(name, Undo::FileSum{found_size, found_checksum}).first;
  }
  return found->second.size == size && found->second.checksum == checksum;
}

void Stop(Undo& undo, UndoTrouble trouble, std::string file, std::string other = {}) {
  undo.stops.push_back(UndoStop{trouble, std::move(file), std::move(other)});
}

// A file at the top the undo replaces, moves aside or deletes must let it
// (not read-only, not immutable): else the undo stops before its question.
void CheckCanReplace(Undo& undo, const std::string& name) {
  const uint16_t code = DosCheckDelete(name);
  if (code == kDosOk || DosNoSuchEntry(code)) return;
  const FileCondition condition = FailureOf(code).condition;
  if (condition == FileCondition::kReadOnlyFile || condition == FileCondition::kProtectedFile) {
    Stop(undo, UndoTrouble::kCannotReplace, name);
  } else {
    NoteLookFailure(undo, code, "search", name);  // the look-up itself failed
  }
}

// The kept file of a Kept line, proved: a regular file with its bytes.
// Empty where it is not there (`missing`), or where it is not the file
// the conversion kept (a stop is noted).
std::string ProvenKeptFile(Undo& undo, UndoListings& listings, const KeptFile& line,
                           bool& missing) {
  missing = false;
  std::string path;
  const DosDirectoryEntry* entry = FindKept(undo, listings, line.kept, path);
  if (entry == nullptr) {
    missing = true;
    return "";
  }
  if (entry->kind != kDosRegularFile) {
    Stop(undo, UndoTrouble::kKeptNotAFile, path);
    return "";
  }
  if (!HoldsBytes(undo, path, line.size, line.checksum)) {
    if (undo.look_failure.code == 0) Stop(undo, UndoTrouble::kKeptChanged, path);
    return "";
  }
  return path;
}

// A record file's step: its kept old file back in the converted file's
// place.
UndoStepLook LookAtRecordFileUndo(Undo& undo, UndoListings& listings, const RunStep& step) {
  const RecordFileUse& use = *step.record_file;
  const Conversion& conversion = *undo.conversion;
  const std::string key = StepKey(step);
  UndoStepLook look;
  look.key = "put back " + DisplayName(use);
  const DosDirectoryEntry* top_entry = Find(listings.game, use.data_name);
  const std::string top = top_entry == nullptr ? "" : top_entry->name;
  const KeptFile* line = KeptLineOf(conversion, use.data_name);
  if (line != nullptr) {
    bool missing = false;
    const std::string kept = ProvenKeptFile(undo, listings, *line, missing);
    const bool top_is_old = !top.empty() && HoldsBytes(undo, top, line->size, line->checksum);
    if (missing) {
      // Back in place already (an undo stopped part-way), or never kept.
      if (!top_is_old && undo.look_failure.code == 0) {
        Stop(undo, UndoTrouble::kKeptMissing, KeptPathOnDisk(undo.folder, line->kept));
      }
    } else if (!kept.empty() && top.empty()) {
      look.moves.push_back(UndoMove{kept, line->original});
    } else if (!kept.empty() && top_is_old) {
      // The replacement never came (a second name of the old file, or a
      // copy of it): the kept name goes; no byte is lost.
      look.drops.push_back({kept, top});
    } else if (!kept.empty()) {
      const RecordedFile done = RecordedFileAfter(conversion, key);
      const bool converted =
          (done.checksum_known && HoldsBytes(undo, top, done.size_after, done.checksum)) ||
          (line->converted_known &&
           HoldsBytes(undo, top, line->converted_size, line->converted_checksum));
      look.played_since = !converted;
      if (look.played_since) look.aside.push_back(UndoMove{top, ""});
      look.replace = converted;
      look.moves.push_back(UndoMove{kept, converted ? top : line->original});
      CheckCanReplace(undo, top);
    }
  } else if (const RecordedStep* done = LastStepLine(conversion.done, key);
             done != nullptr && !done->left) {
    // Converted, and no Kept line names its old file (a record written
    // before Kept lines were): what the folder holds cannot be proved.
    Stop(undo, UndoTrouble::kKeptMissing, KeptName(undo.folder, use.data_name));
  } else if (!top.empty() && done == nullptr) {
    // A record file missing when its step began: the run made an empty
    // file of its name and stopped. It is that empty file still.
    const RecordedStep* intent = LastStepLine(conversion.intents, key);
    if (intent != nullptr && intent->sizes_known && intent->size_before == 0 &&
        intent->size_after == 0 && top_entry->kind == kDosRegularFile && top_entry->size == 0) {
      look.drops.push_back({top, ""});
    }
  }
  const DosDirectoryEntry* temp = Find(listings.game, use.temp_name);
  if (temp != nullptr && temp->kind == kDosRegularFile && HoldsStep(conversion.intents, key)) {
    look.drops.push_back({temp->name, ""});
  }
  return look;
}

// A side file renamed: its old name back, spelled as the run spells it
// from the name on disk (comments.dat gives comments.txt).
UndoStepLook LookAtRenameUndo(Undo& undo, const UndoListings& listings, const RunStep& step) {
  const FileRename& rename = *step.rename;
  const Conversion& conversion = *undo.conversion;
  UndoStepLook look;
  const DosDirectoryEntry* now = Find(listings.game, rename.new_name);
  const DosDirectoryEntry* old = Find(listings.game, rename.old_name);
  const std::string from = now == nullptr ? std::string(rename.new_name) : now->name;
  const std::string to = RenamedSpelling(from, rename.old_name);
  const bool announced = !rename.announcement.empty();
  look.key = "rename back " + (announced ? UpperCase(from) : from) + " " +
             (announced ? UpperCase(to) : to);
  if (!HoldsStep(conversion.intents, StepKey(step)) || now == nullptr) return look;
  if (old != nullptr) {
    // Both names (a restored backup's old name beside the new one). Where
    // the rename is recorded done: the same bytes under both, and the new
    // name goes (a copy stays); other bytes, and the old name is taken by a
    // file the undo would have to replace.
    if (!HoldsStep(conversion.done, StepKey(step))) return look;
    if (SameFileBytes(old->name, now->name)) {
      look.drops.push_back({now->name, old->name});
      CheckCanReplace(undo, now->name);
    } else {
      Stop(undo, UndoTrouble::kNameTaken, old->name, now->name);
    }
    return look;
  }
  look.moves.push_back(UndoMove{now->name, to});
  return look;
}

// A name the numbered files' pattern gives, in any letter case: PLAYER7.MIL
// for PLAYER*.MIL. A name with a directory part never is.
bool NumberedName(const NumberedFiles& files, std::string_view name) {
  const std::string upper = UpperCase(name);
  const std::string prefix = UpperCase(files.prefix);
  const std::string suffix = UpperCase(files.suffix);
  if (upper.size() <= prefix.size() + suffix.size() || !upper.starts_with(prefix) ||
      !upper.ends_with(suffix)) {
    return false;
  }
  const std::string_view digits =
      std::string_view(upper).substr(prefix.size(), upper.size() - prefix.size() - suffix.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The numbered files moved into the folder, each by its Kept line: back
// under their names. A case twin of a file put back stays in the folder.
UndoStepLook LookAtNumberedUndo(Undo& undo, UndoListings& listings, const RunStep& step) {
  const NumberedFiles& files = *step.numbered;
  UndoStepLook look;
  look.key = "put back " + UpperCase(files.prefix) + "*" + UpperCase(files.suffix);
  std::map<std::string, bool> names_back;  // the names put back, in capitals
  // A name the step's intent gives that the folder holds without a Kept
  // line (a record written before Kept lines were) cannot be proved.
  const RecordedStep* intent = LastStepLine(undo.conversion->intents, StepKey(step));
  for (const std::string& name : intent == nullptr ? std::vector<std::string>() : intent->names) {
    if (KeptLineOf(*undo.conversion, name) != nullptr || !NumberedName(files, name)) continue;
    std::string path;
    if (FindKept(undo, listings, KeptName(undo.conversion->kept_folder, name), path) != nullptr) {
      Stop(undo, UndoTrouble::kKeptMissing, path);
    }
  }
  for (const KeptFile& line : undo.conversion->kept) {
    if (!NumberedName(files, line.original)) continue;
    bool missing = false;
    const std::string kept = ProvenKeptFile(undo, listings, line, missing);
    const DosDirectoryEntry* top_entry = Find(listings.game, line.original);
    const std::string top = top_entry == nullptr ? "" : top_entry->name;
    const bool top_is_old = !top.empty() && HoldsBytes(undo, top, line.size, line.checksum);
    if (missing) {
      if (!top_is_old && undo.look_failure.code == 0) {
        Stop(undo, UndoTrouble::kKeptMissing, KeptPathOnDisk(undo.folder, line.kept));
      }
      continue;
    }
    if (kept.empty()) continue;
    if (!names_back.emplace(UpperCase(line.original), true).second) {
      look.left.push_back(kept);
      continue;
    }
    if (top_is_old) {
      look.drops.push_back({kept, top});
      continue;
    }
    if (!top.empty()) {
      look.played_since = true;
      look.aside.push_back(UndoMove{top, ""});
      CheckCanReplace(undo, top);
    }
    look.moves.push_back(UndoMove{kept, top.empty() ? line.original : top});
  }
  return look;
}

// The first of NEWER, NEWER2, ... that no entry of the folder holds, and
// the aside moves pointed there.
void ChooseNewerFolder(Undo& undo, const UndoListings& listings) {
  for (int number = 1;; ++number) {
    const std::string name =
        std::string(kNewerFolder) + (number == 1 ? "" : std::to_string(number));
    if (Find(listings.folder, name) != nullptr) continue;
    undo.newer_folder = undo.folder + "/" + name;
    break;
  }
  for (UndoStepLook& look : undo.looks) {
    for (UndoMove& move : look.aside) move.to = undo.newer_folder + "/" + BaseName(move.from);
  }
}

// The files of the game directory the undo touches, held open by another
// process.
void LookForUndoHolders(Undo& undo, const UndoListings& listings, const DosHeldFiles* held_files) {
  std::vector<std::string> names;
  for (const UndoStepLook& look : undo.looks) {
    for (const UndoMove& move : look.aside) names.push_back(move.from);
    for (const UndoMove& move : look.moves) {
      const DosDirectoryEntry* there = Find(listings.game, move.to);
      if (there != nullptr) names.push_back(there->name);
      if (look.step->kind == StepKind::kRename) names.push_back(move.from);
    }
  }
  std::vector<std::vector<DosFileHolder>> holders;
  int not_seen = 0;
  DosFindHoldersOfFiles(names, holders, not_seen, held_files);
  for (size_t n = 0; n < names.size(); ++n) {
    for (const DosFileHolder& holder : holders[n]) {
      undo.holders.push_back(holder);
      undo.held_files.push_back(names[n]);
    }
  }
}

NothingToUndo WhyNothing(const Undo& undo) {
  const ConversionRecord& record = undo.record;
  if (record.state == RecordState::kNone) {
    return record.undone ? NothingToUndo::kUndoneAlready : NothingToUndo::kNoRecord;
  }
  const Conversion& conversion = record.Current();
  if (conversion.program.empty()) return NothingToUndo::kNoRecord;
  if (conversion.program != undo.program->name) return NothingToUndo::kOtherProgram;
  if (conversion.kept_folder.empty()) {
    return conversion.intents.empty() ? NothingToUndo::kNothingYet : NothingToUndo::kNothingKept;
  }
  if (undo.folder_there || conversion.undo_begun) return NothingToUndo::kNone;
  // Stopped between its Keep line and the folder's making: nothing was
  // changed. A folder that held what the conversion kept and is gone: the
  // old files are gone with it.
  if (conversion.kept.empty() && conversion.intents.empty()) return NothingToUndo::kNothingYet;
  if (!conversion.kept.empty()) return NothingToUndo::kFolderGone;
  return NothingToUndo::kNone;
}

bool Recorded(uint16_t code) {
  if (code == kDosOk) return true;
  StoreIoError(code, "write of " + std::string(kConversionRecordName));
  return false;
}

bool Stored(uint16_t code, std::string_view action, std::string_view name) {
  if (code == kDosOk) return true;
  StoreIoError(code, std::string(action) + " of " + std::string(name));
  return false;
}

// One step's changes, each made durable: the game directory and the folder
// are flushed after them.
bool ActOnUndoStep(const Undo& undo, const UndoStepLook& look) {
  if (!look.aside.empty()) {
    if (!Stored(DosMakeDirectory(undo.newer_folder), "make", undo.newer_folder)) return false;
  }
  for (const UndoMove& move : look.aside) {
    if (!Stored(DosRename(move.from, move.to), "rename", move.from)) return false;
    if (!Stored(DosSyncDirectory(move.to), "flush", move.to)) return false;
  }
  for (const UndoMove& move : look.moves) {
    uint16_t code = kDosOk;
    if (look.replace) {
      code = DosReplace(move.from, move.to);
    } else if (look.step->kind == StepKind::kRename) {
      const uint32_t before = IoErrorsStored();
      RenameFileByName(move.from, move.to);  // keeps the letter case of the spelling
      if (IoErrorsStored() != before) return false;
    } else {
      code = DosRename(move.from, move.to);
    }
    if (!Stored(code, "rename", move.from)) return false;
  }
  for (const UndoStepLook::Drop& drop : look.drops) {
    if (!Stored(DosDelete(drop.name), "delete", drop.name)) return false;
  }
  if (!Stored(DosSyncDirectory("."), "flush", "the game directory")) return false;
  if (undo.folder_there) {
    const std::string inside = undo.folder + "/.";
    if (!Stored(DosSyncDirectory(inside), "flush", undo.folder)) return false;
  }
  return true;
}

// Removes a folder that a listing shows empty; MORE folders inside it that
// are empty go first. Gives the entries left (empty: removed). A failure
// is stored.
std::vector<std::string> RemoveIfEmpty(const std::string& folder, bool inner) {
  DosDirectorySnapshot snapshot;
  uint16_t code = DosReadDirectory(folder, snapshot);
  if (DosNoSuchEntry(code)) return {};
  if (!Stored(code, "search", folder)) return {folder};
  std::vector<std::string> left;
  for (const DosDirectoryEntry& entry : snapshot.entries) {
    const std::string path = folder + "/" + entry.name;
    const std::string upper = UpperCase(entry.name);
    if (!inner && entry.kind == kDosDirectory && upper.starts_with(kMoreFolder) &&
        RemoveIfEmpty(path, true).empty()) {
      continue;
    }
    left.push_back(path);
  }
  if (!left.empty() || PendingIoError != 0) return left;
  code = DosRemoveDirectory(folder);
  if (code == kDosOk) code = DosSyncDirectory(folder);
  if (!Stored(code, "remove", folder)) return {folder};
  return {};
}

}  // namespace

bool UndoStepChanges(const UndoStepLook& look) {
  return !look.aside.empty() || !look.moves.empty() || !look.drops.empty();
}

void LookAtUndo(Undo& undo, const DosHeldFiles* held_files) {
  undo.look_failure = IoFailure{};
  undo.look_failure_where.clear();
  undo.newer_folder.clear();
  undo.write_code = kDosOk;
  undo.stops.clear();
  undo.looks.clear();
  undo.holders.clear();
  undo.held_files.clear();
  undo.folder.clear();
  undo.folder_there = false;
  undo.sums.clear();
  undo.record = ReadConversionRecord();
  undo.conversion = &undo.record.Current();
  if (undo.record.state == RecordState::kUnreadable) {
    NoteLookFailure(undo, undo.record.open_code, "open", kConversionRecordName);
    return;
  }
  UndoListings listings;
  listings.game = ReadListing(undo, ".");
  const std::string& recorded_folder = undo.conversion->kept_folder;
  undo.folder = recorded_folder;
  const DosDirectoryEntry* folder = nullptr;
  if (!recorded_folder.empty()) folder = Find(listings.game, recorded_folder);
  if (folder != nullptr) {
    undo.folder = folder->name;
    undo.folder_there = folder->kind == kDosDirectory;
  }
  undo.nothing = WhyNothing(undo);
  if (undo.nothing == NothingToUndo::kFolderGone && folder != nullptr) {
    // A link or a file under the folder's name: nothing is taken out of it.
    undo.nothing = NothingToUndo::kNone;
    Stop(undo, UndoTrouble::kFolderNotAFolder, folder->name);
    return;
  }
  if (undo.nothing != NothingToUndo::kNone || undo.look_failure.code != 0) return;
  if (folder != nullptr && !undo.folder_there) {
    Stop(undo, UndoTrouble::kFolderNotAFolder, folder->name);
    return;
  }
  if (undo.folder_there) listings.folder = ReadListing(undo, undo.folder);
  const std::span<const RunStep> steps = undo.program->steps;
  for (size_t i = steps.size(); i-- > 0;) {
    const RunStep& step = steps[i];
    UndoStepLook look;
    switch (step.kind) {
      case StepKind::kRecordFile:
        look = LookAtRecordFileUndo(undo, listings, step);
        break;
      case StepKind::kRename:
        look = LookAtRenameUndo(undo, listings, step);
        break;
      case StepKind::kDeleteNumbered:
        look = LookAtNumberedUndo(undo, listings, step);
        break;
    }
    look.step = &step;
    undo.looks.push_back(std::move(look));
  }
  ChooseNewerFolder(undo, listings);
  LookForUndoHolders(undo, listings, held_files);
  undo.write_code = ConversionRecordWriteCode();
  if (undo.write_code == kDosOk) undo.write_code = DosCheckDirectoryWritable(".");
  if (undo.write_code == kDosOk && undo.folder_there) {
    undo.write_code = DosCheckDirectoryWritable(undo.newer_folder);
  }
}

UndoVerdict DecideUndo(const Undo& undo) {
  if (undo.lock.state == kDosRunLockHeld) {
    return UndoVerdict{UndoOutcome::kAnotherRunAtWork, kExitTryAgainLater, false};
  }
  if (undo.record.state == RecordState::kDamaged) {
    return UndoVerdict{UndoOutcome::kRecordDamaged, kExitWrongRelease, false};
  }
  if (undo.look_failure.code != 0) {
    return UndoVerdict{UndoOutcome::kCannotLook, undo.look_failure.code, false};
  }
  if (undo.nothing != NothingToUndo::kNone) {
    return UndoVerdict{UndoOutcome::kNothingToUndo, kExitNothingToUndo, false};
  }
  if (!undo.stops.empty()) {
    return UndoVerdict{UndoOutcome::kCannotUndo, kExitWrongRelease, false};
  }
  if (!undo.holders.empty()) {
    return UndoVerdict{UndoOutcome::kHeldOpen, kExitTryAgainLater, false};
  }
  if (undo.write_code != kDosOk) {
    return UndoVerdict{UndoOutcome::kWouldStop, undo.write_code, true};
  }
  return UndoVerdict{UndoOutcome::kGoesThrough, 0, true};
}

bool AnyPlayedSince(const Undo& undo) {
  return std::any_of(undo.looks.begin(), undo.looks.end(),
                     [](const UndoStepLook& look) { return look.played_since; });
}

bool CarryOutUndo(Undo& undo, const UndoScreens& screens) {
  undo.left_in_folder.clear();
  if (!Recorded(BeginUndoRecord(undo.record, undo.program->name))) return true;
  for (const UndoStepLook& look : undo.looks) {
    if (!UndoStepChanges(look)) continue;
    screens.before(look);
    if (!Recorded(AppendRecordLine(UndoIntentLine(look.key)))) return true;
    if (!ActOnUndoStep(undo, look)) return true;
    if (!Recorded(AppendRecordLine(UndoDoneLine(look.key)))) return true;
  }
  if (undo.folder_there) undo.left_in_folder = RemoveIfEmpty(undo.folder, false);
  if (PendingIoError == 0) Recorded(AppendRecordLine(UndoneLine()));
  return !undo.left_in_folder.empty();
}
