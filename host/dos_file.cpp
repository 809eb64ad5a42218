// The file layer, the part that is the same on every host: names without
// regard to case, the operations made of name look-ups and checks, the
// failure kept on a handle, and the way host errors become DOS codes. The
// host parts (dos_file_*_posix.cpp, dos_file_*_windows.cpp) hold the
// operations on open files, the primitives on resolved names and each
// host's table of error codes.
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

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A name split into the directory to search and the entry to look for.
struct SplitName {
  std::string prefix;     // the directory part with its trailing separator, or empty
  std::string directory;  // the directory to search
  std::string entry;      // the last component
};

SplitName Split(std::string_view name) {
  const size_t separator = name.find_last_of(kDosDirectorySeparators);
  if (separator == std::string_view::npos) {
    return SplitName{{}, std::string(1, '.'), std::string(name)};
  }
  // "/x" is in "/", "dir/x" in "dir", and "C:\x" in "C:\".
  std::string prefix(name.substr(0, separator + 1));
  std::string directory(name.substr(0, separator));
  if (directory.empty() || directory.back() == ':') directory = prefix;
  return SplitName{prefix, directory, std::string(name.substr(separator + 1))};
}

// "", "." and ".." name no entry.
bool NamesNoEntry(std::string_view entry) {
  return entry.empty() || entry == "." || entry == "..";
}

bool ByName(const DosDirectoryEntry& a, const DosDirectoryEntry& b) {
  return a.name < b.name;
}

// The directory's entries that match `only` (all when empty), in byte order:
// 0, 3 when the directory does not exist, or the code of the failing
// listing.
uint16_t ListSorted(const std::string& directory, std::string_view only,
                    std::vector<DosDirectoryEntry>& entries) {
  entries.clear();
  const uint16_t code = DosHostListEntries(directory, only, entries);
  if (code != kDosOk) entries.clear();
  if (code == kDosFileNotFound)
    return FileFailure(kDosPathNotFound, FileCondition::kNoSuchDirectory);
  if (code != kDosOk) return code;
  std::sort(entries.begin(), entries.end(), ByName);
  return kDosOk;
}

// The entry the name means among entries in byte order that all match it:
// the exact spelling, else the first. nullptr when there are none.
const DosDirectoryEntry* BestMatch(const std::vector<DosDirectoryEntry>& matches,
                                   std::string_view entry) {
  for (const DosDirectoryEntry& candidate : matches) {
    if (candidate.name == entry) return &candidate;
  }
  return matches.empty() ? nullptr : &matches.front();
}

}  // namespace

uint16_t DosCodeFromTable(std::span<const DosErrorCodeRow> table, const DosErrorCodeRow& others,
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

bool DosSameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string DosDirectoryOf(std::string_view name) {
  return Split(name).directory;
}

uint16_t DosListMatches(std::string_view name, std::vector<DosDirectoryEntry>& matches) {
  matches.clear();
  const SplitName split = Split(name);
  if (NamesNoEntry(split.entry)) return kDosOk;
  return ListSorted(split.directory, split.entry, matches);
}

uint16_t DosSearchEntry(std::string_view name) {
  if (NamesNoEntry(Split(name).entry)) {
    return FileFailure(kDosFileNotFound, FileCondition::kNoSuchFile);
  }
  std::vector<DosDirectoryEntry> matches;
  const uint16_t code = DosListMatches(name, matches);
  if (code != kDosOk) return code;
  return matches.empty() ? FileFailure(kDosFileNotFound, FileCondition::kNoSuchFile) : kDosOk;
}

uint16_t DosFindEntry(std::string_view name, std::string& path) {
  path.assign(name);
  const SplitName split = Split(name);
  if (NamesNoEntry(split.entry)) {
    return FileFailure(kDosPathNotFound, FileCondition::kNoSuchDirectory);
  }
  std::vector<DosDirectoryEntry> matches;
  const uint16_t code = DosListMatches(name, matches);
  if (code != kDosOk) return code;
  const DosDirectoryEntry* best = BestMatch(matches, split.entry);
  if (best == nullptr) return FileFailure(kDosFileNotFound, FileCondition::kNoSuchFile);
  path = split.prefix + best->name;
  return kDosOk;
}

std::string DosResolveName(std::string_view name) {
  std::string path;
  if (DosFindEntry(name, path) != kDosOk) return "";
  return path;
}

std::string DosSpelledName(std::string_view name) {
  std::string path;
  DosFindEntry(name, path);
  return path;
}

uint16_t DosFindCaseTwins(std::string_view name, std::vector<std::string>& spellings) {
  spellings.clear();
  std::vector<DosDirectoryEntry> matches;
  const uint16_t code = DosListMatches(name, matches);
  if (code != kDosOk) return code;
  const std::string prefix = Split(name).prefix;
  for (const DosDirectoryEntry& match : matches) spellings.push_back(prefix + match.name);
  return kDosOk;
}

uint16_t DosReadDirectory(std::string_view directory, DosDirectorySnapshot& snapshot) {
  snapshot.directory.assign(directory);
  return ListSorted(snapshot.directory, "", snapshot.entries);
}

const DosDirectoryEntry* DosSnapshotFind(const DosDirectorySnapshot& snapshot,
                                         std::string_view name) {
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
    if (DosSameNameIgnoringCase(entry.name, name)) matches.push_back(entry);
  }
  return matches;
}

