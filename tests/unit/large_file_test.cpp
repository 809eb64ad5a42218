// Record files past 2 GiB and past 4 GiB: the file layer opens them, takes
// their size and reads at any position, on 32-bit CPUs as on 64-bit ones. A
// 32-bit file position would refuse the open (EOVERFLOW), or cut the size
// and the positions to their low 32 bits and read the wrong bytes.
//
// The file is sparse: only the marked blocks take room on the disk.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "dos_file.h"
#include "scratch_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int64_t kGiB = int64_t{1} << 30;

struct Mark {
  const char* where;
  int64_t position;
  Bytes bytes;
};

// Marks at positions that a 32-bit position gets wrong: across the 2 GiB
// line (the sign bit of a 32-bit offset), just past 4 GiB (which a cut to 32
// bits turns into a position near the start, itself marked differently) and
// at the file's end.
const std::vector<Mark>& Marks() {
  static const std::vector<Mark> marks = {
      {"near the start", 100, {'l', 'o', 'w', '!'}},
      {"across 2 GiB", 2 * kGiB - 2, {0xA1, 0xA2, 0xA3, 0xA4}},
      {"past 4 GiB", 4 * kGiB + 100, {'h', 'i', 'g', 'h'}},
      {"at the end", 4 * kGiB + 4096 - 4, {0xE1, 0xE2, 0xE3, 0xE4}},
  };
  return marks;
}
constexpr int64_t kFileSize = 4 * kGiB + 4096;

void WriteSparseFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out) << path;
  for (const Mark& mark : Marks()) {
    out.seekp(mark.position);
    out.write(reinterpret_cast<const char*>(mark.bytes.data()),
              static_cast<std::streamsize>(mark.bytes.size()));
    ASSERT_TRUE(out) << "writing the mark " << mark.where;
  }
  out.close();
  ASSERT_TRUE(out) << path;
}

TEST(LargeFileTest, OpensSizesAndReadsPast2And4GiB) {
  static_assert(sizeof(int64_t) == 8);
  ScratchDir scratch(ScratchDir::kCurrent);
  WriteSparseFile("USERS.DAT");

  // The read-only open of --check and the read-write open of a conversion.
  using Open = DosResult (*)(DosFile&, std::string_view);
  const std::vector<std::pair<const char*, Open>> opens = {
      {"DosOpenReadOnly",
       [](DosFile& file, std::string_view name) { return DosOpenReadOnly(file, name); }},
      {"DosOpenExisting", DosOpenExisting},
  };
  for (const auto& [name, open] : opens) {
    SCOPED_TRACE(name);
    DosFile file;
    ASSERT_EQ(open(file, "users.dat"), kDosOk);
    int64_t size = 0;
    EXPECT_EQ(DosFileSize(file, size), kDosOk);
    EXPECT_EQ(size, kFileSize);
    for (const Mark& mark : Marks()) {
      Bytes got(mark.bytes.size());
      EXPECT_EQ(DosReadAt(file, mark.position, got.data(), got.size()), kDosOk) << mark.where;
      EXPECT_EQ(got, mark.bytes) << mark.where;
    }
    // Between the marks the file reads as zeros; past its end, a short read.
    Bytes hole(8, 0xFF);
    EXPECT_EQ(DosReadAt(file, 3 * kGiB, hole.data(), hole.size()), kDosOk);
    EXPECT_EQ(hole, Bytes(8, 0));
    Bytes beyond(8);
    EXPECT_EQ(DosReadAt(file, kFileSize - 4, beyond.data(), beyond.size()), kIoShortRead);
    EXPECT_EQ(DosClose(file), kDosOk);
  }
}

}  // namespace
