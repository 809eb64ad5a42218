// The file layer, the part that is the same on every host: names without
// regard to case, the operations made of name look-ups and checks, and the
// way host errors become DOS codes. The host parts (dos_file_*_posix.cpp, dos_file_*_windows.cpp)
// hold the operations on open files, the primitives on resolved names and each host's table of
// error codes.
//
// Names. A name is looked up in its directory without regard to ASCII letter
// case: one listing of the directory gives every matching entry
// (DosListMatches), and each look-up is a filter over it. When several
// entries match, the one spelled exactly as asked wins; otherwise the first
// matching entry in byte order (strcmp) is taken. A directory part before
// the last separator is used as given.

#include "dos_file.h"

#include <algorithm>

#include "dos_file_host.h"

namespace {

// Only the 26 ASCII capitals are lowered; every other byte, a UTF-8 byte included, is compared
// exactly, so two names that differ only in a non-ASCII letter's case stay two names.
char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A name split into the directory to search and the entry to look for.
struct SplitName {
  // Keeps the directory part exactly as the caller spelled it, so a resolved path is this prefix
  // plus the entry's on-disk spelling.
  std::string prefix;     // the directory part with its trailing separator, or empty
  std::string directory;  // the directory to search
  std::string entry;      // the last component
};

// Splits at the last separator: "dir/x.dat" gives prefix "dir/", directory "dir" and entry
// "x.dat". A name with no separator gives an empty prefix, directory "." and the whole name as
// entry. A trailing separator ("dir/") leaves an empty entry, which NamesNoEntry rejects.
SplitName Split(std::string_view name) {
  const size_t separator = name.find_last_of(kDosDirectorySeparators);
  if (separator == std::string_view::npos) {
    return SplitName{{}, std::string(1, '.'), std::string(name)};
  }
  // "/x" is in "/", "dir/x" in "dir", and "C:\x" in "C:\".
  std::string prefix(name.substr(0, separator + 1));
  // Built without the separator; for a separator at position 0 this is empty, which names no
  // directory to list, hence the next line.
  std::string directory(name.substr(0, separator));
  if (directory.empty() || directory.back() == ':') directory = prefix;
  return SplitName{prefix, directory, std::string(name.substr(separator + 1))};
}

// "", "." and ".." name no entry.
bool NamesNoEntry(std::string_view entry) {
  // Such entries name no file: a directory path with a trailing separator, or the directory itself
  // or its parent.
  return entry.empty() || entry == "." || entry == "..";
}

// std::string's operator< compares bytes as unsigned values, the same order as strcmp, so capitals
// sort first: "USERS.DAT" comes before "Users.dat", which comes before "users.dat".
bool ByName(const DosDirectoryEntry& a, const DosDirectoryEntry& b) {
  return a.name < b.name;
}

// The directory's entries that match `only` (all when empty), in byte order:
// 0, 3 when the directory does not exist, or the code of the failing
// listing.
DosResult ListSorted(const std::string& directory, std::string_view only,
                     std::vector<DosDirectoryEntry>& entries) {
  // Cleared first and again on failure, so a listing that broke off never leaves a partial set
  // that a caller could take for the whole directory.
  entries.clear();
  const DosResult code = DosHostListEntries(directory, only, entries);
  if (code != kDosOk) entries.clear();
  // A not-found from listing the directory means the directory itself is missing, so it becomes 3
  // with the no-such-directory condition rather than 2.
  if (code == kDosFileNotFound)
    return FileFailure(kDosPathNotFound, FileCondition::kNoSuchDirectory);
  if (code != kDosOk) return code;
  // The host gives no order; sorting here is what makes "first" in BestMatch mean first in byte
  // order.
  std::sort(entries.begin(), entries.end(), ByName);
  return kDosOk;
}

// The entry the name means among entries in byte order that all match it:
// the exact spelling, else the first. nullptr when there are none.
const DosDirectoryEntry* BestMatch(const std::vector<DosDirectoryEntry>& matches,
                                   std::string_view entry) {
  // A full pass for the exact spelling comes before falling back to the front. With matches
  // {"USERS.DAT", "Users.dat", "users.dat"}, "users.dat" picks the third and "uSERS.dat" picks
  // "USERS.DAT". The input must already be sorted and filtered.
  for (const DosDirectoryEntry& candidate : matches) {
    if (candidate.name == entry) return &candidate;
  }
  return matches.empty() ? nullptr : &matches.front();
}

// The game directory is "." as a directory and "" as a folder (DosFolder's
// name).
bool SameDirectory(std::string_view a, std::string_view b) {
  // DosReadDirectory of "." and DosReadFolder of the game folder (name "") both describe the
  // working directory, so either snapshot can serve a look-up of the other.
  const auto game = [](std::string_view name) { return name.empty() || name == "."; };
  return a == b || (game(a) && game(b));
}

// The snapshot where it can stand for a listing of `directory` (a name's
// directory, or a folder's name): read to its end, and of that directory.
// nullptr otherwise: the caller lists.
const DosDirectorySnapshot* SnapshotOf(const DosDirectorySnapshot* snapshot,
                                       std::string_view directory) {
  // An incomplete snapshot cannot prove that a name is absent, and one of another directory says
  // nothing of this one; both fall back to a fresh listing.
  if (snapshot == nullptr || !snapshot->complete ||
      !SameDirectory(snapshot->directory, directory)) {
    return nullptr;
  }
  return snapshot;
}

}  // namespace

