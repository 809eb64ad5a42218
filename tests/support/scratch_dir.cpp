#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace fs = std::filesystem;

std::string MakeScratchDir() {
  static std::mt19937 random{std::random_device{}()};
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / ("vantrel-test-" + std::to_string(random() % 100000000));
    std::error_code error;
    if (fs::create_directory(candidate, error)) return candidate.string();
  }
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
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path, ignored);
}

ScratchDir::ScratchDir(Where where) : path(MakeScratchDir()) {
  if (where == kCurrent) {
    previous = fs::current_path().string();
    fs::current_path(path);
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  if (!previous.empty()) fs::current_path(previous, ignored);
  RemoveTree(path);
}
