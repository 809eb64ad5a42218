// Scratch game directories and file fixtures for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh empty directory under the system's temporary directory; removed
// with everything in it by RemoveTree. A test that makes one holds it in a
// ScratchDir or ScratchCurrentDir, which remove it also when an assertion
// ends the test early.
std::string MakeScratchDir();
void RemoveTree(const std::string& path);

std::string JoinPath(const std::string& dir, const std::string& name);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteFileText(const std::string& path, const std::string& text);
// A whole file; fails the test when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
bool PathExists(const std::string& path);  // any entry kind, links not followed
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& dir);

// Runs a command line through /bin/sh and returns its exit status (the
// process's exit code, or 128 + signal).
int RunShell(const std::string& command);

// Runs make_game with the given arguments; fails the test when it fails.
void MakeGame(const std::string& arguments);

// Makes a file read-only the way the file layer sees it (owner write off).
void MakeReadOnly(const std::string& path);

// RAII guard: the current directory is `dir` for the guard's scope.
struct ScopedChdir {
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  std::string previous;
};

// A fresh scratch directory, removed with everything in it at its end.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string path;
};

// A fresh scratch directory that is the current directory while it lives;
// removed, with everything in it, at its end.
struct ScratchCurrentDir {
  ScratchCurrentDir();
  ~ScratchCurrentDir();
  ScratchCurrentDir(const ScratchCurrentDir&) = delete;
  ScratchCurrentDir& operator=(const ScratchCurrentDir&) = delete;
  std::string path;
  std::string previous;
};
