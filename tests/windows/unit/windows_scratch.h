// Scratch directories and file fixtures for the tests that run on Windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Makes a fresh empty directory under the system's temporary directory and
// makes it the current directory for the test's scope; removes it with
// everything in it at the end.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string path;
  std::string previous;
};

void WriteFileBytes(const std::string& name, const Bytes& bytes);
Bytes ReadFileBytes(const std::string& name);
// The entries of the current directory (or of dir), sorted, without "." and
// "..", as the system spells them.
std::vector<std::string> ListDir(const std::string& dir = ".");
bool EntryExists(const std::string& name);
void MakeDir(const std::string& name);
// Sets or clears the read-only attribute.
void SetReadOnly(const std::string& name, bool read_only);
void SetHidden(const std::string& name);
// The entry's attributes (FILE_ATTRIBUTE_*), or 0xffffffff when it is missing.
uint32_t AttributesOf(const std::string& name);
