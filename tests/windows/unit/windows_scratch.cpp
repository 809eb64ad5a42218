#include "windows_scratch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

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