// Linear search in which the first row with the same host error wins; an unlisted error uses
// `others`. The context picks the row's column: kDosReading takes `reading`, kDosWriting takes
// `writing`, and any other context takes `naming`. The row's condition travels with the code.
DosResult DosCodeFromTable(std::span<const DosErrorCodeRow> table, const DosErrorCodeRow& others,
                           int host_error, DosErrorContext context) {
  const DosErrorCodeRow* row = &others;
  for (const DosErrorCodeRow& candidate : table) {
    if (candidate.host_error == host_error) {
      row = &candidate;
      break;
    }
  }
  uint16_t code = row->naming;
  if (context == kDosReading) code = row->reading;
  if (context == kDosWriting) code = row->writing;
  return FileFailure(code, row->condition);
}

// Unequal lengths fail at once; otherwise each byte pair is compared after ASCII lowering, so
// "Users.DAT" equals "users.dat".
bool DosSameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// "x" gives ".", "/x" gives "/", "dir/x" gives "dir".
std::string DosDirectoryOf(std::string_view name) {
  return Split(name).directory;
}

// A name that can name no entry returns 0 with no matches and lists nothing; callers that want 2
// or 3 for that case check it themselves.
DosResult DosListMatches(std::string_view name, std::vector<DosDirectoryEntry>& matches) {
  matches.clear();
  const SplitName split = Split(name);
  if (NamesNoEntry(split.entry)) return kDosOk;
  return ListSorted(split.directory, split.entry, matches);
}

namespace {

// DosListMatches, from the snapshot where it stands for the name's
// directory.
DosResult ListMatchesUsing(const DosDirectorySnapshot* directory, std::string_view name,
                           std::vector<DosDirectoryEntry>& matches) {
  // Snapshot entries are already in byte order, so the filtered matches need no sort. A snapshot
  // never fails here, and an entry name like "" simply yields no matches.
  const SplitName split = Split(name);
  const DosDirectorySnapshot* snapshot = SnapshotOf(directory, split.directory);
  if (snapshot == nullptr) return DosListMatches(name, matches);
  matches = DosSnapshotMatches(*snapshot, split.entry);
  return kDosOk;
}

}  // namespace

// Answered before any listing, so "dir/" or "." costs no directory read and gives 2.
DosResult DosSearchEntry(std::string_view name, const DosDirectorySnapshot* directory) {
  if (NamesNoEntry(Split(name).entry)) {
    return FileFailure(kDosFileNotFound, FileCondition::kNoSuchFile);
  }
  std::vector<DosDirectoryEntry> matches;
  const DosResult code = ListMatchesUsing(directory, name, matches);
  if (code != kDosOk) return code;
  return matches.empty() ? FileFailure(kDosFileNotFound, FileCondition::kNoSuchFile) : kDosOk;
}