// --- Operations on open files ---------------------------------------------------

namespace {

// Keeps a failure of an operation on the handle with its reason.
uint16_t KeptOn(DosFile& file, uint16_t code) {
  if (code != kDosOk) file.failure = FailureOf(code);
  return code;
}

}  // namespace

uint16_t DosOpenExisting(DosFile& file, std::string_view name) {
  file.failure = IoFailure{};
  return KeptOn(file, DosHostOpenExisting(file, name));
}

uint16_t DosOpenReadOnly(DosFile& file, std::string_view name) {
  file.failure = IoFailure{};
  return KeptOn(file, DosHostOpenReadOnly(file, name));
}

uint16_t DosCreate(DosFile& file, std::string_view name) {
  file.failure = IoFailure{};
  return KeptOn(file, DosHostCreate(file, name));
}

uint16_t DosReadAt(DosFile& file, int64_t position, void* buffer, size_t size) {
  return KeptOn(file, DosHostReadAt(file, position, buffer, size));
}

uint16_t DosClose(DosFile& file) {
  return KeptOn(file, DosHostClose(file));
}

uint16_t DosRead(DosFile& file, void* buffer, size_t size) {
  return KeptOn(file, DosHostRead(file, buffer, size));
}

uint16_t DosWrite(DosFile& file, const void* buffer, size_t size) {
  return KeptOn(file, DosHostWrite(file, buffer, size));
}

uint16_t DosFileSize(DosFile& file, int64_t& size) {
  return KeptOn(file, DosHostFileSize(file, size));
}

uint16_t DosFlush(DosFile& file) {
  return KeptOn(file, DosHostFlush(file));
}

// A failure of the copy is the new file's: its owner check is what failed.
uint16_t DosCopyOwnerAndMode(DosFile& from, DosFile& to, std::string& repair,
                             DosCarriedLoss* loss) {
  DosCarriedLoss ignored;
  return KeptOn(to, DosHostCopyOwnerAndMode(from, to, repair, loss != nullptr ? *loss : ignored));
}

// --- Operations on names -----------------------------------------------------------

uint16_t DosCheckDelete(std::string_view name) {
  std::string path;
  uint16_t code = DosFindEntry(name, path);
  if (code != kDosOk) return code;
  return DosHostCheckDeletable(path);
}

uint16_t DosCheckCreate(std::string_view name) {
  std::string path;
  const uint16_t code = DosFindEntry(name, path);
  if (code == kDosFileNotFound) return kDosOk;
  if (code != kDosOk) return code;
  return DosHostCheckReplaceable(path);
}

uint16_t DosDelete(std::string_view name) {
  std::string path;
  uint16_t code = DosFindEntry(name, path);
  if (code == kDosOk) code = DosHostCheckDeletable(path);
  if (code != kDosOk) return code;
  return DosHostRemove(path);
}

uint16_t DosRename(std::string_view old_name, std::string_view new_name) {
  std::string old_path;
  uint16_t code = DosFindEntry(old_name, old_path);
  if (code != kDosOk) return code;
  std::string new_path;
  code = DosFindEntry(new_name, new_path);
  if (code == kDosOk) {  // the new name is taken, in some spelling
    return FileFailure(kDosAccessDenied, FileCondition::kNameExists);
  }
  if (code != kDosFileNotFound) return code;
  return DosHostRenameNoReplace(old_path, new_path);
}

