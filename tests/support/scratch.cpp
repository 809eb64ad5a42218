/*
 * Helpers for the Linux tests that run shell commands, build and copy game directories, make files
 * read-only and switch the current directory for a scope.
 */
#include "scratch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

bool PathExists(const std::string& path) {
  // lstat looks at the entry itself, so a dangling link still counts as existing.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

int RunShell(const std::string& command) {
  int status = std::system(command.c_str());
  // system gives -1 when no shell could be started; that is returned as is.
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A command killed by signal 9 gives 137, as a shell reports it.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void MakeGame(const std::string& arguments) {
  std::string command = std::string(MAKE_GAME_PATH) + " " + arguments;
  ASSERT_EQ(RunShell(command), 0) << command;
}

void CopyGame(const std::string& from, const std::string& to) {
  // The old `to` is removed first, so cp -a makes `to` the copy rather than putting `from` inside
  // an existing `to`.
  ASSERT_EQ(RunShell("rm -rf '" + to + "' && cp -a '" + from + "' '" + to + "'"), 0);
}

void MakeReadOnly(const std::string& path) {
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
  // Write bits are cleared for owner, group and others alike; the other mode bits are kept.
  ASSERT_EQ(chmod(path.c_str(), st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)), 0) << path;
}

ScopedChdir::ScopedChdir(const std::string& dir) {
  previous = fs::current_path().string();
  fs::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
  std::error_code ignored;
  // Errors are ignored so the destructor never throws.
  fs::current_path(previous, ignored);
}