DosResult DosFindEntry(std::string_view name, std::string& path,
                       const DosDirectorySnapshot* directory) {
  // Set before any check, so every failing return leaves `path` as the name as given.
  path.assign(name);
  const SplitName split = Split(name);
  if (NamesNoEntry(split.entry)) {
    // Unlike DosSearchEntry's 2, a name that can name no entry gives 3 here.
    return FileFailure(kDosPathNotFound, FileCondition::kNoSuchDirectory);
  }
  std::vector<DosDirectoryEntry> matches;
  const DosResult code = ListMatchesUsing(directory, name, matches);
  if (code != kDosOk) return code;
  const DosDirectoryEntry* best = BestMatch(matches, split.entry);
  if (best == nullptr) return FileFailure(kDosFileNotFound, FileCondition::kNoSuchFile);
  // Only the last component takes the disk's spelling: "data/users.dat" with an entry "USERS.DAT"
  // gives "data/USERS.DAT", and the directory part stays as given.
  path = split.prefix + best->name;
  return kDosOk;
}

std::string DosResolveName(std::string_view name, const DosDirectorySnapshot* directory) {
  std::string path;
  // Every failure, whether a missing entry or an unreadable directory, collapses to "", so callers
  // cannot tell them apart.
  if (DosFindEntry(name, path, directory) != kDosOk) return "";
  return path;
}

std::string DosSpelledName(std::string_view name) {
  std::string path;
  // The code is dropped because DosFindEntry has already left `path` as the given name on every
  // failure.
  static_cast<void>(DosFindEntry(name, path));  // path is the name as given unless found
  return path;
}

DosResult DosFindCaseTwins(std::string_view name, std::vector<std::string>& spellings,
                           const DosDirectorySnapshot* directory) {
  spellings.clear();
  std::vector<DosDirectoryEntry> matches;
  const DosResult code = ListMatchesUsing(directory, name, matches);
  if (code != kDosOk) return code;
  // The caller's directory part goes before each spelling, as in DosFindEntry.
  const std::string prefix = Split(name).prefix;
  for (const DosDirectoryEntry& match : matches) spellings.push_back(prefix + match.name);
  return kDosOk;
}

DosResult DosReadDirectory(std::string_view directory, DosDirectorySnapshot& snapshot) {
  // The directory is recorded even when the read fails; `complete` then stays false, so SnapshotOf
  // never uses the empty entries.
  snapshot.directory.assign(directory);
  const DosResult code = ListSorted(snapshot.directory, "", snapshot.entries);
  snapshot.complete = code == kDosOk;
  return code;
}

const DosDirectoryEntry* DosSnapshotFind(const DosDirectorySnapshot& snapshot,
                                         std::string_view name) {
  // A single pass returns the first exact spelling and remembers the first case-insensitive match.
  // Since entries are sorted, this is BestMatch's rule without building a match list.
  if (NamesNoEntry(name)) return nullptr;
  const DosDirectoryEntry* first = nullptr;
  for (const DosDirectoryEntry& entry : snapshot.entries) {
    if (entry.name == name) return &entry;
    if (first == nullptr && DosSameNameIgnoringCase(entry.name, name)) first = &entry;
  }
  return first;
}

std::vector<DosDirectoryEntry> DosSnapshotMatches(const DosDirectorySnapshot& snapshot,
                                                  std::string_view name) {
  std::vector<DosDirectoryEntry> matches;
  if (NamesNoEntry(name)) return matches;
  for (const DosDirectoryEntry& entry : snapshot.entries) {
    // Matching entries are copied in snapshot order, so the result stays in byte order.
    if (DosSameNameIgnoringCase(entry.name, name)) matches.push_back(entry);
  }
  return matches;
}

// --- Operations on open files ---------------------------------------------------

DosFile::~DosFile() {
  // A failing close is dropped here; a file whose writes matter is closed through DosClose, whose
  // code can be checked.
  if (fd != -1) static_cast<void>(DosHostClose(*this));
}