uint16_t DosReplace(std::string_view temp_name, std::string_view data_name) {
  std::string temp_path;
  uint16_t code = DosFindEntry(temp_name, temp_path);
  if (code != kDosOk) return code;
  std::string data_path;
  code = DosFindEntry(data_name, data_path);
  if (code == kDosOk) code = DosHostCheckDeletable(data_path);
  if (code != kDosOk) return code;
  // The name is swapped over in one step: no instant without a file of that
  // name, and the spelling of the data file stays.
  code = DosHostReplace(temp_path, data_path);
  if (code != kDosOk) return code;
  return DosSyncDirectory(data_path);
}

// --- Folders held open ----------------------------------------------------------

DosFolder::~DosFolder() {
  DosCloseFolder(*this);
}

DosFolder::DosFolder(DosFolder&& other) noexcept
    : handle(other.handle),
      name(std::move(other.name)),
      parent(other.parent),
      entry(std::move(other.entry)),
      identity(other.identity) {
  other.handle = -1;
}

DosFolder& DosFolder::operator=(DosFolder&& other) noexcept {
  if (this != &other) {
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
  folder.handle = kDosWorkingDirectory;
  return folder;
}

std::string DosNameIn(const DosFolder& folder, std::string_view entry) {
  if (folder.name.empty()) return std::string(entry);
  return folder.name + "/" + std::string(entry);
}

void DosCloseFolder(DosFolder& folder) {
  if (folder.handle != -1 && folder.handle != kDosWorkingDirectory) DosHostCloseFolder(folder);
  folder.handle = -1;
}

uint16_t DosReadFolder(const DosFolder& folder, DosDirectorySnapshot& snapshot) {
  snapshot.directory = folder.name;
  snapshot.entries.clear();
  const uint16_t code = DosHostListFolder(folder, "", snapshot.entries);
  if (code != kDosOk) {
    snapshot.entries.clear();
    return code;
  }
  std::sort(snapshot.entries.begin(), snapshot.entries.end(), ByName);
  return kDosOk;
}

uint16_t DosFindEntryIn(const DosFolder& folder, std::string_view name, std::string& spelling) {
  spelling.assign(name);
  if (NamesNoEntry(name) || name.find_first_of(kDosDirectorySeparators) != std::string::npos) {
    return FileFailure(kDosPathNotFound, FileCondition::kNoSuchDirectory);
  }
  std::vector<DosDirectoryEntry> matches;
  const uint16_t code = DosHostListFolder(folder, name, matches);
  if (code != kDosOk) return code;
  std::sort(matches.begin(), matches.end(), ByName);
  const DosDirectoryEntry* best = BestMatch(matches, name);
  if (best == nullptr) return FileFailure(kDosFileNotFound, FileCondition::kNoSuchFile);
  spelling = best->name;
  return kDosOk;
}

uint16_t DosOpenFolder(const DosFolder& in, std::string_view name, DosFolder& folder) {
  DosCloseFolder(folder);
  std::string spelling;
  const uint16_t code = DosFindEntryIn(in, name, spelling);
  if (code != kDosOk) return code;
  return DosHostOpenFolder(in, spelling, folder);
}

uint16_t DosMakeFolder(const DosFolder& in, std::string_view name, DosFolderMaking making,
                       DosFolder& folder) {
  DosCloseFolder(folder);
  std::string spelling;
  uint16_t code = DosFindEntryIn(in, name, spelling);
  if (code == kDosOk) {
    if (making == DosFolderMaking::kNew) {
      return FileFailure(kDosAccessDenied, FileCondition::kNameExists);
    }
    return DosHostOpenFolder(in, spelling, folder);
  }
  if (code != kDosFileNotFound) return code;
  code = DosHostMakeFolder(in, spelling, folder);
  if (code == kDosOk) code = DosSyncFolder(in);
  if (code != kDosOk) DosCloseFolder(folder);
  return code;
}

uint16_t DosOpenReadOnlyIn(DosFile& file, const DosFolder& folder, std::string_view name) {
  file.failure = IoFailure{};
  file.fd = -1;
  file.path = DosNameIn(folder, name);
  file.unnamed = false;
  std::string spelling;
  uint16_t code = DosFindEntryIn(folder, name, spelling);
  if (code == kDosOk) code = DosHostOpenReadOnlyIn(file, folder, spelling);
  return KeptOn(file, code);
}

namespace {

// The spellings of a name in `from` and of a new name in `to`, which no
// entry may hold (in any case): 0, or the code that stops the act.
uint16_t FindOldAndFreeNew(const DosFolder& from, std::string_view name, const DosFolder& to,
                           std::string_view new_name, std::string& spelling) {
  uint16_t code = DosFindEntryIn(from, name, spelling);
  if (code != kDosOk) return code;
  std::string taken;
  code = DosFindEntryIn(to, new_name, taken);
  if (code == kDosOk) return FileFailure(kDosAccessDenied, FileCondition::kNameExists);
  return code == kDosFileNotFound ? kDosOk : code;
}

}  // namespace

uint16_t DosLinkInto(const DosFolder& from, std::string_view name, const DosFolder& to,
                     std::string_view new_name) {
  std::string spelling;
  const uint16_t code = FindOldAndFreeNew(from, name, to, new_name, spelling);
  if (code != kDosOk) return code;
  return DosHostLinkInto(from, spelling, to, std::string(new_name));
}

uint16_t DosMoveInto(const DosFolder& from, std::string_view name, const DosFolder& to,
                     std::string_view new_name) {
  std::string spelling;
  const uint16_t code = FindOldAndFreeNew(from, name, to, new_name, spelling);
  if (code != kDosOk) return code;
  return DosHostRenameNoReplaceInto(from, spelling, to, std::string(new_name));
}

uint16_t DosReplaceFrom(const DosFolder& from, std::string_view name, const DosFolder& to,
                        std::string_view data_name) {
  std::string spelling;
  uint16_t code = DosFindEntryIn(from, name, spelling);
  if (code != kDosOk) return code;
  std::string data_spelling;
  code = DosFindEntryIn(to, data_name, data_spelling);
  if (code == kDosOk) code = DosHostCheckDeletableIn(to, data_spelling);
  if (code == kDosOk) code = DosHostReplaceInto(from, spelling, to, data_spelling);
  if (code == kDosOk) code = DosSyncFolder(to);
  return code;
}

uint16_t DosDeleteIn(const DosFolder& folder, std::string_view name) {
  std::string spelling;
  uint16_t code = DosFindEntryIn(folder, name, spelling);
  if (code == kDosOk) code = DosHostCheckDeletableIn(folder, spelling);
  if (code != kDosOk) return code;
  return DosHostRemoveIn(folder, spelling);
}

uint16_t DosRemoveFolder(const DosFolder& in, DosFolder& folder) {
  const std::string spelling = folder.entry;
  DosCloseFolder(folder);
  if (spelling.empty()) return FileFailure(kDosAccessDenied, FileCondition::kNotAFolder);
  return DosHostRemoveFolderIn(in, spelling);
}

uint16_t DosSyncFolder(const DosFolder& folder) {
  return DosHostSyncFolder(folder);
}

uint16_t DosSameFileIn(const DosFolder& a_in, std::string_view a, const DosFolder& b_in,
                       std::string_view b, bool& same) {
  same = false;
  std::string spelling_a;
  std::string spelling_b;
  uint16_t code = DosFindEntryIn(a_in, a, spelling_a);
  if (code == kDosOk) code = DosFindEntryIn(b_in, b, spelling_b);
  if (code != kDosOk) return code;
  DosFileIdentity identity_a;
  DosFileIdentity identity_b;
  code = DosHostIdentityIn(a_in, spelling_a, identity_a);
  if (code == kDosOk) code = DosHostIdentityIn(b_in, spelling_b, identity_b);
  if (code != kDosOk) return code;
  same = identity_a == identity_b;
  return kDosOk;
}

uint16_t DosCheckFolderWritable(const DosFolder& folder) {
  return DosHostCheckFolderWritable(folder);
}

uint16_t DosCreateUnnamed(DosFile& file, std::string_view name) {
  file.failure = IoFailure{};
  return KeptOn(file, DosHostCreateUnnamed(file, name));
}

uint16_t DosGiveName(DosFile& file) {
  if (!file.unnamed) return kDosOk;
  std::string taken;
  uint16_t code = DosFindEntry(file.path, taken);
  if (code == kDosOk)
    return KeptOn(file, FileFailure(kDosAccessDenied, FileCondition::kNameExists));
  if (code != kDosFileNotFound) return KeptOn(file, code);
  return KeptOn(file, DosHostGiveName(file));
}
