/*
 * Reads and changes Windows file attributes with the ANSI calls; the setters read the entry's
 * current attributes and change a single bit, and a failed call fails the test, showing the name.
 */
#include "windows_scratch.h"

#include <gtest/gtest.h>
#include <windows.h>

void SetReadOnly(const std::string& name, bool read_only) {
  DWORD attributes = GetFileAttributesA(name.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << name;
  // Only the read-only bit changes; every other attribute is written back as it was read.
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