DosFile::DosFile(DosFile&& other) noexcept
    : fd(other.fd), path(std::move(other.path)), unnamed(other.unnamed) {
  // The source gives up its descriptor so that only one object ever closes it.
  other.fd = -1;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    // The handle this object held is closed before it takes the other's, and that close's failure
    // is ignored.
    if (fd != -1) static_cast<void>(DosHostClose(*this));
    fd = other.fd;
    path = std::move(other.path);
    unnamed = other.unnamed;
    other.fd = -1;
  }
  return *this;
}

// These forward to the host part unchanged; all behaviour and error mapping lie there.
DosResult DosOpenExisting(DosFile& file, std::string_view name) {
  return DosHostOpenExisting(file, name);
}

DosResult DosOpenReadOnly(DosFile& file, std::string_view name,
                          const DosDirectorySnapshot* directory) {
  return DosHostOpenReadOnly(file, name, directory);
}

DosResult DosCreate(DosFile& file, std::string_view name) {
  return DosHostCreate(file, name);
}

DosResult DosReadAt(DosFile& file, int64_t position, void* buffer, size_t size) {
  return DosHostReadAt(file, position, buffer, size);
}

DosResult DosClose(DosFile& file) {
  return DosHostClose(file);
}

DosResult DosRead(DosFile& file, void* buffer, size_t size) {
  return DosHostRead(file, buffer, size);
}

DosResult DosWrite(DosFile& file, const void* buffer, size_t size) {
  return DosHostWrite(file, buffer, size);
}

DosResult DosFileSize(DosFile& file, int64_t& size) {
  return DosHostFileSize(file, size);
}

DosResult DosFlush(DosFile& file) {
  return DosHostFlush(file);
}

DosResult DosCopyOwnerAndMode(DosFile& from, DosFile& to, std::string& repair,
                              DosCarriedLoss* loss) {
  DosCarriedLoss ignored;
  return DosHostCopyOwnerAndMode(from, to, repair, loss != nullptr ? *loss : ignored);
}

// --- Operations on names -----------------------------------------------------------

DosResult DosCheckDelete(std::string_view name, const DosDirectorySnapshot* directory) {
  std::string path;
  DosResult code = DosFindEntry(name, path, directory);
  if (code != kDosOk) return code;
  // The host checks the on-disk spelling, the entry a delete would actually remove.
  return DosHostCheckDeletable(path);
}

DosResult DosCheckCreate(std::string_view name, const DosDirectorySnapshot* directory) {
  std::string path;
  const DosResult code = DosFindEntry(name, path, directory);
  // No entry means a create is free to go ahead; a missing directory (3) or a failed listing still
  // stops it.
  if (code == kDosFileNotFound) return kDosOk;
  if (code != kDosOk) return code;
  return DosHostCheckReplaceable(path);
}

DosResult DosDelete(std::string_view name) {
  std::string path;
  // Always looked up afresh, never through a snapshot, because this call changes the directory.
  DosResult code = DosFindEntry(name, path);
  if (code == kDosOk) code = DosHostCheckDeletable(path);
  if (code != kDosOk) return code;
  return DosHostRemove(path);
}

DosResult DosRename(std::string_view old_name, std::string_view new_name) {
  std::string old_path;
  DosResult code = DosFindEntry(old_name, old_path);
  if (code != kDosOk) return code;
  std::string new_path;
  code = DosFindEntry(new_name, new_path);
  if (code == kDosOk) {  // the new name is taken, in some spelling
    return FileFailure(kDosAccessDenied, FileCondition::kNameExists);
  }
  if (code != kDosFileNotFound) return code;
  // On 2, DosFindEntry has left `new_path` as the name as given, so the new entry takes the
  // caller's spelling.
  return DosHostRenameNoReplace(old_path, new_path);
}

