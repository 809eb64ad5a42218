// Scratch game directories (scratch_dir.h) and what the Linux tests do in
// them: entries, shell commands, make_game, copies and read-only files.
#pragma once

#include <string>

#include "scratch_dir.h"

bool PathExists(const std::string& path);  // any entry kind, links not followed

// Runs a command line through /bin/sh and returns its exit status (the
// process's exit code, or 128 + signal).
int RunShell(const std::string& command);

// Runs make_game with the given arguments; fails the test when it fails.
void MakeGame(const std::string& arguments);

// Replaces `to` with a copy of the game directory `from`, modes and times
// kept (cp -a); fails the test when the copy fails.
void CopyGame(const std::string& from, const std::string& to);

// Makes a file read-only the way the file layer sees it (owner write off).
void MakeReadOnly(const std::string& path);

// RAII guard: the current directory is `dir` for the guard's scope.
struct ScopedChdir {
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  std::string previous;
};
