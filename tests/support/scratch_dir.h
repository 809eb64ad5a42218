// The scratch directory of the tests, on Linux and on Windows alike.
#pragma once

#include <string>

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