DosResult DosReplace(std::string_view temp_name, std::string_view data_name) {
  std::string temp_path;
  DosResult code = DosFindEntry(temp_name, temp_path);
  if (code != kDosOk) return code;
  std::string data_path;
  code = DosFindEntry(data_name, data_path);
  // The data file must exist: its 2 or 3 stops the replace before anything changes.
  if (code == kDosOk) code = DosHostCheckDeletable(data_path);
  if (code != kDosOk) return code;
  // The name is swapped over in one step: no instant without a file of that
  // name, and the spelling of the data file stays.
  code = DosHostReplace(temp_path, data_path);
  if (code != kDosOk) return code;
  // The replace has already happened when this runs; a failing directory flush still returns its
  // code, though the new file is in place.
  return DosSyncDirectory(data_path);
}

// --- Folders held open ----------------------------------------------------------

DosFolder::~DosFolder() {
  // DosCloseFolder itself skips an unopened handle and the working directory.
  DosCloseFolder(*this);
}

DosFolder::DosFolder(DosFolder&& other) noexcept
    : handle(other.handle),
      name(std::move(other.name)),
      parent(other.parent),
      entry(std::move(other.entry)),
      identity(other.identity) {
  // The moved-from folder reads as not open, so its destructor closes nothing.
  other.handle = -1;
}

DosFolder& DosFolder::operator=(DosFolder&& other) noexcept {
  if (this != &other) {
    // This folder's own handle is closed before it takes the other's fields.
    DosCloseFolder(*this);
    handle = other.handle;
    name = std::move(other.name);
    parent = other.parent;
    entry = std::move(other.entry);
    identity = other.identity;
    other.handle = -1;
  }
  return *this;
}

DosFolder DosGameFolder() {
  DosFolder folder;
  // Name, parent and entry keep their defaults: an empty name marks the game directory, and an
  // empty entry makes DosRemoveFolder refuse it.
  folder.handle = kDosWorkingDirectory;
  return folder;
}

std::string DosNameIn(const DosFolder& folder, std::string_view entry) {
  if (folder.name.empty()) return std::string(entry);
  // The joiner is always "/", whatever the host: "OLD07" and "USERS.DAT" give "OLD07/USERS.DAT".
  return folder.name + "/" + std::string(entry);
}

void DosCloseFolder(DosFolder& folder) {
  if (folder.handle != -1 && folder.handle != kDosWorkingDirectory) DosHostCloseFolder(folder);
  // Reset even for the game directory, so after a close IsOpen is false for it too.
  folder.handle = -1;
}

DosResult DosReadFolder(const DosFolder& folder, DosDirectorySnapshot& snapshot) {
  // The game folder's name is "", so this snapshot is taken by SameDirectory as one of ".".
  snapshot.directory = folder.name;
  snapshot.entries.clear();
  snapshot.complete = false;
  const DosResult code = DosHostListFolder(folder, "", snapshot.entries);
  // A failure leaves no entries and `complete` false, as DosReadDirectory does.
  if (code != kDosOk) {
    snapshot.entries.clear();
    return code;
  }
  std::sort(snapshot.entries.begin(), snapshot.entries.end(), ByName);
  snapshot.complete = true;
  return kDosOk;
}

DosResult DosFindEntryIn(const DosFolder& folder, std::string_view name, std::string& spelling,
                         const DosDirectorySnapshot* listing) {
  spelling.assign(name);
  // A name in a folder must be a bare entry; any separator in it gives 3 with `spelling` left as
  // given.
  if (NamesNoEntry(name) || name.find_first_of(kDosDirectorySeparators) != std::string::npos) {
    return FileFailure(kDosPathNotFound, FileCondition::kNoSuchDirectory);
  }
  std::vector<DosDirectoryEntry> matches;
  if (const DosDirectorySnapshot* snapshot = SnapshotOf(listing, folder.name)) {
    matches = DosSnapshotMatches(*snapshot, name);
  } else {
    const DosResult code = DosHostListFolder(folder, name, matches);
    if (code != kDosOk) return code;
    // The host's filtered matches are sorted so that BestMatch falls back to the first in byte
    // order.
    std::sort(matches.begin(), matches.end(), ByName);
  }
  const DosDirectoryEntry* best = BestMatch(matches, name);
  if (best == nullptr) return FileFailure(kDosFileNotFound, FileCondition::kNoSuchFile);
  spelling = best->name;
  return kDosOk;
}

