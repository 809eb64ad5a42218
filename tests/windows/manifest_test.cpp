// The manifest built into each Windows program, read back from the .exe
// file as Windows reads it: the resource of type RT_MANIFEST (24) and name 1
// in the PE file's resource tree. Checked for every Windows build made here
// (WINDOWS_PROGRAMS, paths separated by "|"; 32-bit and 64-bit PE files alike).

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "scratch.h"

namespace {

// Little-endian fields; 0 past the end, which no valid offset reaches.
uint32_t Field(const std::string& bytes, size_t offset, size_t size) {
  if (offset + size > bytes.size()) return 0;
  uint32_t value = 0;
  for (size_t i = size; i > 0; --i)
    value = value << 8 | static_cast<uint8_t>(bytes[offset + i - 1]);
  return value;
}
uint32_t U16(const std::string& bytes, size_t offset) {
  return Field(bytes, offset, 2);
}
uint32_t U32(const std::string& bytes, size_t offset) {
  return Field(bytes, offset, 4);
}

struct Section {
  uint32_t address, size, file_offset;
};

struct PeFile {
  std::string bytes;
  std::vector<Section> sections;
  uint32_t resource_address = 0;  // the resource tree's RVA, 0 when there is none

  // The file offset of a relative virtual address, when a section holds it.
  std::optional<size_t> OffsetOf(uint32_t address) const {
    for (const Section& section : sections) {
      if (address >= section.address && address - section.address < section.size) {
        return section.file_offset + (address - section.address);
      }
    }
    return std::nullopt;
  }
};

// The headers of a PE file: its sections and where its resources are.
std::optional<PeFile> ReadPe(const std::string& path) {
  PeFile pe;
  pe.bytes = ReadFileText(path);
  const std::string& b = pe.bytes;
  if (b.size() < 0x40 || b.compare(0, 2, "MZ") != 0) return std::nullopt;
  const size_t header = U32(b, 0x3c);
  if (b.compare(header, 4, std::string("PE\0\0", 4)) != 0) return std::nullopt;
  const size_t coff = header + 4;
  const uint32_t section_count = U16(b, coff + 2);
  const uint32_t optional_size = U16(b, coff + 16);
  const size_t optional = coff + 20;
  const uint32_t magic = U16(b, optional);
  if (magic != 0x10b && magic != 0x20b) return std::nullopt;  // PE32, PE32+
  const size_t directories = optional + (magic == 0x10b ? 96 : 112);
  const uint32_t directory_count = U32(b, directories - 4);
  if (directory_count > 2) pe.resource_address = U32(b, directories + 2 * 8);
  const size_t table = optional + optional_size;
  for (uint32_t i = 0; i < section_count; ++i) {
    const size_t entry = table + i * 40;
    const uint32_t virtual_size = U32(b, entry + 8);
    const uint32_t raw_size = U32(b, entry + 16);
    pe.sections.push_back(
        Section{U32(b, entry + 12), std::max(virtual_size, raw_size), U32(b, entry + 20)});
  }
  return pe;
}

// In the resource directory at `directory` (an offset into the tree), the
// entry with this numeric id: its offset field (subdirectory flag included),
// or nothing. With id -1: the first entry, whatever its id (the language).
std::optional<uint32_t> EntryOf(const PeFile& pe, size_t tree, uint32_t directory, int64_t id) {
  const size_t at = tree + directory;
  const uint32_t named = U16(pe.bytes, at + 12);
  const uint32_t numbered = U16(pe.bytes, at + 14);
  for (uint32_t i = 0; i < named + numbered; ++i) {
    const size_t entry = at + 16 + i * 8;
    const uint32_t name = U32(pe.bytes, entry);
    if (id < 0 || (i >= named && name == static_cast<uint32_t>(id))) {
      return U32(pe.bytes, entry + 4);
    }
  }
  return std::nullopt;
}

constexpr uint32_t kSubdirectory = 0x80000000u;

// The bytes of resource type/name (first language), or nothing.
std::optional<std::string> ResourceOf(const PeFile& pe, uint32_t type, uint32_t name) {
  if (pe.resource_address == 0) return std::nullopt;
  const std::optional<size_t> tree = pe.OffsetOf(pe.resource_address);
  if (!tree) return std::nullopt;
  uint32_t directory = 0;
  for (int64_t id : {int64_t{type}, int64_t{name}, int64_t{-1}}) {
    const std::optional<uint32_t> entry = EntryOf(pe, *tree, directory, id);
    if (!entry) return std::nullopt;
    if (id >= 0 && (*entry & kSubdirectory) == 0) return std::nullopt;
    directory = *entry & ~kSubdirectory;
  }
  if (directory & kSubdirectory) return std::nullopt;
  const uint32_t data_address = U32(pe.bytes, *tree + directory);
  const uint32_t size = U32(pe.bytes, *tree + directory + 4);
  const std::optional<size_t> data = pe.OffsetOf(data_address);
  if (!data || *data + size > pe.bytes.size()) return std::nullopt;
  return pe.bytes.substr(*data, size);
}

std::vector<std::string> WindowsPrograms() {
  std::vector<std::string> programs;
  std::istringstream list(WINDOWS_PROGRAMS);
  for (std::string path; std::getline(list, path, '|');) {
    if (!path.empty()) programs.push_back(path);
  }
  return programs;
}

TEST(WindowsManifestTest, EveryProgramRunsAsInvokerLongPathAwareOnWindows7To11) {
  const std::vector<std::string> programs = WindowsPrograms();
  ASSERT_FALSE(programs.empty());
  for (const std::string& path : programs) {
    SCOPED_TRACE(path);
    const std::optional<PeFile> pe = ReadPe(path);
    ASSERT_TRUE(pe.has_value()) << "not a PE file";
    const std::optional<std::string> manifest = ResourceOf(*pe, 24, 1);
    ASSERT_TRUE(manifest.has_value()) << "no RT_MANIFEST resource 1";
    for (const char* piece : {
             "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
             ">true</longPathAware>",
             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
         }) {
      EXPECT_NE(manifest->find(piece), std::string::npos) << piece << "\n" << *manifest;
    }
    EXPECT_EQ(manifest->find("requireAdministrator"), std::string::npos);
    EXPECT_EQ(manifest->rfind("<?xml", 0), 0u) << "the manifest's bytes begin with its XML";
  }
}

}  // namespace
