#include "undo.h"

#include <algorithm>
#include <cstdio>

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

bool RecordHolds(const std::vector<std::string>& texts, std::string_view key) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& text) { return LineNamesStep(text, key); });
}

// Notes the first look-up that failed: the undo cannot tell what is there.
void NoteLookFailure(Undo& undo, uint16_t code, std::string_view action, std::string_view name) {
  const IoFailure failure = FailureOf(code);
  if (undo.look_failure.code != 0) return;
  undo.look_failure = failure;
  undo.look_failure_where = std::string(action) + " of " + std::string(name);
}

// The spelling of the entry the name means; empty where there is none, and
// where the look-up failed (noted).
std::string Resolve(Undo& undo, std::string_view name) {
  std::string path;
  const uint16_t code = DosFindEntry(name, path);
  if (code == kDosOk) return path;
  if (!DosNoSuchEntry(code)) NoteLookFailure(undo, code, "search", name);
  return "";
}

// Whether there is an entry of the name; a failed search is noted.
bool Exists(Undo& undo, std::string_view name) {
  const uint16_t code = DosSearchEntry(name);
  if (code != kDosOk && !DosNoSuchEntry(code)) NoteLookFailure(undo, code, "search", name);
  return code == kDosOk;
}

// The size of the named file; -1 where there is none, and where it cannot
// be taken (noted).
int64_t SizeOf(Undo& undo, std::string_view name) {
  DosFile file;
  uint16_t code = DosOpenReadOnly(file, name);
  if (code != kDosOk) {
    if (!DosNoSuchEntry(code)) NoteLookFailure(undo, code, "open", name);
    return -1;
  }
  int64_t size = -1;
  code = DosFileSize(file, size);
  if (code != kDosOk) {
    NoteLookFailure(undo, code, "size", name);
    size = -1;
  }
  DosClose(file);
  return size;
}

// The size a record file had when its step began, from the step's last
// intent line: "convert USERS.DAT 14592 -> 15312" gives 14592.
bool IntentSizeBefore(const ConversionRecord& record, const std::string& key, int64_t& before) {
  for (auto it = record.intents.rbegin(); it != record.intents.rend(); ++it) {
    if (!LineNamesStep(*it, key)) continue;
    long long size = 0;
    if (std::sscanf(it->c_str() + key.size(), " %lld ->", &size) != 1) return false;
    before = size;
    return true;
  }
  return false;
}

// The converted file has changed since its step (the game has run): its
// size is not the one the record gave it, or, where the done line gives
// the CRC-32C, its bytes are not. A file that cannot be read is a failed
// look (noted): what cannot be read cannot tell.
bool ChangedSince(Undo& undo, const std::string& key, const std::string& data) {
  const RecordedFile recorded = RecordedFileAfter(undo.record, key);
  if (!recorded.size_known) return false;
  if (!recorded.checksum_known) return SizeOf(undo, data) != recorded.size_after;
  int64_t size = 0;
  uint32_t checksum = 0;
  const uint16_t code = FileSizeAndChecksum(data, size, checksum);
  if (code != kDosOk) {
    NoteLookFailure(undo, code, "read", data);
    return true;
  }
  return size != recorded.size_after || checksum != recorded.checksum;
}

// A record file that was missing when its step began (its last intent line
// gives 0 bytes before, and no done line follows): the run made an empty
// file of its name and stopped. It is that empty file still.
bool MadeEmptyByTheRun(Undo& undo, const std::string& key, const std::string& data) {
  if (RecordHolds(undo.record.done, key) || SizeOf(undo, data) != 0) return false;
  for (auto it = undo.record.intents.rbegin(); it != undo.record.intents.rend(); ++it) {
    if (LineNamesStep(*it, key)) return it->compare(key.size(), std::string::npos, " 0 -> 0") == 0;
  }
  return false;
}

std::string NewerName(const Undo& undo, std::string_view spelling) {
  return undo.newer_folder + "/" + BaseName(spelling);
}

// The first of NEWER, NEWER2, ... that holds none of the files set aside,
// and the aside moves pointed there.
void ChooseNewerFolder(Undo& undo) {
  for (int number = 1;; ++number) {
    undo.newer_folder =
        undo.folder + "/" + std::string(kNewerFolder) + (number == 1 ? "" : std::to_string(number));
    bool free = true;
    for (const UndoStepLook& look : undo.looks) {
      for (const UndoMove& move : look.aside) {
        if (Exists(undo, NewerName(undo, move.from))) free = false;
      }
    }
    if (free || undo.look_failure.code != 0) break;
  }
  for (UndoStepLook& look : undo.looks) {
    for (UndoMove& move : look.aside) move.to = NewerName(undo, move.from);
  }
}