DosResult DosOpenFolder(const DosFolder& in, std::string_view name, DosFolder& folder,
                        const DosDirectorySnapshot* listing) {
  // Closed first, so on any failure `folder` is left closed, never holding the earlier folder.
  DosCloseFolder(folder);
  std::string spelling;
  const DosResult code = DosFindEntryIn(in, name, spelling, listing);
  if (code != kDosOk) return code;
  return DosHostOpenFolder(in, spelling, folder);
}

DosResult DosMakeFolder(const DosFolder& in, std::string_view name, DosFolderMaking making,
                        DosFolder& folder) {
  DosCloseFolder(folder);
  std::string spelling;
  // The look-up runs without a listing, so an existing entry of any case is seen before anything
  // is made.
  DosResult code = DosFindEntryIn(in, name, spelling);
  if (code == kDosOk) {
    if (making == DosFolderMaking::kNew) {
      return FileFailure(kDosAccessDenied, FileCondition::kNameExists);
    }
    return DosHostOpenFolder(in, spelling, folder);
  }
  if (code != kDosFileNotFound) return code;
  // On 2, `spelling` is the name as given, so the new folder takes the caller's spelling.
  code = DosHostMakeFolder(in, spelling, folder);
  if (code == kDosOk) code = DosSyncFolder(in);
  // Whether making the folder or flushing `in` fails, the new folder is closed, so a caller never
  // holds a folder whose entry may not be on disk.
  if (code != kDosOk) DosCloseFolder(folder);
  return code;
}

DosResult DosOpenReadOnlyIn(DosFile& file, const DosFolder& folder, std::string_view name,
                            const DosDirectorySnapshot* listing) {
  file.fd = -1;
  // Set before the look-up, so a failed open still carries the name screens show.
  file.path = DosNameIn(folder, name);
  file.unnamed = false;
  std::string spelling;
  DosResult code = DosFindEntryIn(folder, name, spelling, listing);
  if (code == kDosOk) code = DosHostOpenReadOnlyIn(file, folder, spelling);
  return code;
}

namespace {

// The spellings of a name in `from` and of a new name in `to`, which no
// entry may hold (in any case): 0, or the code that stops the act.
DosResult FindOldAndFreeNew(const DosFolder& from, std::string_view name, const DosFolder& to,
                            std::string_view new_name, std::string& spelling) {
  // Old name first: its failure, 2 included, stops the act before the new name is looked at.
  DosResult code = DosFindEntryIn(from, name, spelling);
  if (code != kDosOk) return code;
  std::string taken;
  code = DosFindEntryIn(to, new_name, taken);
  if (code == kDosOk) return FileFailure(kDosAccessDenied, FileCondition::kNameExists);
  // A free new name (2) becomes 0; a missing `to` folder or a failed listing stops the act.
  return code == kDosFileNotFound ? kDosOk : code;
}

}  // namespace

DosResult DosLinkInto(const DosFolder& from, std::string_view name, const DosFolder& to,
                      std::string_view new_name) {
  std::string spelling;
  const DosResult code = FindOldAndFreeNew(from, name, to, new_name, spelling);
  if (code != kDosOk) return code;
  // The new name is passed as given; no existing spelling applies, since none exists.
  return DosHostLinkInto(from, spelling, to, std::string(new_name));
}

DosResult DosMoveInto(const DosFolder& from, std::string_view name, const DosFolder& to,
                      std::string_view new_name) {
  std::string spelling;
  const DosResult code = FindOldAndFreeNew(from, name, to, new_name, spelling);
  if (code != kDosOk) return code;
  return DosHostRenameNoReplaceInto(from, spelling, to, std::string(new_name));
}

DosResult DosReplaceFrom(const DosFolder& from, std::string_view name, const DosFolder& to,
                         std::string_view data_name) {
  std::string spelling;
  DosResult code = DosFindEntryIn(from, name, spelling);
  if (code != kDosOk) return code;
  std::string data_spelling;
  // The data file must be present and deletable in `to` before the swap; each step runs only after
  // the previous one succeeds.
  code = DosFindEntryIn(to, data_name, data_spelling);
  if (code == kDosOk) code = DosHostCheckDeletableIn(to, data_spelling);
  if (code == kDosOk) code = DosHostReplaceInto(from, spelling, to, data_spelling);
  if (code == kDosOk) code = DosSyncFolder(to);
  return code;
}

