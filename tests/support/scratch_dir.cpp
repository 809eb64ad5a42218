/*
 * Creates and removes the tests' scratch directories and reads and writes whole files in them, on
 * Linux and Windows alike. ScratchDir makes a fresh directory under the temporary directory and,
 * with kCurrent, changes into it until its destructor restores the old directory and removes the
 * tree. A failure to create, write or read is reported through gtest without stopping the test.
 */
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

std::string MakeScratchDir() {
  // Seeded once per process from random_device, so separate test processes pick different names.
  static std::mt19937 random{std::random_device{}()};
  const fs::path base = fs::temp_directory_path();
  // create_directory returns false when the name is taken, so a clash just tries another random
  // name, up to 100 times.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / ("vantrel-test-" + std::to_string(random() % 100000000));
    std::error_code error;
    if (fs::create_directory(candidate, error)) return candidate.string();
  }
  // The empty path returned here makes RemoveTree do nothing.
  ADD_FAILURE() << "cannot make a scratch directory in " << base.string();
  return std::string();
}

void RemoveTree(const std::string& path) {
  if (path.empty()) return;
  std::error_code ignored;
  // Read-only entries are removable by their owner once their mode allows it
  // (on Windows: once the read-only attribute is off).
  for (auto it = fs::recursive_directory_iterator(path, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Links are skipped so a permission change never reaches a link's target outside the tree.
    if (!it->is_symlink(ignored)) {
      // Adds owner rwx to every entry: a directory without owner write or exec cannot have its
      // entries removed.
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  // All errors are ignored: removal is best effort, and this also runs from a destructor.
  fs::remove_all(path, ignored);
}

// The directory is made in the initializer, before any change of directory.
ScratchDir::ScratchDir(Where where) : path(MakeScratchDir()) {
  if (where == kCurrent) {
    previous = fs::current_path().string();
    fs::current_path(path);
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // previous stays empty with kAside, so only a kCurrent guard changes back.
  if (!previous.empty()) fs::current_path(previous, ignored);
  // Removal comes after changing back, so the tree is not the current directory while it is
  // deleted.
  RemoveTree(path);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir + "/" + name;
}

void MakeDir(const std::string& path) {
  std::error_code error;
  // create_directory returns false for an existing name, so a taken name fails the test here.
  ASSERT_TRUE(fs::create_directory(path, error)) << path << ": " << error.message();
  // The mode is set explicitly after creation, so the umask applied at creation has no say in the
  // result.
  fs::permissions(path,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  error);
  ASSERT_FALSE(error) << path << ": " << error.message();
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // trunc discards what the file held before.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // The stream's state after the write shows a failed open or a short write alike.
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

void WriteFileText(const std::string& path, const std::string& text) {
  WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
#ifdef _WIN32
  const char* const mode = "rb";
#else
  // The "e" flag opens the file with close-on-exec.
  const char* const mode = "rbe";  // not inherited by a program a test starts meanwhile
#endif
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path.c_str(), mode);
  if (file == nullptr) {
    ADD_FAILURE() << "cannot read " << path;
    return bytes;
  }
  // Read to the end, not to the size it had when opened: a file that grows
  // meanwhile is read whole.
  std::error_code unknown;
  // The size is only a reserve hint; a failure to get it just skips the reserve.
  const auto size = fs::file_size(path, unknown);
  if (!unknown) bytes.reserve(static_cast<size_t>(size));
  uint8_t buffer[1 << 16];
  // fread returns 0 at the end of the file and on an error; ferror below tells the two apart.
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  if (std::ferror(file)) ADD_FAILURE() << "cannot read " << path;
  std::fclose(file);
  return bytes;
}

std::string ReadFileText(const std::string& path) {
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  // This overload throws filesystem_error when the directory cannot be read.
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  // Sorted by byte value, so upper-case names come before lower-case ones.
  std::sort(names.begin(), names.end());
  return names;
}
