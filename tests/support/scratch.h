// Scratch game directories (scratch_dir.h) and the files in them, for the
// Linux tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scratch_dir.h"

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