DosResult DosDeleteIn(const DosFolder& folder, std::string_view name) {
  std::string spelling;
  DosResult code = DosFindEntryIn(folder, name, spelling);
  if (code == kDosOk) code = DosHostCheckDeletableIn(folder, spelling);
  if (code != kDosOk) return code;
  return DosHostRemoveIn(folder, spelling);
}

DosResult DosRemoveFolder(const DosFolder& in, DosFolder& folder) {
  // The spelling is copied before the close, and the folder is closed whether or not removal
  // follows.
  const std::string spelling = folder.entry;
  DosCloseFolder(folder);
  // The game folder has no entry in a parent folder, so it cannot be removed this way.
  if (spelling.empty()) return FileFailure(kDosAccessDenied, FileCondition::kNotAFolder);
  return DosHostRemoveFolderIn(in, spelling);
}

DosResult DosSyncFolder(const DosFolder& folder) {
  return DosHostSyncFolder(folder);
}

DosResult DosSameFileIn(const DosFolder& a_in, std::string_view a, const DosFolder& b_in,
                        std::string_view b, bool& same) {
  // Reset first, so every failure leaves `same` false.
  same = false;
  std::string spelling_a;
  std::string spelling_b;
  DosResult code = DosFindEntryIn(a_in, a, spelling_a);
  if (code == kDosOk) code = DosFindEntryIn(b_in, b, spelling_b);
  if (code != kDosOk) return code;
  DosFileIdentity identity_a;
  DosFileIdentity identity_b;
  // Both identities come from the host by spelling; equality of device and inode means two names
  // of one file.
  code = DosHostIdentityIn(a_in, spelling_a, identity_a);
  if (code == kDosOk) code = DosHostIdentityIn(b_in, spelling_b, identity_b);
  if (code != kDosOk) return code;
  same = identity_a == identity_b;
  return kDosOk;
}

DosResult DosCheckFolderWritable(const DosFolder& folder) {
  return DosHostCheckFolderWritable(folder);
}

DosResult DosCreateUnnamed(DosFile& file, std::string_view name) {
  return DosHostCreateUnnamed(file, name);
}

DosResult DosGiveName(DosFile& file) {
  // A file that already has a name needs nothing.
  if (!file.unnamed) return kDosOk;
  std::string taken;
  // Looked up without regard to case, so an entry of the name in any spelling refuses the naming.
  DosResult code = DosFindEntry(file.path, taken);
  if (code == kDosOk) return FileFailure(kDosAccessDenied, FileCondition::kNameExists);
  if (code != kDosFileNotFound) return code;
  return DosHostGiveName(file);
}

// --- A temporary file that is to take a name ------------------------------------

DosReplacementFile::~DosReplacementFile() {
  Discard();
}

DosResult DosReplacementFile::Create(std::string_view name) {
  // Any earlier file is settled first. `settled_` is then false only after a successful create, so
  // after a failed one Commit and Discard do nothing.
  Discard();
  const DosResult created = DosCreateUnnamed(file_, name);
  settled_ = created.failed();
  return created;
}

DosResult DosReplacementFile::Commit() {
  if (settled_) return kDosOk;
  settled_ = true;
  // Nothing is open to close, so the commit succeeds at once.
  if (file_.fd == -1) return kDosOk;
  return DosClose(file_);
}

void DosReplacementFile::Discard() {
  if (settled_) return;
  settled_ = true;
  const bool named = !file_.unnamed;
  // Taken before the close, so the delete uses the name the file had whatever the close leaves in
  // `file_`; an unnamed file needs no delete, since its close drops it.
  const std::string path = file_.path;
  if (file_.fd != -1) static_cast<void>(DosClose(file_));
  if (named && !path.empty()) static_cast<void>(DosDelete(path));
}
