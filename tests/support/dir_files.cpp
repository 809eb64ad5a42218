#include "dir_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>

#include "scratch.h"

namespace fs = std::filesystem;

namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

std::string LinkTarget(const std::string& path) {
  std::string target(4096, '\0');
  ssize_t length = readlink(path.c_str(), target.data(), target.size());
  if (length < 0) {
    ADD_FAILURE() << "cannot read the link " << path;
    return {};
  }
  target.resize(static_cast<size_t>(length));
  return target;
}

}  // namespace

std::vector<std::string> NamesLike(const std::string& dir, std::string_view name) {
  std::vector<std::string> names;
  for (const std::string& entry : ListDir(dir)) {
    if (Upper(entry) == Upper(name)) names.push_back(entry);
  }
  return names;
}

long long SizeOf(const std::string& dir, std::string_view name) {
  std::vector<std::string> names = NamesLike(dir, name);
  if (names.size() != 1) return -1;
  return static_cast<long long>(fs::file_size(JoinPath(dir, names[0])));
}

std::string ContentsOf(const std::string& dir, std::string_view name) {
  std::vector<std::string> names = NamesLike(dir, name);
  if (names.size() != 1) {
    ADD_FAILURE() << names.size() << " entries named like " << name;
    return {};
  }
  std::vector<uint8_t> bytes = ReadFileBytes(JoinPath(dir, names[0]));
  return std::string(bytes.begin(), bytes.end());
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

DirSnapshot Snapshot(const std::string& dir) {
  DirSnapshot snapshot;
  for (const std::string& name : ListDir(dir)) {
    std::string path = JoinPath(dir, name);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      ADD_FAILURE() << "cannot look at " << path;
    } else if (S_ISDIR(st.st_mode)) {
      snapshot[name] = kDirectoryMark;
    } else if (S_ISLNK(st.st_mode)) {
      snapshot[name] = "-> " + LinkTarget(path);
    } else {
      std::vector<uint8_t> bytes = ReadFileBytes(path);
      snapshot[name] = std::string(bytes.begin(), bytes.end());
    }
  }
  return snapshot;
}
