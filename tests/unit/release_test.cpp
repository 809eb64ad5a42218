// Recognition of a record file's release: generated files of every release
// (records as the game writes them: strings within their lengths holding
// text, booleans 0 or 1, other fields random), record counts from 0 to
// thousands, the counts at which two record sizes divide one file size, with
// and without bytes over; random bytes and zeros. A genuine file of the
// program's own release is never taken for another; a well-formed file of
// another release always is; everything unclear counts as the own release.
// And the reading: few records, spread over the whole file.

#include "release.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dos_file.h"
#include "object07.h"
#include "player07.h"
#include "player08.h"
#include "playerb3.h"
#include "record_check.h"
#include "scratch.h"

namespace {

using Bytes = std::vector<uint8_t>;

// How the bytes around the game's values are filled: after a string's last
// character and in the numbers.
enum class Filling {
  kRandom,      // whatever the game's buffers held
  kZeroPadded,  // zeros after the characters, small numbers (as make_game)
};

void FillRecord(const RecordLayout& layout, Filling filling, std::mt19937& random,
                uint8_t* record) {
  for (const Field& field : layout.fields) {
    uint8_t* bytes = record + field.offset;
    for (uint16_t i = 0; i < field.size; ++i) {
      const bool small = filling == Filling::kZeroPadded && (i > 0 || random() % 4 != 0);
      bytes[i] =
          small ? static_cast<uint8_t>(i == 0 ? random() % 10 : 0) : static_cast<uint8_t>(random());
    }
    if (field.kind == FieldKind::kBoolean) bytes[0] = static_cast<uint8_t>(random() % 2);
    if (field.kind == FieldKind::kString) {
      const uint8_t length = static_cast<uint8_t>(random() % field.size);
      bytes[0] = length;
      for (uint8_t i = 1; i <= length; ++i) {
        bytes[i] = static_cast<uint8_t>(i % 6 == 0 ? ' ' : 'a' + random() % 26);
      }
    }
  }
}

Bytes GameFile(const RecordLayout& layout, int64_t count, size_t bytes_over, Filling filling,
               uint32_t seed) {
  std::mt19937 random(seed);
  Bytes file(count * layout.record_size + bytes_over);
  for (int64_t i = 0; i < count; ++i) {
    FillRecord(layout, filling, random, file.data() + i * layout.record_size);
  }
  for (size_t i = 0; i < bytes_over; ++i) {
    file[count * layout.record_size + i] = static_cast<uint8_t>(random());
  }
  return file;
}

std::string Describe(RecordKind kind, Release own, Release written, int64_t count, size_t over,
                     Filling filling) {
  return std::string(kind == RecordKind::kObjects ? "objects" : "players") + ", own " +
         std::string(ReleaseName(own)) + ", written " + std::string(ReleaseName(written)) + ", " +
         std::to_string(count) + " records + " + std::to_string(over) + " bytes, " +
         (filling == Filling::kRandom ? "random filling" : "zero padded");
}

// Record counts: few, around the sample count, thousands, and every count at
// which one file size is a whole number of records of two layouts (1216 and
// 1275 at 1275 x 1216 bytes, 1216 and 1276 at 319 x 1216, 1275 and 1276 at
// 1276 x 1275, 890 and 892 at 446 x 890), with their multiples.
std::vector<int64_t> CountsFor(const RecordLayout& layout) {
  std::vector<int64_t> counts = {0, 1, 2, 3, 15, 16, 17, 33, 250, 2500};
  switch (layout.record_size) {
    case kPlayerRec07Size:
      counts.insert(counts.end(), {1275, 319, 638, 2 * 1275});
      break;
    case kPlayerRecB3Size:
      counts.insert(counts.end(), {1216, 1276});
      break;
    case kPlayerRec08Size:
      counts.insert(counts.end(), {304, 608, 1275});
      break;
    case kObjectRec07Size:
      counts.insert(counts.end(), {446, 892, 4460});
      break;
    case kObjectRec08Size:
      counts.insert(counts.end(), {445, 890, 4450});
      break;
  }
  return counts;
}

struct Program {
  RecordKind kind;
  Release own;
};

// convert07 reads players and objects as 0.07, convertb3 players as beta 3.
constexpr Program kPrograms[] = {
    {RecordKind::kPlayers, Release::k07},
    {RecordKind::kObjects, Release::k07},
    {RecordKind::kPlayers, Release::kBeta3},
};

// The decision a file of `written` deserves: another release only when its
// records fill the file exactly; otherwise the program's own.
Release Deserved(Release own, Release written, int64_t count, size_t over) {
  if (written == own || count == 0 || over != 0) return own;
  return written;
}

TEST(ReleaseTest, GeneratedFilesOfEveryReleaseAreRecognised) {
  uint32_t seed = 1;
  for (const Program& program : kPrograms) {
    for (const RecordLayout& layout : LayoutsOf(program.kind)) {
      for (int64_t count : CountsFor(layout)) {
        for (size_t over : {size_t{0}, size_t{1}, size_t{37}}) {
          for (Filling filling : {Filling::kRandom, Filling::kZeroPadded}) {
            const Bytes file = GameFile(layout, count, over, filling, ++seed);
            EXPECT_EQ(RecogniseRelease(program.kind, program.own, file),
                      Deserved(program.own, layout.release, count, over))
                << Describe(program.kind, program.own, layout.release, count, over, filling);
          }
        }
      }
    }
  }
}

// Bytes that show nothing: random, all zero, or zero records with a little
// text here and there. Sizes include whole numbers of every layout's records.
TEST(ReleaseTest, FilesThatShowNothingClearCountAsTheOwnRelease) {
  std::mt19937 random(7);
  const std::vector<size_t> sizes = {0,    1,    100,  890,  892,         1216,        1275,
                                     1276, 2552, 3828, 8920, 8920 * 1276, 1216 * 1275, 1216 * 319};
  for (const Program& program : kPrograms) {
    for (size_t size : sizes) {
      Bytes noise(size);
      for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
      EXPECT_EQ(RecogniseRelease(program.kind, program.own, noise), program.own)
          << "random bytes, " << size;
      const Bytes zeros(size, 0);
      EXPECT_EQ(RecogniseRelease(program.kind, program.own, zeros), program.own)
          << "zeros, " << size;
    }
  }
}

// The rule itself: one other release with a strong case wins only over an own
// layout that leaves a remainder or is malformed in at least half of its
// samples; two strong cases cancel out.
TEST(ReleaseTest, AnotherReleaseNeedsTheOnlyStrongCaseAndAWeakOwnLayout) {
  const LayoutEvidence evidence[] = {
      {Release::k07, 0, 1276, 0, 0, 0},
      {Release::kBeta3, 1, 1, 1, 1, 0},
      {Release::k08, 1, 0, 1, 1, 0},
  };
  EXPECT_EQ(DecideRelease(Release::k07, evidence), Release::k08);
  const LayoutEvidence both_fit[] = {
      {Release::k07, 1275, 0, 16, 16, 16},
      {Release::kBeta3, 1216, 0, 16, 16, 0},
      {Release::k08, 1215, 0, 16, 16, 0},
  };
  EXPECT_EQ(DecideRelease(Release::k07, both_fit), Release::k07);
  // The own layout fits and half of its samples are well formed: not weak
  // enough.
  const LayoutEvidence own_half_good[] = {
      {Release::k07, 319, 0, 16, 16, 7},
      {Release::k08, 304, 0, 16, 16, 0},
  };
  EXPECT_EQ(DecideRelease(Release::k07, own_half_good), Release::k07);
}

TEST(ReleaseTest, SamplesAreFewAndSpreadOverTheWholeFile) {
  for (int64_t count : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{15}, int64_t{16}, int64_t{17},
                        int64_t{1000}, int64_t{1} << 40}) {
    const SamplePlan plan = PlanSamples(count);
    ASSERT_EQ(plan.count, static_cast<size_t>(std::min<int64_t>(count, kMaxSampledRecords)))
        << count;
    if (count == 0) continue;
    EXPECT_EQ(plan.index[0], 0) << count;
    EXPECT_EQ(plan.index[plan.count - 1], count - 1) << count;
    for (size_t i = 1; i < plan.count; ++i) {
      EXPECT_LT(plan.index[i - 1], plan.index[i]) << count;
      // Evenly spread: no gap more than one record wider than the ideal.
      EXPECT_LE(plan.index[i] - plan.index[i - 1],
                (count - 1) / static_cast<int64_t>(plan.count - 1) + 1)
          << count;
    }
  }
}

