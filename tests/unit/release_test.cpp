// Recognition of a record file's release: generated files of every release
// (records as the game writes them: strings within their lengths holding
// text, booleans 0 or 1, other fields random), record counts from 0 to
// thousands, the counts at which two record sizes divide one file size, with
// and without bytes over; random bytes and zeros. A genuine file of the
// program's own release is never taken for another; a well-formed file of
// another release always is, bytes over or not (with only a few records and
// bytes over the run may have to ask, but never converts it); everything
// else unclear counts as the own release.
// Each file is written to disk and examined by ExamineRecordFile, the
// function the programs use. And the reading: few records, spread over the
// whole file.

#include "release.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dos_file.h"
#include "object07.h"
#include "player07.h"
#include "player08.h"
#include "playerb3.h"
#include "programs.h"
#include "record_bytes.h"
#include "record_check.h"
#include "scratch.h"

namespace {

using Bytes = std::vector<uint8_t>;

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

// The record files the programs examine: for each program, each kind of
// file it converts, under the name it converts it by, with its own release.
struct ExaminedFile {
  std::string name;
  RecordKind kind;
  Release own;
};

std::vector<ExaminedFile> ExaminedFiles() {
  std::vector<ExaminedFile> files;
  for (const Program* program : kPrograms) {
    for (const RecordFileOf& file : program->record_files) {
      bool kind_seen = false;
      for (const ExaminedFile& seen : files) {
        kind_seen = kind_seen || (seen.kind == file.kind && seen.own == program->converts_from);
      }
      if (!kind_seen) files.push_back({file.name, file.kind, program->converts_from});
    }
  }
  return files;
}

// Writes the file under its name in the current directory and examines it
// as the programs do.
RecordFileFinding WrittenAndExamined(const ExaminedFile& examined, const Bytes& bytes) {
  WriteFileBytes(examined.name, bytes);
  return ExamineRecordFile(examined.name, examined.kind, examined.own);
}

// The decision a file of `written` deserves: another release whenever it
// holds whole records of it, with or without bytes over (a record cut off
// while the game appended it); the program's own when it holds none.
Release Deserved(Release own, Release written, int64_t count) {
  if (written == own || count == 0) return own;
  return written;
}

class ReleaseTest : public ::testing::Test {
 protected:
  ScratchDir scratch_{ScratchDir::kCurrent};
};

// Every file is written to disk and examined there, as the programs examine
// their record files: the release and the counts in its layout.
TEST_F(ReleaseTest, GeneratedFilesOfEveryReleaseAreRecognised) {
  const std::vector<ExaminedFile> examined_files = ExaminedFiles();
  ASSERT_EQ(examined_files.size(), 3u);  // 0.07 players and objects, beta-3 players
  uint32_t seed = 1;
  for (const ExaminedFile& examined : examined_files) {
    for (const RecordLayout& layout : LayoutsOf(examined.kind)) {
      for (int64_t count : CountsFor(layout)) {
        for (size_t over : {size_t{0}, size_t{1}, size_t{37}}) {
          for (Filling filling : {Filling::kRandom, Filling::kZeroPadded}) {
            const Bytes file = GameRecordFile(layout, count, over, filling, ++seed);
            const RecordFileFinding finding = WrittenAndExamined(examined, file);
            const Release deserved = Deserved(examined.own, layout.release, count);
            const int64_t record_size = LayoutOf(examined.kind, deserved).record_size;
            const std::string what =
                Describe(examined.kind, examined.own, layout.release, count, over, filling);
            if (deserved != examined.own && over != 0 && count < 4 &&
                finding.evidence == Evidence::kUndecided) {
              // Too few records to rule the own layout out: the run asks,
              // and never converts them.
              EXPECT_NE(std::find(finding.readings.begin(), finding.readings.end(), deserved),
                        finding.readings.end())
                  << what;
              continue;
            }
            EXPECT_EQ(finding.release, deserved) << what;
            EXPECT_EQ(finding.size, static_cast<int64_t>(file.size())) << what;
            EXPECT_EQ(finding.records, static_cast<int64_t>(file.size()) / record_size) << what;
            EXPECT_EQ(finding.remainder, static_cast<int64_t>(file.size()) % record_size) << what;
          }
        }
      }
    }
  }
}

// Bytes that show nothing: random, all zero, or zero records with a little
// text here and there. Sizes include whole numbers of every layout's records.
TEST_F(ReleaseTest, FilesThatShowNothingClearCountAsTheOwnRelease) {
  std::mt19937 random(7);
  const std::vector<size_t> sizes = {0,    1,    100,  890,  892,         1216,        1275,
                                     1276, 2552, 3828, 8920, 8920 * 1276, 1216 * 1275, 1216 * 319};
  for (const ExaminedFile& examined : ExaminedFiles()) {
    for (size_t size : sizes) {
      const Bytes noise = RandomBytes(size, random);
      EXPECT_EQ(WrittenAndExamined(examined, noise).release, examined.own)
          << "random bytes, " << size;
      const Bytes zeros(size, 0);
      EXPECT_EQ(WrittenAndExamined(examined, zeros).release, examined.own) << "zeros, " << size;
    }
  }
}

// The rule itself, on counted evidence: the proportion of wrong ones among
// the telling fields (checked fields whose byte is not zero), a layout that
// does not fit, and the cases the bytes cannot decide.
TEST_F(ReleaseTest, TheDecisionWeighsProportionsAndRefusesToGuess) {
  using R = Release;
  struct Case {
    const char* what;
    Release own;
    // release, records, remainder, looked at, not all zero, telling fields, wrong ones
    std::vector<LayoutEvidence> evidence;
    Release release;
    Evidence strength;
    std::vector<Release> readings;
  };
  const Case cases[] = {
      {"another release fits alone and is well formed",
       R::k07,
       {{R::k07, 0, 1276, 0, 0, 0, 0}, {R::kBeta3, 1, 1, 1, 1, 9, 0}, {R::k08, 1, 0, 1, 1, 9, 0}},
       R::k08,
       Evidence::kStrong,
       {}},
      {"one odd boolean among the telling fields does not turn the file",
       R::kBeta3,
       {{R::k07, 12, 720, 12, 12, 90, 60},
        {R::kBeta3, 12, 12, 12, 12, 150, 100},
        {R::k08, 12, 0, 12, 12, 160, 1}},
       R::k08,
       Evidence::kStrong,
       {}},
      {"empty slots: the real records decide, the zero ones show nothing",
       R::k07,
       {{R::k07, 319, 0, 319, 319, 140, 85}, {R::k08, 304, 0, 304, 304, 492, 0}},
       R::k08,
       Evidence::kStrong,
       {}},
      {"the own release, the other layout mostly malformed",
       R::k07,
       {{R::k07, 319, 0, 319, 12, 187, 0}, {R::k08, 304, 0, 304, 12, 124, 98}},
       R::k07,
       Evidence::kStrong,
       {}},
      {"the own release, the other layout (20% wrong) not ruled out",
       R::k07,
       {{R::k07, 319, 0, 319, 10, 100, 0}, {R::k08, 304, 0, 304, 10, 100, 20}},
       R::k07,
       Evidence::kWeak,
       {}},
      {"two other layouts both well formed: one wrong field in ten is still well formed",
       R::k07,
       {{R::k07, 1275, 0, 1275, 16, 200, 150},
        {R::kBeta3, 1216, 0, 1216, 16, 200, 0},
        {R::k08, 1215, 0, 16, 16, 200, 2}},
       R::k07,
       Evidence::kUndecided,
       {R::kBeta3, R::k08}},
      {"the own layout and another fit the same records",
       R::k07,
       {{R::k07, 319, 0, 319, 1, 3, 0}, {R::k08, 304, 0, 304, 1, 2, 0}},
       R::k07,
       Evidence::kUndecided,
       {R::k07, R::k08}},
      {"another layout well formed, the own one neither well formed (15% wrong) nor ruled out",
       R::k07,
       {{R::k07, 319, 0, 319, 16, 100, 15}, {R::k08, 304, 0, 304, 16, 100, 0}},
       R::k07,
       Evidence::kUndecided,
       {R::k07, R::k08}},
      {"one record with a wrong field is no proof, whatever the proportion",
       R::kBeta3,
       {{R::k07, 1, 60, 1, 1, 10, 5}, {R::kBeta3, 1, 1, 1, 1, 14, 7}, {R::k08, 1, 0, 1, 1, 14, 1}},
       R::kBeta3,
       Evidence::kNone,
       {}},
      {"only all-zero records",
       R::k07,
       {{R::k07, 319, 0, 319, 0, 0, 0}, {R::k08, 304, 0, 304, 0, 0, 0}},
       R::k07,
       Evidence::kNone,
       {}},
      {"torn 0.08 file: the whole records decide, the bytes over are no evidence",
       R::k07,
       {{R::k07, 12, 924, 12, 12, 180, 120},
        {R::kBeta3, 12, 216, 12, 12, 200, 150},
        {R::k08, 12, 204, 12, 12, 200, 0}},
       R::k08,
       Evidence::kStrong,
       {}},
      {"torn file: two layouts well formed before their bytes over",
       R::k07,
       {{R::k07, 3, 100, 3, 3, 40, 0}, {R::k08, 3, 40, 3, 3, 40, 0}},
       R::k07,
       Evidence::kUndecided,
       {R::k07, R::k08}},
      {"torn own file: the own release, another layout not ruled out",
       R::k07,
       {{R::k07, 12, 700, 12, 12, 150, 0}, {R::k08, 11, 1140, 11, 11, 150, 30}},
       R::k07,
       Evidence::kWeak,
       {}},
      {"a whole fit well formed beats a layout well formed before bytes over",
       R::k07,
       {{R::k07, 12, 10, 12, 12, 150, 0}, {R::k08, 12, 0, 12, 12, 150, 0}},
       R::k08,
       Evidence::kStrong,
       {}},
      {"all-zero records fitting another layout only: undecided",
       R::k07,
       {{R::k07, 3, 180, 3, 0, 0, 0}, {R::kBeta3, 3, 3, 3, 0, 0, 0}, {R::k08, 3, 0, 3, 0, 0, 0}},
       R::k07,
       Evidence::kUndecided,
       {R::k07, R::k08}},
      {"random bytes: malformed under every layout",
       R::kBeta3,
       {{R::k07, 5, 100, 5, 5, 60, 55},
        {R::kBeta3, 5, 0, 5, 5, 70, 60},
        {R::k08, 4, 1176, 4, 4, 60, 50}},
       R::kBeta3,
       Evidence::kNone,
       {}},
  };
  for (const Case& c : cases) {
    const ReleaseVerdict verdict = DecideRelease(c.own, c.evidence);
    EXPECT_EQ(verdict.release, c.release) << c.what;
    EXPECT_EQ(verdict.evidence, c.strength) << c.what;
    EXPECT_EQ(verdict.readings, c.readings) << c.what;
  }
}

// Files whose size is not a whole number of records: whole records decide,
// and the bytes over are named in the release found. A 0.08 file the game
// was cut off appending to is never the own release; an own file with bytes
// over still is (the conversion drops them); a size alone, with nothing in
// the records, never makes a file of another size the own release.
TEST_F(ReleaseTest, BytesOverAreNamedAndNeverOverruleTheWholeRecords) {
  const RecordLayout& p07 = LayoutOf(RecordKind::kPlayers, Release::k07);
  const RecordLayout& pb3 = LayoutOf(RecordKind::kPlayers, Release::kBeta3);
  const RecordLayout& p08 = LayoutOf(RecordKind::kPlayers, Release::k08);
  const RecordLayout& o08 = LayoutOf(RecordKind::kObjects, Release::k08);
  const ExaminedFile users07{"USERS.DAT", RecordKind::kPlayers, Release::k07};
  const ExaminedFile usersb3{"USERS.DAT", RecordKind::kPlayers, Release::kBeta3};
  const ExaminedFile objects07{"OBJECTS.DAT", RecordKind::kObjects, Release::k07};
  struct Case {
    const char* what;
    ExaminedFile examined;
    Bytes file;
    Release release;
    Evidence evidence;
    int64_t records;
    int64_t remainder;
    std::vector<Release> readings;
  };
  const Case cases[] = {
      {"torn 0.08 players read by convert07",
       users07,
       GameRecordFile(p08, 12, 204, Filling::kRandom, 31),
       Release::k08,
       Evidence::kStrong,
       12,
       204,
       {}},
      {"torn 0.08 players, zero padded, read by convert07",
       users07,
       GameRecordFile(p08, 12, 204, Filling::kZeroPadded, 32),
       Release::k08,
       Evidence::kStrong,
       12,
       204,
       {}},
      {"torn 0.08 players read by convertb3",
       usersb3,
       GameRecordFile(p08, 12, 204, Filling::kRandom, 33),
       Release::k08,
       Evidence::kStrong,
       12,
       204,
       {}},
      {"torn 0.08 players of many records read by convertb3",
       usersb3,
       GameRecordFile(p08, 400, 1275, Filling::kZeroPadded, 34),
       Release::k08,
       Evidence::kStrong,
       400,
       1275,
       {}},
      {"torn 0.08 objects read by convert07",
       objects07,
       GameRecordFile(o08, 40, 500, Filling::kRandom, 35),
       Release::k08,
       Evidence::kStrong,
       40,
       500,
       {}},
      {"torn 0.07 players: the own release, bytes over",
       users07,
       GameRecordFile(p07, 12, 700, Filling::kRandom, 36),
       Release::k07,
       Evidence::kStrong,
       12,
       700,
       {}},
      {"torn beta 3 players: the own release, bytes over",
       usersb3,
       GameRecordFile(pb3, 12, 204, Filling::kZeroPadded, 37),
       Release::kBeta3,
       Evidence::kStrong,
       12,
       204,
       {}},
      {"empty players: no evidence, the own release",
       users07,
       Bytes{},
       Release::k07,
       Evidence::kNone,
       0,
       0,
       {}},
      {"empty players read by convertb3",
       usersb3,
       Bytes{},
       Release::kBeta3,
       Evidence::kNone,
       0,
       0,
       {}},
      {"zeros: a whole number of 0.08 players only",
       users07,
       Bytes(3 * 1276, 0),
       Release::k07,
       Evidence::kUndecided,
       3,
       180,
       {Release::k07, Release::k08}},
      {"zeros: a whole number of 0.08 objects only",
       objects07,
       Bytes(3 * 892, 0),
       Release::k07,
       Evidence::kUndecided,
       3,
       6,
       {Release::k07, Release::k08}},
      {"zeros: a whole number of own records",
       users07,
       Bytes(4 * 1216, 0),
       Release::k07,
       Evidence::kNone,
       4,
       0,
       {}},
      {"zeros: no layout fits", users07, Bytes(1300, 0), Release::k07, Evidence::kNone, 1, 84, {}},
  };
  for (const Case& c : cases) {
    const RecordFileFinding finding = WrittenAndExamined(c.examined, c.file);
    EXPECT_EQ(finding.release, c.release) << c.what;
    EXPECT_EQ(finding.evidence, c.evidence) << c.what;
    EXPECT_EQ(finding.records, c.records) << c.what;
    EXPECT_EQ(finding.remainder, c.remainder) << c.what;
    EXPECT_EQ(finding.readings, c.readings) << c.what;
  }
}

TEST_F(ReleaseTest, SamplesAreFewAndSpreadOverTheWholeFile) {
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
  ScratchDir scratch_{ScratchDir::kCurrent};
};

// The entry's spelling, the counts in the recognised layout, a missing file,
// and no change to the files.
TEST_F(RecordCheckTest, ExaminesTheFileOnDiskWithoutChangingIt) {
  const RecordLayout& b3 = LayoutOf(RecordKind::kPlayers, Release::kBeta3);
  const RecordLayout& v08 = LayoutOf(RecordKind::kPlayers, Release::k08);
  WriteFileBytes("Users.dat", GameRecordFile(v08, 1275, 0, Filling::kRandom, 3));
  WriteFileBytes("NPCS.DAT", GameRecordFile(b3, 40, 11, Filling::kZeroPadded, 4));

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
  EXPECT_EQ(ReadFileBytes("NPCS.DAT"), GameRecordFile(b3, 40, 11, Filling::kZeroPadded, 4));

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
  WriteFileBytes("objects.dat", GameRecordFile(v08, 5, 0, Filling::kRandom, 5));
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
