// The scratch directory of the tests and the files in it, on Linux and on
// Windows alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh empty directory under the system's temporary directory, removed
// with everything in it at its end, also when an assertion ends the test
// early. kCurrent makes it the current directory while it lives (the one
// before is current again at its end); kAside leaves the current directory
// as it is.
struct ScratchDir {
  enum Where { kAside, kCurrent };
  explicit ScratchDir(Where where = kAside);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string path;
  std::string previous;  // the current directory before, with kCurrent
};

// A fresh empty directory under the system's temporary directory, for a
// caller that removes it itself with RemoveTree.
std::string MakeScratchDir();

// Removes the directory with everything in it, read-only entries included;
// links are removed, not followed.
void RemoveTree(const std::string& path);

std::string JoinPath(const std::string& dir, const std::string& name);
// A new folder, rwxr-xr-x whatever the umask (on Windows: not read-only);
// fails the test when it cannot be made or the name is taken.
void MakeDir(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteFileText(const std::string& path, const std::string& text);
// A whole file; fails the test when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
// The names in a directory, sorted, without "." and "..", as the system
// spells them.
std::vector<std::string> ListDir(const std::string& dir = ".");