class RecordCheckTest : public ::testing::Test {
 protected:
  ScratchCurrentDir scratch_;
};

// On disk: the same decision as in memory, the entry's spelling, the counts
// in the recognised layout, and no change to the file.
TEST_F(RecordCheckTest, ExaminesTheFileOnDiskWithoutChangingIt) {
  const RecordLayout& b3 = LayoutOf(RecordKind::kPlayers, Release::kBeta3);
  const RecordLayout& v08 = LayoutOf(RecordKind::kPlayers, Release::k08);
  WriteFileBytes("Users.dat", GameFile(v08, 1275, 0, Filling::kRandom, 3));
  WriteFileBytes("NPCS.DAT", GameFile(b3, 40, 11, Filling::kZeroPadded, 4));

  RecordFileFinding users = ExamineRecordFile("users.dat", RecordKind::kPlayers, Release::kBeta3);
  EXPECT_EQ(users.spelling, "Users.dat");
  EXPECT_EQ(users.open_code, kDosOk);
  EXPECT_EQ(users.release, Release::k08);
  EXPECT_EQ(users.size, 1275 * 1276);
  EXPECT_EQ(users.records, 1275);
  EXPECT_EQ(users.remainder, 0);

  RecordFileFinding npcs = ExamineRecordFile("npcs.dat", RecordKind::kPlayers, Release::kBeta3);
  EXPECT_EQ(npcs.release, Release::kBeta3);
  EXPECT_EQ(npcs.records, 40);
  EXPECT_EQ(npcs.remainder, 11);
  EXPECT_EQ(ReadFileBytes("NPCS.DAT"), GameFile(b3, 40, 11, Filling::kZeroPadded, 4));

  RecordFileFinding objects = ExamineRecordFile("objects.dat", RecordKind::kObjects, Release::k07);
  EXPECT_TRUE(objects.spelling.empty());
  EXPECT_EQ(objects.open_code, kDosFileNotFound);
  EXPECT_EQ(objects.release, Release::k07);
  EXPECT_EQ(ListDir("."), (std::vector<std::string>{"NPCS.DAT", "Users.dat"}));
}

// A read-only file is examined as well; a directory of the name cannot be
// read and counts as the own release.
TEST_F(RecordCheckTest, ReadOnlyFilesAreReadAndDirectoriesCountAsTheOwnRelease) {
  const RecordLayout& v08 = LayoutOf(RecordKind::kObjects, Release::k08);
  WriteFileBytes("objects.dat", GameFile(v08, 5, 0, Filling::kRandom, 5));
  MakeReadOnly("objects.dat");
  EXPECT_EQ(ExamineRecordFile("OBJECTS.DAT", RecordKind::kObjects, Release::k07).release,
            Release::k08);
  ASSERT_EQ(RunShell("mkdir users.dat"), 0);
  RecordFileFinding users = ExamineRecordFile("users.dat", RecordKind::kPlayers, Release::k07);
  EXPECT_EQ(users.spelling, "users.dat");
  EXPECT_EQ(users.open_code, kDosAccessDenied);
  EXPECT_EQ(users.release, Release::k07);
}

}  // namespace