// A record file: its kept old file back in the converted file's place.
UndoStepLook LookAtRecordFileUndo(Undo& undo, const RunStep& step) {
  const RecordFileUse& use = *step.record_file;
  UndoStepLook look;
  look.key = "put back " + DisplayName(use);
  const std::string data = Resolve(undo, use.data_name);
  const std::string kept = Resolve(undo, KeptName(undo.folder, use.data_name));
  bool linked = false;
  if (!kept.empty() && !data.empty()) {
    const uint16_t code = DosSameFile(data, kept, linked);
    if (code != kDosOk) NoteLookFailure(undo, code, "search", kept);
  }
  int64_t before = 0;
  // The replacement never came: the old file is in place, as a second name
  // of the kept one, or as a copy of it (the directory copied since without
  // its links). The kept name goes; no byte is lost.
  if (linked || (!kept.empty() && !data.empty() && SameFileBytes(data, kept))) {
    look.drops.push_back(kept);
  } else if (!kept.empty() && IntentSizeBefore(undo.record, StepKey(step), before) &&
             SizeOf(undo, kept) != before) {
    look.foreign.push_back(kept);
  } else if (!kept.empty() && !data.empty()) {
    look.played_since = ChangedSince(undo, StepKey(step), data);
    if (look.played_since) look.aside.push_back(UndoMove{data, NewerName(undo, data)});
    look.replace = !look.played_since;
    look.moves.push_back(UndoMove{kept, data});
  } else if (!kept.empty()) {
    look.moves.push_back(UndoMove{kept, BaseName(kept)});
  }
  if (kept.empty() && !data.empty() && MadeEmptyByTheRun(undo, StepKey(step), data)) {
    look.drops.push_back(data);
  }
  const std::string temp = Resolve(undo, use.temp_name);
  if (!temp.empty() && RecordHolds(undo.record.intents, StepKey(step))) look.drops.push_back(temp);
  return look;
}

