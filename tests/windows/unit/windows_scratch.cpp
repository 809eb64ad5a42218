#include "windows_scratch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string CurrentDir() {
  return std::filesystem::current_path().string();
}

}  // namespace

ScratchDir::ScratchDir() {
  static unsigned counter = 0;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    std::filesystem::path candidate =
        base /
        ("vantrel-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter));
    if (std::filesystem::create_directory(candidate)) {
      path = candidate.string();
      break;
    }
  }
  previous = CurrentDir();
  std::filesystem::current_path(path);
}

ScratchDir::~ScratchDir() {
  std::filesystem::current_path(previous);
  // Read-only entries cannot be removed until the attribute is off.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void WriteFileBytes(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out) << name;
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool EntryExists(const std::string& name) {
  return AttributesOf(name) != INVALID_FILE_ATTRIBUTES;
}

void MakeDir(const std::string& name) {
  ASSERT_TRUE(CreateDirectoryA(name.c_str(), nullptr)) << name;
}

void SetReadOnly(const std::string& name, bool read_only) {
  DWORD attributes = GetFileAttributesA(name.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << name;
  attributes = read_only ? (attributes | FILE_ATTRIBUTE_READONLY)
                         : (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesA(name.c_str(), attributes)) << name;
}

void SetHidden(const std::string& name) {
  DWORD attributes = GetFileAttributesA(name.c_str());
  ASSERT_TRUE(SetFileAttributesA(name.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN)) << name;
}

uint32_t AttributesOf(const std::string& name) {
  return GetFileAttributesA(name.c_str());
}
