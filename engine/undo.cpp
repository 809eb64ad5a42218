#include "undo.h"

#include <algorithm>
#include <map>

#include "dos_file.h"
#include "file_error.h"
#include "plain_text.h"

namespace {

// Notes the first look-up that failed: the undo cannot tell what is there.
void NoteLookFailure(Undo& undo, const DosResult& code, std::string_view action,
                     std::string_view name) {
  if (undo.look_failure.failed()) return;
  undo.look_failure = code;
  undo.look_failure_where = std::string(action) + " of " + std::string(name);
}

// The folder an entry of the undo is in, held open by the undo.
const DosFolder& FolderOf(const Undo& undo, const UndoName& name) {
  switch (name.where) {
    case UndoWhere::kGame:
      return undo.game;
    case UndoWhere::kKept:
      return undo.kept;
    case UndoWhere::kInner:
      return undo.inner.at(name.inner);
    case UndoWhere::kNewer:
      return undo.newer;
  }
  return undo.game;
}

UndoName InGame(const std::string& name) {
  return UndoName{UndoWhere::kGame, "", name, name};
}

// One directory read once, its names in a set (any letter case): the game
// directory, the kept folder, a folder in it. Every look of the undo finds
// names here, so that it takes time in proportion to the folder.
struct Listing {
  bool there = false;  // the directory could be read
  UndoWhere where = UndoWhere::kGame;
  std::string inner;  // kInner: the folder's spelling in the kept folder
  std::string shown;  // the folder as the screens name it: "" (the game directory), "OLD07"
  // By the name in capitals: every spelling (case twins), in byte order.
  std::map<std::string, std::vector<DosDirectoryEntry>> entries;
  // The same as read, for the file layer's look-ups in the folder.
  DosDirectorySnapshot snapshot;
};

// The listing of a folder read already (its code is the read's).
Listing ListingOf(Undo& undo, const DosFolder& folder, UndoWhere where,
                  const DosDirectorySnapshot& snapshot, const DosResult& code,
                  const std::string& inner = {}) {
  Listing listing;
  listing.where = where;
  listing.inner = inner;
  listing.shown = folder.name;
  if (DosNoSuchEntry(code)) return listing;
  if (code != kDosOk) {
    NoteLookFailure(undo, code, "search", folder.name.empty() ? "." : folder.name);
    return listing;
  }
  listing.there = true;
  listing.snapshot = snapshot;
  for (const DosDirectoryEntry& entry : snapshot.entries) {
    listing.entries[UpperCase(entry.name)].push_back(entry);
  }
  return listing;
}

Listing ReadListing(Undo& undo, const DosFolder& folder, UndoWhere where,
                    const std::string& inner = {}) {
  DosDirectorySnapshot snapshot;
  const DosResult code = DosReadFolder(folder, snapshot);
  return ListingOf(undo, folder, where, snapshot, code, inner);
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

UndoName NameIn(const Listing& listing, const DosDirectoryEntry& entry) {
  const std::string shown = listing.shown.empty() ? entry.name : listing.shown + "/" + entry.name;
  return UndoName{listing.where, listing.inner, entry.name, shown};
}

// The listings an undo's look reads: the game directory, the kept folder,
// and each folder in it that a Kept line names, each read once.
struct UndoListings {
  Listing game;
  Listing folder;
  std::map<std::string, Listing> inner;  // by the folder's name in capitals
};

// The listing of a folder of the kept folder, opened and read once; nullptr
// where it is not there, not a folder, or not the run's own (what it holds
// cannot be proved: the files there count as missing).
const Listing* InnerListing(Undo& undo, UndoListings& listings, std::string_view name) {
  const DosDirectoryEntry* folder = Find(listings.folder, name);
  if (folder == nullptr || folder->kind != kDosDirectory) return nullptr;
  const std::string key = UpperCase(folder->name);
  auto it = listings.inner.find(key);
  if (it != listings.inner.end()) return &it->second;
  DosFolder opened;
  const DosResult code = DosOpenFolder(undo.kept, folder->name, opened, &listings.folder.snapshot);
  if (code != kDosOk) {
    if (!DosNoSuchEntry(code) && KeptFolderRefusalOf(code) == KeptFolderRefusal::kNone) {
      NoteLookFailure(undo, code, "open", DosNameIn(undo.kept, folder->name));
    }
    return nullptr;
  }
  const std::string spelling = folder->name;
  const DosFolder& held = undo.inner.insert_or_assign(spelling, std::move(opened)).first->second;
  it = listings.inner.emplace(key, ReadListing(undo, held, UndoWhere::kInner, spelling)).first;
  return &it->second;
}

// The entry of a path the record names in the kept folder
// ("OLD07/MORE1/player1.mil"), with its place in `place`.
const DosDirectoryEntry* FindKept(Undo& undo, UndoListings& listings, std::string_view recorded,
                                  UndoName& place) {
  const KeptPath path = SplitKeptPath(recorded);
  const Listing* listing = &listings.folder;
  if (!path.inner.empty()) {
    listing = InnerListing(undo, listings, path.inner);
    if (listing == nullptr) return nullptr;
  }
  const DosDirectoryEntry* entry = Find(*listing, path.name);
  if (entry != nullptr) place = NameIn(*listing, *entry);
  return entry;
}

// The snapshot of the folder a name of the look is in; nullptr where the
// look read none (the folder of the newer files).
const DosDirectorySnapshot* ListingOfName(const UndoListings& listings, const UndoName& name) {
  switch (name.where) {
    case UndoWhere::kGame:
      return &listings.game.snapshot;
    case UndoWhere::kKept:
      return &listings.folder.snapshot;
    case UndoWhere::kInner: {
      const auto it = listings.inner.find(UpperCase(name.inner));
      return it == listings.inner.end() ? nullptr : &it->second.snapshot;
    }
    case UndoWhere::kNewer:
      return nullptr;
  }
  return nullptr;
}

// Whether the file holds the bytes; a file that cannot be read is a failed
// look (noted), never taken for another. Each file is read once a look, and
// only where its size is the one asked for.
bool HoldsBytes(Undo& undo, const UndoListings& listings, const UndoName& name, int64_t size,
                uint32_t checksum) {
  auto found = undo.sums.find(name.shown);
  if (found == undo.sums.end()) {
    const DosFolder& folder = FolderOf(undo, name);
    const DosDirectorySnapshot* listing = ListingOfName(listings, name);
    int64_t found_size = 0;
    uint32_t found_checksum = 0;
    DosResult code;
    {
      DosFile file;
      code = DosOpenReadOnlyIn(file, folder, name.name, listing);
      if (code == kDosOk) code = DosFileSize(file, found_size);
    }
    if (code == kDosOk && found_size != size) return false;  // no read needed
    code = FileSizeAndChecksumIn(folder, name.name, found_size, found_checksum, listing);
    if (code != kDosOk) {
      NoteLookFailure(undo, code, "read", name.shown);
      return false;
    }
    found = undo.sums.emplace(name.shown, Undo::FileSum{found_size, found_checksum}).first;
  }
  return found->second.size == size && found->second.checksum == checksum;
}

// Notes a stop the undo's look foresees (it changes nothing; the verdict
// stops the undo before its question).
void PredictUndoStop(Undo& undo, UndoTrouble trouble, std::string file, std::string other = {}) {
  undo.stops.push_back(UndoStop{trouble, std::move(file), std::move(other)});
}

// A file at the top the undo replaces, moves aside or deletes must let it
// (not read-only, not immutable): else the undo stops before its question.
void CheckCanReplace(Undo& undo, const UndoListings& listings, const std::string& name) {
  const DosResult code = DosCheckDelete(name, &listings.game.snapshot);
  if (code == kDosOk || DosNoSuchEntry(code)) return;
  const FileCondition condition = code.condition();
  if (condition == FileCondition::kReadOnlyFile || condition == FileCondition::kProtectedFile) {
    PredictUndoStop(undo, UndoTrouble::kCannotReplace, name);
  } else {
    NoteLookFailure(undo, code, "search", name);  // the look-up itself failed
  }
}

// The kept file of a Kept line, proved: a regular file with its bytes.
// False where it is not there (`missing`), or where it is not the file the
// conversion kept (a stop is noted).
bool ProvenKeptFile(Undo& undo, UndoListings& listings, const KeptFile& line, UndoName& kept,
                    bool& missing) {
  missing = false;
  const DosDirectoryEntry* entry = FindKept(undo, listings, line.kept, kept);
  if (entry == nullptr) {
    missing = true;
    return false;
  }
  if (entry->kind != kDosRegularFile) {
    PredictUndoStop(undo, UndoTrouble::kKeptNotAFile, kept.shown);
    return false;
  }
  if (!HoldsBytes(undo, listings, kept, line.size, line.checksum)) {
    if (undo.look_failure.ok()) PredictUndoStop(undo, UndoTrouble::kKeptChanged, kept.shown);
    return false;
  }
  return true;
}

// The folders of the game's newer files that an undo of this conversion
// made (NEWER, NEWER2, ...), by their spelling.
std::vector<std::string> NewerFolders(const UndoListings& listings) {
  std::vector<std::string> folders;
  for (const auto& [upper, entries] : listings.folder.entries) {
    if (!upper.starts_with(kNewerFolder)) continue;
    for (const DosDirectoryEntry& entry : entries) {
      if (entry.kind == kDosDirectory) folders.push_back(entry.name);
    }
  }
  return folders;
}

// A file at the top that this undo, stopped part-way in the step (its
// intent line is there), was moving into a folder of the newer files when
// it was cut between the link and the removal of the old name: a folder of
// the newer files holds it under its name with its bytes. The step then
// finishes that move (the name at the top goes) and goes on as if the file
// had gone aside.
bool CutShortAside(Undo& undo, UndoListings& listings, UndoStepLook& look, const std::string& top) {
  const std::vector<std::string>& intents = undo.conversion->undo_intents;
  if (std::none_of(intents.begin(), intents.end(),
                   [&look](const std::string& key) { return SameKey(key, look.key); })) {
    return false;
  }
  for (const std::string& folder : NewerFolders(listings)) {
    const Listing* newer = InnerListing(undo, listings, folder);
    const DosDirectoryEntry* entry = newer == nullptr ? nullptr : Find(*newer, top);
    if (entry == nullptr || entry->kind != kDosRegularFile) continue;
    const UndoName aside = NameIn(*newer, *entry);
    if (!SameFileBytesIn(undo.game, top, FolderOf(undo, aside), aside.name)) continue;
    look.cut_short.push_back(UndoMove{InGame(top), aside});
    return true;
  }
  return false;
}

// A record file's step: its kept old file back in the converted file's
// place.
UndoStepLook LookAtRecordFileUndo(Undo& undo, UndoListings& listings, const RunStep& step) {
  const RecordFileUse& use = step.RecordFile();
  const Conversion& conversion = *undo.conversion;
  const std::string key = StepKey(step);
  UndoStepLook look;
  look.key = "put back " + DisplayName(use);
  const DosDirectoryEntry* top_entry = Find(listings.game, use.data_name);
  std::string top = top_entry == nullptr ? "" : top_entry->name;
  const KeptFile* line = KeptLineOf(conversion, use.data_name);
  if (line != nullptr) {
    bool missing = false;
    UndoName kept;
    const bool proven = ProvenKeptFile(undo, listings, *line, kept, missing);
    const bool top_is_old =
        !top.empty() && HoldsBytes(undo, listings, InGame(top), line->size, line->checksum);
    if (missing) {
      // Back in place already (an undo stopped part-way), or never kept.
      if (!top_is_old && undo.look_failure.ok()) {
        PredictUndoStop(undo, UndoTrouble::kKeptMissing, KeptPathOnDisk(undo.folder, line->kept));
      }
    } else if (proven && top.empty()) {
      look.moves.push_back(UndoMove{kept, InGame(line->original)});
    } else if (proven && top_is_old) {
      // The replacement never came (a second name of the old file, or a
      // copy of it): the kept name goes; no byte is lost.
      look.drops.push_back({kept, top});
    } else if (proven) {
      const RecordedFile done = RecordedFileAfter(conversion, key);
      const bool converted =
          (done.checksum_known &&
           HoldsBytes(undo, listings, InGame(top), done.size_after, done.checksum)) ||
          (line->converted_known &&
           HoldsBytes(undo, listings, InGame(top), line->converted_size, line->converted_checksum));
      look.played_since = !converted;
      if (look.played_since && CutShortAside(undo, listings, look, top)) {
        look.moves.push_back(UndoMove{kept, InGame(line->original)});
      } else {
        if (look.played_since) look.aside.push_back(UndoMove{InGame(top), {}});
        look.replace = converted;
        look.moves.push_back(UndoMove{kept, InGame(converted ? top : line->original)});
        CheckCanReplace(undo, listings, top);
      }
    }
  } else if (const RecordedStep* done = LastStepLine(conversion.done, key);
             done != nullptr && !done->left) {
    // Converted, and no Kept line names its old file (a record written
    // before Kept lines were): what the folder holds cannot be proved.
    PredictUndoStop(undo, UndoTrouble::kKeptMissing, KeptName(undo.folder, use.data_name));
  } else if (!top.empty() && done == nullptr) {
    // A record file missing when its step began: the run made an empty
    // file of its name and stopped. It is that empty file still.
    const RecordedStep* intent = LastStepLine(conversion.intents, key);
    if (intent != nullptr && intent->sizes_known && intent->size_before == 0 &&
        intent->size_after == 0 && top_entry->kind == kDosRegularFile && top_entry->size == 0) {
      look.drops.push_back({InGame(top), ""});
    }
  }
  const DosDirectoryEntry* temp = Find(listings.game, use.temp_name);
  if (temp != nullptr && temp->kind == kDosRegularFile && HoldsStep(conversion.intents, key)) {
    look.drops.push_back({InGame(temp->name), ""});
  }
  return look;
}

// A side file renamed: its old name back, spelled as the run spells it
// from the name on disk (comments.dat gives comments.txt).
UndoStepLook LookAtRenameUndo(Undo& undo, const UndoListings& listings, const RunStep& step) {
  const FileRename& rename = step.Rename();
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
    // Both names (a restored backup's old name beside the new one, or this
    // undo's rename back cut between its link and its unlink). Where the
    // rename is recorded done: the same bytes under both, and the new name
    // goes (a copy stays); other bytes, and the old name is taken by a file
    // the undo would have to replace.
    if (!HoldsStep(conversion.done, StepKey(step))) return look;
    if (SameFileBytes(old->name, now->name)) {
      look.drops.push_back({InGame(now->name), old->name});
      CheckCanReplace(undo, listings, now->name);
    } else {
      PredictUndoStop(undo, UndoTrouble::kNameTaken, old->name, now->name);
    }
    return look;
  }
  look.moves.push_back(UndoMove{InGame(now->name), InGame(to)});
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
  const NumberedFiles& files = step.Numbered();
  UndoStepLook look;
  look.key = "put back " + UpperCase(files.prefix) + "*" + UpperCase(files.suffix);
  std::map<std::string, bool> names_back;  // the names put back, in capitals
  // A name the step's intent gives that the folder holds without a Kept
  // line (a record written before Kept lines were) cannot be proved.
  const RecordedStep* intent = LastStepLine(undo.conversion->intents, StepKey(step));
  for (const std::string& name : intent == nullptr ? std::vector<std::string>() : intent->names) {
    if (KeptLineOf(*undo.conversion, name) != nullptr || !NumberedName(files, name)) continue;
    UndoName place;
    if (FindKept(undo, listings, KeptName(undo.conversion->kept_folder, name), place) != nullptr) {
      PredictUndoStop(undo, UndoTrouble::kKeptMissing, place.shown);
    }
  }
  for (const KeptFile& line : undo.conversion->kept) {
    if (!NumberedName(files, line.original)) continue;
    bool missing = false;
    UndoName kept;
    const bool proven = ProvenKeptFile(undo, listings, line, kept, missing);
    const DosDirectoryEntry* top_entry = Find(listings.game, line.original);
    const std::string top = top_entry == nullptr ? "" : top_entry->name;
    const bool top_is_old =
        !top.empty() && HoldsBytes(undo, listings, InGame(top), line.size, line.checksum);
    if (missing) {
      if (!top_is_old && undo.look_failure.ok()) {
        PredictUndoStop(undo, UndoTrouble::kKeptMissing, KeptPathOnDisk(undo.folder, line.kept));
      }
      continue;
    }
    if (!proven) continue;
    if (!names_back.emplace(UpperCase(line.original), true).second) {
      look.left.push_back(kept.shown);
      continue;
    }
    if (top_is_old) {
      look.drops.push_back({kept, top});
      continue;
    }
    if (!top.empty()) {
      look.played_since = true;
      if (CutShortAside(undo, listings, look, top)) {
        look.moves.push_back(UndoMove{kept, InGame(line.original)});
        continue;
      }
      look.aside.push_back(UndoMove{InGame(top), {}});
      CheckCanReplace(undo, listings, top);
    }
    look.moves.push_back(UndoMove{kept, InGame(top.empty() ? line.original : top)});
  }
  return look;
}

// The folder of the game's newer files: where an undo of this conversion
// has begun and made one (NEWER, NEWER2, ...), the last of them, so that a
// stopped undo run again puts the rest beside the files it moved; else the
// first of NEWER, NEWER2, ... that no entry of the folder holds. The aside
// moves are pointed there.
void ChooseNewerFolder(Undo& undo, const UndoListings& listings) {
  std::string chosen;
  if (undo.conversion->undo_begun) {
    for (int number = 1;; ++number) {
      const std::string name =
          std::string(kNewerFolder) + (number == 1 ? "" : std::to_string(number));
      const DosDirectoryEntry* entry = Find(listings.folder, name);
      if (entry == nullptr || entry->kind != kDosDirectory) break;
      chosen = entry->name;
    }
  }
  for (int number = 1; chosen.empty(); ++number) {
    const std::string name =
        std::string(kNewerFolder) + (number == 1 ? "" : std::to_string(number));
    if (Find(listings.folder, name) == nullptr) chosen = name;
  }
  undo.newer_name = chosen;
  undo.newer_folder = undo.folder + "/" + chosen;
  for (UndoStepLook& look : undo.looks) {
    for (UndoMove& move : look.aside) {
      move.to =
          UndoName{UndoWhere::kNewer, "", move.from.name, undo.newer_folder + "/" + move.from.name};
    }
  }
}

// The files of the game directory the undo touches, held open by another
// process.
void LookForUndoHolders(Undo& undo, const UndoListings& listings, const DosHeldFiles* held_files) {
  std::vector<std::string> names;
  for (const UndoStepLook& look : undo.looks) {
    for (const UndoMove& move : look.aside) names.push_back(move.from.name);
    for (const UndoMove& move : look.cut_short) names.push_back(move.from.name);
    for (const UndoMove& move : look.moves) {
      const DosDirectoryEntry* there = Find(listings.game, move.to.name);
      if (there != nullptr) names.push_back(there->name);
      if (look.step->Kind() == StepKind::kRename) names.push_back(move.from.name);
    }
  }
  std::vector<std::vector<DosFileHolder>> holders;
  int not_seen = 0;
  DosFindHoldersOfFiles(names, holders, not_seen, held_files, &listings.game.snapshot);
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

// A failed change is stored as the pending error, named by its action and
// file; true when the change went through.
bool OkOrStore(PendingFileError& errors, const DosResult& code, std::string_view action,
               std::string_view name) {
  if (code == kDosOk) return true;
  errors.Store(code, std::string(action) + " of " + std::string(name));
  return false;
}

// One step's changes, each made durable: the game directory and the
// folders are flushed after them (and each held folder found still under
// its name).
bool ActOnUndoStep(Undo& undo, PendingFileError& errors, const UndoStepLook& look) {
  for (const UndoMove& move : look.cut_short) {
    const uint32_t before = errors.stored();
    if (!FinishCutRename(errors, undo.game, move.from.name, FolderOf(undo, move.to),
                         move.to.name)) {
      if (errors.stored() == before) {
        errors.Store(FileFailure(kDosAccessDenied, FileCondition::kNameExists),
                     "rename of " + move.from.shown);
      }
      return false;
    }
  }
  if (!look.aside.empty() && !undo.newer.IsOpen()) {
    const DosResult code =
        DosMakeFolder(undo.kept, undo.newer_name, DosFolderMaking::kNewOrExisting, undo.newer);
    if (!OkOrStore(errors, code, "make", undo.newer_folder)) return false;
  }
  for (const UndoMove& move : look.aside) {
    if (!OkOrStore(errors, DosMoveInto(undo.game, move.from.name, undo.newer, move.to.name),
                   "rename", move.from.shown)) {
      return false;
    }
    if (!OkOrStore(errors, DosSyncFolder(undo.newer), "flush", move.to.shown)) return false;
  }
  for (const UndoMove& move : look.moves) {
    DosResult code;
    if (look.replace) {
      code = DosReplaceFrom(FolderOf(undo, move.from), move.from.name, undo.game, move.to.name);
    } else if (look.step->Kind() == StepKind::kRename) {
      const uint32_t before = errors.stored();
      // Keeps the letter case of the spelling.
      RenameFileByName(errors, move.from.name, move.to.name);
      if (errors.stored() != before) return false;
    } else {
      code = DosMoveInto(FolderOf(undo, move.from), move.from.name, undo.game, move.to.name);
    }
    if (!OkOrStore(errors, code, "rename", move.from.shown)) return false;
  }
  for (const UndoStepLook::Drop& drop : look.drops) {
    if (!OkOrStore(errors, DosDeleteIn(FolderOf(undo, drop.name), drop.name.name), "delete",
                   drop.name.shown)) {
      return false;
    }
  }
  if (!OkOrStore(errors, DosSyncDirectory("."), "flush", "the game directory")) return false;
  if (!undo.folder_there) return true;
  for (const auto& [name, folder] : undo.inner) {
    if (!OkOrStore(errors, DosSyncFolder(folder), "flush", folder.name)) return false;
  }
  return OkOrStore(errors, DosSyncFolder(undo.kept), "flush", undo.folder);
}

// Removes the kept folder where a listing shows it empty; MORE folders
// inside it that are empty go first. Gives the entries left (empty:
// removed). A failure is stored.
std::vector<std::string> RemoveIfEmpty(Undo& undo, PendingFileError& errors) {
  // Found still under its name first: what a listing of it shows is then
  // what the name holds.
  if (!OkOrStore(errors, DosSyncFolder(undo.kept), "flush", undo.folder)) return {undo.folder};
  DosCloseFolder(undo.newer);
  undo.inner.clear();
  DosDirectorySnapshot snapshot;
  if (!OkOrStore(errors, DosReadFolder(undo.kept, snapshot), "search", undo.folder))
    return {undo.folder};
  std::vector<std::string> left;
  for (const DosDirectoryEntry& entry : snapshot.entries) {
    const std::string path = DosNameIn(undo.kept, entry.name);
    if (entry.kind == kDosDirectory && UpperCase(entry.name).starts_with(kMoreFolder)) {
      DosFolder inner;
      DosDirectorySnapshot inside;
      if (DosOpenFolder(undo.kept, entry.name, inner) == kDosOk &&
          DosReadFolder(inner, inside) == kDosOk && inside.entries.empty()) {
        if (!OkOrStore(errors, DosRemoveFolder(undo.kept, inner), "remove", path)) return {path};
        continue;
      }
    }
    left.push_back(path);
  }
  if (!left.empty() || errors.pending()) return left;
  DosResult code = DosRemoveFolder(undo.game, undo.kept);
  if (code == kDosOk) code = DosSyncDirectory(".");
  if (!OkOrStore(errors, code, "remove", undo.folder)) return {undo.folder};
  return {};
}

}  // namespace

bool UndoStepChanges(const UndoStepLook& look) {
  return !look.aside.empty() || !look.moves.empty() || !look.drops.empty() ||
         !look.cut_short.empty();
}

void LookAtUndo(Undo& undo, const DosHeldFiles* held_files) {
  undo.look_failure = DosResult();
  undo.look_failure_where.clear();
  undo.newer_folder.clear();
  undo.newer_name.clear();
  undo.write_code = kDosOk;
  undo.stops.clear();
  undo.looks.clear();
  undo.holders.clear();
  undo.held_files.clear();
  undo.folder.clear();
  undo.folder_there = false;
  undo.sums.clear();
  undo.inner.clear();
  DosCloseFolder(undo.newer);
  DosCloseFolder(undo.kept);
  // The game directory read once: the record and every name of this look
  // are found there.
  DosDirectorySnapshot game;
  const DosResult game_code = DosReadDirectory(".", game);
  undo.record = ReadConversionRecord(&game);
  undo.conversion = &undo.record.Current();
  if (undo.record.state == RecordState::kUnreadable) {
    NoteLookFailure(undo, undo.record.open_code, "open", kConversionRecordName);
    return;
  }
  UndoListings listings;
  listings.game = ListingOf(undo, undo.game, UndoWhere::kGame, game, game_code);
  const std::string& recorded_folder = undo.conversion->kept_folder;
  undo.folder = recorded_folder;
  const DosDirectoryEntry* folder = nullptr;
  if (!recorded_folder.empty()) folder = Find(listings.game, recorded_folder);
  KeptFolderRefusal refusal = KeptFolderRefusal::kNone;
  if (folder != nullptr) {
    undo.folder = folder->name;
    const DosResult code =
        DosOpenFolder(undo.game, folder->name, undo.kept, &listings.game.snapshot);
    undo.folder_there = code == kDosOk;
    if (code != kDosOk) refusal = KeptFolderRefusalOf(code);
    if (code != kDosOk && refusal == KeptFolderRefusal::kNone && !DosNoSuchEntry(code)) {
      NoteLookFailure(undo, code, "open", folder->name);
    }
  }
  // A link, a file or a folder not the run's own under the folder's name:
  // nothing is taken out of it or put into it.
  const UndoTrouble folder_trouble = refusal == KeptFolderRefusal::kNotOurs
                                         ? UndoTrouble::kFolderNotOurs
                                         : UndoTrouble::kFolderNotAFolder;
  undo.nothing = WhyNothing(undo);
  if (undo.nothing == NothingToUndo::kFolderGone && refusal != KeptFolderRefusal::kNone) {
    undo.nothing = NothingToUndo::kNone;
    PredictUndoStop(undo, folder_trouble, folder->name);
    return;
  }
  if (undo.nothing != NothingToUndo::kNone || undo.look_failure.failed()) return;
  if (refusal != KeptFolderRefusal::kNone) {
    PredictUndoStop(undo, folder_trouble, folder->name);
    return;
  }
  if (undo.folder_there) listings.folder = ReadListing(undo, undo.kept, UndoWhere::kKept);
  const std::span<const RunStep> steps = undo.program->steps;
  for (size_t i = steps.size(); i-- > 0;) {
    const RunStep& step = steps[i];
    UndoStepLook look;
    switch (step.Kind()) {
      case StepKind::kRecordFile:
        look = LookAtRecordFileUndo(undo, listings, step);
        break;
      case StepKind::kRename:
        look = LookAtRenameUndo(undo, listings, step);
        break;
      case StepKind::kMoveNumbered:
        look = LookAtNumberedUndo(undo, listings, step);
        break;
    }
    look.step = &step;
    undo.looks.push_back(std::move(look));
  }
  ChooseNewerFolder(undo, listings);
  LookForUndoHolders(undo, listings, held_files);
  undo.write_code = ConversionRecordWriteCode(&listings.game.snapshot);
  if (undo.write_code == kDosOk) undo.write_code = DosCheckDirectoryWritable(".");
  if (undo.write_code == kDosOk && undo.folder_there) {
    undo.write_code = DosCheckFolderWritable(undo.kept);
  }
}

namespace {

UndoVerdict UndoStops(UndoOutcome outcome, int exit_code) {
  UndoVerdict verdict;
  verdict.outcome = outcome;
  verdict.exit_code = exit_code;
  return verdict;
}

// The undo would stop with a run-time error: before its question where it
// cannot look, at its first change where it goes ahead.
UndoVerdict UndoFails(UndoOutcome outcome, const DosResult& failure, std::string where = "") {
  UndoVerdict verdict = UndoStops(outcome, kExitCheckFailed);
  verdict.goes_ahead = outcome == UndoOutcome::kWouldStop;
  verdict.failure = failure;
  verdict.failure_where = std::move(where);
  return verdict;
}

}  // namespace

UndoVerdict DecideUndo(const Undo& undo) {
  if (undo.lock.state == kDosRunLockHeld) {
    return UndoStops(UndoOutcome::kAnotherRunAtWork, kExitTryAgainLater);
  }
  // Only --check --undo looks at the lock without taking it; an undo whose
  // lock fails has stopped with the failure's report before its look.
  if (undo.lock_look_failure.failed()) {
    return UndoFails(UndoOutcome::kCannotLook, undo.lock_look_failure,
                     "lock of the game directory");
  }
  if (undo.lock.failure.failed()) {
    return UndoFails(UndoOutcome::kCannotLook, undo.lock.failure, undo.lock.failure_where);
  }
  if (undo.record.state == RecordState::kDamaged) {
    return UndoStops(UndoOutcome::kRecordDamaged, kExitWrongRelease);
  }
  if (undo.look_failure.failed()) {
    return UndoFails(UndoOutcome::kCannotLook, undo.look_failure, undo.look_failure_where);
  }
  if (undo.nothing != NothingToUndo::kNone) {
    return UndoStops(UndoOutcome::kNothingToUndo, kExitNothingToUndo);
  }
  if (!undo.stops.empty()) return UndoStops(UndoOutcome::kCannotUndo, kExitWrongRelease);
  if (!undo.holders.empty()) return UndoStops(UndoOutcome::kHeldOpen, kExitTryAgainLater);
  if (undo.write_code != kDosOk) return UndoFails(UndoOutcome::kWouldStop, undo.write_code);
  UndoVerdict goes_through = UndoStops(UndoOutcome::kGoesThrough, 0);
  goes_through.goes_ahead = true;
  return goes_through;
}

bool AnyPlayedSince(const Undo& undo) {
  return std::any_of(undo.looks.begin(), undo.looks.end(),
                     [](const UndoStepLook& look) { return look.played_since; });
}

bool CarryOutUndo(Undo& undo, PendingFileError& errors, const UndoScreens& screens) {
  undo.left_in_folder.clear();
  if (!RecordWriteOkOrStore(errors, BeginUndoRecord(undo.record, undo.program->name))) return true;
  for (const UndoStepLook& look : undo.looks) {
    if (!UndoStepChanges(look)) continue;
    screens.before(look);
    if (!RecordWriteOkOrStore(errors, AppendRecordLine(UndoIntentLine(look.key)))) return true;
    if (!ActOnUndoStep(undo, errors, look)) return true;
    if (!RecordWriteOkOrStore(errors, AppendRecordLine(UndoDoneLine(look.key)))) return true;
  }
  if (undo.folder_there) undo.left_in_folder = RemoveIfEmpty(undo, errors);
  if (!errors.pending()) RecordWriteOkOrStore(errors, AppendRecordLine(UndoneLine()));
  return !undo.left_in_folder.empty();
}