// A side file renamed: its old name back.
UndoStepLook LookAtRenameUndo(Undo& undo, const RunStep& step) {
  const FileRename& rename = *step.rename;
  UndoStepLook look;
  look.key = "rename back " + UpperCase(rename.new_name) + " " + UpperCase(rename.old_name);
  if (!RecordHolds(undo.record.intents, StepKey(step))) return look;
  const std::string now = Resolve(undo, rename.new_name);
  if (!now.empty() && !Exists(undo, rename.old_name)) {
    look.moves.push_back(UndoMove{now, UpperCase(rename.old_name)});
  }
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

// The names a deletion step's intent lines give: "delete PLAYER*.MIL:
// PLAYER1.MIL PLAYER2.MIL". Only names of the step's own pattern count: a
// hand-edited line cannot send the undo elsewhere.
std::vector<std::string> IntentNames(const ConversionRecord& record, std::string_view key,
                                     const NumberedFiles& files) {
  std::vector<std::string> names;
  for (const std::string& text : record.intents) {
    if (!LineNamesStep(text, key) || text.size() <= key.size() + 1) continue;
    std::string_view rest = std::string_view(text).substr(key.size() + 1);
    while (!rest.empty()) {
      const size_t start = rest.find_first_not_of(' ');
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      const size_t end = std::min(rest.find(' '), rest.size());
      std::string name(rest.substr(0, end));
      if (NumberedName(files, name) && std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
      }
      rest.remove_prefix(end);
    }
  }
  return names;
}

// The numbered files moved into the folder: back under their names.
UndoStepLook LookAtNumberedUndo(Undo& undo, const RunStep& step) {
  const NumberedFiles& files = *step.numbered;
  UndoStepLook look;
  look.key = "put back " + UpperCase(files.prefix) + "*" + UpperCase(files.suffix);
  for (const std::string& name : IntentNames(undo.record, StepKey(step), files)) {
    const std::string kept = Resolve(undo, KeptName(undo.folder, name));
    // Case twins (PLAYER1.MIL and player1.mil) name one kept file; the
    // other twin stays in the folder's MORE1.
    const auto same_kept = [&kept](const UndoMove& move) { return move.from == kept; };
    if (kept.empty() || std::any_of(look.moves.begin(), look.moves.end(), same_kept)) continue;
    const std::string now = Resolve(undo, name);
    if (!now.empty()) {
      look.played_since = true;
      look.aside.push_back(UndoMove{now, NewerName(undo, now)});
    }
    look.moves.push_back(UndoMove{kept, BaseName(kept)});
  }
  return look;
}

UndoStepLook LookAtStepUndo(Undo& undo, const RunStep& step) {
  UndoStepLook look;
  switch (step.kind) {
    case StepKind::kRecordFile:
      look = LookAtRecordFileUndo(undo, step);
      break;
    case StepKind::kRename:
      look = LookAtRenameUndo(undo, step);
      break;
    case StepKind::kDeleteNumbered:
      look = LookAtNumberedUndo(undo, step);
      break;
  }
  look.step = &step;
  return look;
}

NothingToUndo WhyNothing(const Undo& undo) {
  const ConversionRecord& record = undo.record;
  if (record.state == RecordState::kNone) return NothingToUndo::kNoRecord;
  if (record.program.empty()) return NothingToUndo::kNoRecord;
  if (record.program != undo.program->name) return NothingToUndo::kOtherProgram;
  if (record.kept_folder.empty()) {
    return record.intents.empty() ? NothingToUndo::kNothingYet : NothingToUndo::kNothingKept;
  }
  // An undo begun goes on to its end, whatever of the folder is left.
  if (!undo.folder_there && !record.undo_begun) return NothingToUndo::kFolderGone;
  return NothingToUndo::kNone;
}

// The files of the game directory the undo touches, held open by another
// process.
void LookForUndoHolders(Undo& undo, const DosHeldFiles* held_files) {
  std::vector<std::string> names;
  for (const UndoStepLook& look : undo.looks) {
    for (const UndoMove& move : look.aside) names.push_back(move.from);
    for (const UndoMove& move : look.moves) {
      if (Exists(undo, move.to)) names.push_back(move.to);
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
  for (const std::string& name : look.drops) {
    if (!Stored(DosDelete(name), "delete", name)) return false;
  }
  if (!Stored(DosSyncDirectory("."), "flush", "the game directory")) return false;
  if (undo.folder_there) {
    const std::string inside = undo.folder + "/.";
    if (!Stored(DosSyncDirectory(inside), "flush", undo.folder)) return false;
  }
  return true;
}

// Removes the folder unless something is left in it (the game's newer
// files, or the operator's); true when it is left. Any other failure is
// stored: the Undone line is then not written, and the next undo removes
// the folder.
bool RemoveFolder(const Undo& undo) {
  uint16_t code = DosSearchEntry(undo.folder);
  if (DosNoSuchEntry(code)) return false;
  if (code == kDosOk) code = DosRemoveDirectory(undo.folder);
  if (code == kDosOk) {
    Stored(DosSyncDirectory(undo.folder), "flush", "the game directory");
    return false;
  }
  const IoFailure failure = FailureOf(code);
  if (failure.condition != FileCondition::kNotEmpty &&
      failure.condition != FileCondition::kNameExists) {
    StoreIoError(failure, "remove of " + undo.folder);
  }
  return true;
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
  undo.looks.clear();
  undo.holders.clear();
  undo.held_files.clear();
  undo.record = ReadConversionRecord();
  if (undo.record.state == RecordState::kUnreadable) {
    NoteLookFailure(undo, undo.record.open_code, "open", kConversionRecordName);
    return;
  }
  undo.folder = undo.record.kept_folder;
  undo.folder_there = !undo.folder.empty() && Exists(undo, undo.folder);
  undo.more_kept =
      undo.folder_there && Exists(undo, undo.folder + "/" + std::string(kMoreFolder) + "1");
  undo.nothing = WhyNothing(undo);
  if (undo.nothing != NothingToUndo::kNone) return;
  const std::span<const RunStep> steps = undo.program->steps;
  for (size_t i = steps.size(); i-- > 0;) undo.looks.push_back(LookAtStepUndo(undo, steps[i]));
  ChooseNewerFolder(undo);
  LookForUndoHolders(undo, held_files);
  undo.write_code = ConversionRecordWriteCode();
  if (undo.write_code == kDosOk) undo.write_code = DosCheckDirectoryWritable(".");
  if (undo.write_code == kDosOk && undo.folder_there) {
    undo.write_code = DosCheckDirectoryWritable(undo.folder + "/" + std::string(kNewerFolder));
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
  if (!Recorded(BeginUndoRecord(undo.record, undo.program->name))) return true;
  for (const UndoStepLook& look : undo.looks) {
    if (!UndoStepChanges(look)) continue;
    screens.before(look);
    if (!Recorded(AppendRecordLine(UndoIntentLine(look.key)))) return true;
    if (!ActOnUndoStep(undo, look)) return true;
    if (!Recorded(AppendRecordLine(UndoDoneLine(look.key)))) return true;
  }
  const bool folder_left = RemoveFolder(undo);
  if (PendingIoError == 0) Recorded(AppendRecordLine(UndoneLine()));
  return folder_left;
}
