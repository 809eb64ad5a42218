// The file layer, the part that is the same on every host: names without
// regard to case, the operations made of name look-ups and checks, and the
// way host errors become DOS codes. The host parts (dos_file_posix.cpp,
// dos_file_windows.cpp) hold the operations on open files, the primitives on
// resolved names and each host's table of error codes.
//
// Names. A name is looked up in its directory without regard to ASCII letter
// case. When several entries match, the one spelled exactly as asked wins;
// otherwise the first matching entry in byte order (strcmp) is taken. A
// directory part before the last separator is used as given.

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

uint16_t DosFindEntry(std::string_view name, std::string& path) {
  path.assign(name);
  SplitName split = Split(name);
  if (split.entry.empty() || split.entry == "." || split.entry == "..") {
    return FileFailure(kDosPathNotFound, FileCondition::kNoSuchDirectory);
  }
  std::vector<std::string> matches;
  uint16_t code = DosHostListMatches(split.directory, split.entry, matches);
  if (code == kDosFileNotFound)
    return FileFailure(kDosPathNotFound, FileCondition::kNoSuchDirectory);
  if (code != kDosOk) return code;
  const std::string* best = nullptr;
  for (const std::string& candidate : matches) {
    if (candidate == split.entry) return kDosOk;
    if (best == nullptr || candidate < *best) best = &candidate;
  }
  if (best == nullptr) return FileFailure(kDosFileNotFound, FileCondition::kNoSuchFile);
  path = split.prefix + *best;
  return kDosOk;
}

uint16_t DosSearchEntry(std::string_view name) {
  SplitName split = Split(name);
  if (split.entry.empty() || split.entry == "." || split.entry == "..") {
    return FileFailure(kDosFileNotFound, FileCondition::kNoSuchFile);
  }
  std::vector<std::string> matches;
  uint16_t code = DosHostListMatches(split.directory, split.entry, matches);
  if (code == kDosFileNotFound)
    return FileFailure(kDosPathNotFound, FileCondition::kNoSuchDirectory);
  if (code != kDosOk) return code;
  return matches.empty() ? FileFailure(kDosFileNotFound, FileCondition::kNoSuchFile) : kDosOk;
}

bool DosEntryExists(std::string_view name) {
  return DosSearchEntry(name) == kDosOk;
}

std::string DosResolveName(std::string_view name) {
  std::string path;
  if (DosFindEntry(name, path) != kDosOk) return "";
  return path;
}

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

uint16_t DosFindCaseTwins(std::string_view name, std::vector<std::string>& spellings) {
  spellings.clear();
  SplitName split = Split(name);
  if (split.entry.empty() || split.entry == "." || split.entry == "..") return kDosOk;
  std::vector<std::string> matches;
  uint16_t code = DosHostListMatches(split.directory, split.entry, matches);
  if (code != kDosOk) return code == kDosFileNotFound ? kDosPathNotFound : code;
  std::sort(matches.begin(), matches.end());
  for (const std::string& match : matches) spellings.push_back(split.prefix + match);
  return kDosOk;
}
