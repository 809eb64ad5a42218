// The record-file rewrite and rename by name: converted contents, the
// spelling of the finished file, the codes stored for refused files, and the
// failures that must never cost the data file (full disk, a read that breaks
// off, a temporary file that cannot be made).

#include "record_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console.h"
#include "dir_files.h"
#include "dos_file.h"
#include "memory_console.h"
#include "record_bytes.h"
#include "release.h"
#include "scratch.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

// --- A test layout -------------------------------------------------------------

// The sizes the test mapping works with, set before each conversion.
size_t g_old_size = 0;
size_t g_new_size = 0;

// The generator the conversions here pass their mappings, which draw
// nothing from it.
ProgramRandom g_draws;

// Copies the front of the old record and marks the last byte of the new
// record for records whose first byte is even. The new record of an odd one
// must therefore end in 0, which it only does when every record starts
// zeroed.
void CopyAndMark(const uint8_t* old_record, uint8_t* new_record, ProgramRandom&) {
  std::memcpy(new_record, old_record, std::min(g_old_size, g_new_size - 1));
  if (old_record[0] % 2 == 0) new_record[g_new_size - 1] = 0xEE;
}

// The file CopyAndMark should give, worked out independently of the rewrite.
Bytes ExpectedConversion(const Bytes& old_file, size_t old_size, size_t new_size) {
  Bytes converted;
  for (size_t start = 0; start + old_size <= old_file.size(); start += old_size) {
    Bytes record(new_size, 0);
    for (size_t i = 0; i < std::min(old_size, new_size - 1); ++i) record[i] = old_file[start + i];
    if (old_file[start] % 2 == 0) record[new_size - 1] = 0xEE;
    converted.insert(converted.end(), record.begin(), record.end());
  }
  return converted;
}

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override { BindMemoryConsole(false, false); }
  void TearDown() override { g_console_errors = PendingFileError(); }
  ScratchDir scratch_{ScratchDir::kCurrent};
  const std::string& dir_ = scratch_.path;
};

void ConvertUsers(size_t old_size, size_t new_size) {
  g_old_size = old_size;
  g_new_size = new_size;
  ConvertRecordFile(g_console_errors, g_draws,
                    RecordFileUse{true, "Converting USERFILE to 0.08 format...", "users.dat",
                                  "users.tmp", "Users.dat", static_cast<uint16_t>(old_size),
                                  static_cast<uint16_t>(new_size), CopyAndMark});
}

bool IsReadOnlyFile(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

// --- Contents ----------------------------------------------------------------------

TEST_F(RecordFileTest, EveryWholeRecordIsConvertedAndARemainderDropped) {
  struct Case {
    const char* what;
    size_t old_size;
    size_t new_size;
    size_t records;
    size_t extra_bytes;  // a remainder shorter than a record
  };
  const Case cases[] = {
      {"empty file", 1216, 1276, 0, 0},
      {"one record", 1216, 1276, 1, 0},
      {"only a remainder", 1216, 1276, 0, 1215},
      {"a remainder after three records", 1216, 1276, 3, 700},
      {"records across several I/O buffers", 1216, 1276, 2000, 5},
      {"object records", 890, 892, 1500, 0},
      {"beta 3 records", 1275, 1276, 1000, 1},
      {"more than 32767 records", 4, 6, 40000, 3},
      {"more than 65535 records", 2, 3, 70000, 0},
      {"records that shrink", 10, 3, 500, 9},
      {"largest records", kMaxRecordSize, kMaxRecordSize, 900, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir case_dir{ScratchDir::kCurrent};
    const Bytes original = PatternBytes(c.records * c.old_size + c.extra_bytes, 11);
    WriteFileBytes("USERS.DAT", original);
    ConvertUsers(c.old_size, c.new_size);
    EXPECT_EQ(g_console_errors.code(), 0) << g_console_errors.place();
    ASSERT_EQ(ListDir("."), Names{"USERS.DAT"});
    const Bytes converted = ReadFileBytes("USERS.DAT");
    EXPECT_EQ(converted.size(), c.records * c.new_size);
    EXPECT_TRUE(converted == ExpectedConversion(original, c.old_size, c.new_size));
  }
}

TEST_F(RecordFileTest, TheMappingSeesEachOldRecordWholeAndInOrder) {
  // Records numbered in their first four bytes; the mapping checks the order
  // and that the rest of the old record is the file's bytes.
  static Bytes file;
  static uint32_t next;
  static bool all_seen_whole;
  file = PatternBytes(3000 * 890, 12);
  for (uint32_t i = 0; i < 3000; ++i) std::memcpy(&file[i * 890], &i, 4);
  next = 0;
  all_seen_whole = true;
  WriteFileBytes("objects.dat", file);
  ConvertRecordFile(
      g_console_errors, g_draws,
      RecordFileUse{false, "Converting OBJECT file...", "objects.dat", "objects.tmp", "Objects.dat",
                    890, 892, [](const uint8_t* old_record, uint8_t* new_record, ProgramRandom&) {
                      all_seen_whole =
                          all_seen_whole && std::memcmp(old_record, &file[next * 890], 890) == 0;
                      std::memcpy(new_record, &next, 4);
                      ++next;
                    }});
  EXPECT_EQ(g_console_errors.code(), 0);
  EXPECT_EQ(next, 3000u);
  EXPECT_TRUE(all_seen_whole);
  const Bytes converted = ReadFileBytes("objects.dat");
  ASSERT_EQ(converted.size(), 3000u * 892);
  for (uint32_t i = 0; i < 3000; ++i) {
    uint32_t number;
    std::memcpy(&number, &converted[i * 892], 4);
    ASSERT_EQ(number, i);
  }
}

// --- Names -------------------------------------------------------------------------

// The finished file keeps the data file's spelling; a temporary file of any
// spelling, or a link in its place, is not left behind and points nowhere.
TEST_F(RecordFileTest, TheFinishedFileKeepsTheDataFilesSpelling) {
  struct Case {
    const char* what;
    std::string data_spelling;
    std::function<void(const std::string& outside)> lay_out_temp;
  };
  const Case cases[] = {
      {"lower case", "users.dat", [](const std::string&) {}},
      {"upper case", "USERS.DAT", [](const std::string&) {}},
      {"mixed case", "uSeRs.DaT", [](const std::string&) {}},
      {"the final name's spelling", "Users.dat", [](const std::string&) {}},
      {"stale temporary file", "USERS.DAT",
       [](const std::string&) { WriteFileBytes("users.tmp", PatternBytes(99999, 13)); }},
      {"stale temporary file in upper case", "USERS.DAT",
       [](const std::string&) { WriteFileBytes("USERS.TMP", PatternBytes(1276 * 7, 14)); }},
      {"temporary name a link to a file outside", "USERS.DAT",
       [](const std::string& outside) {
         ASSERT_EQ(symlink((outside + "/victim").c_str(), "users.tmp"), 0);
       }},
      {"temporary name a dangling link", "USERS.DAT",
       [](const std::string& outside) {
         ASSERT_EQ(symlink((outside + "/made").c_str(), "Users.Tmp"), 0);
       }},
  };
  const Bytes victim = PatternBytes(5000, 15);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir outside_dir;
    const std::string& outside = outside_dir.path;
    WriteFileBytes(JoinPath(outside, "victim"), victim);
    ScratchDir case_dir{ScratchDir::kCurrent};
    const Bytes original = PatternBytes(1216 * 5 + 3, 16);
    WriteFileBytes(c.data_spelling, original);
    c.lay_out_temp(outside);
    ConvertUsers(1216, 1276);
    EXPECT_EQ(g_console_errors.code(), 0) << g_console_errors.place();
    EXPECT_EQ(ListDir("."), Names{c.data_spelling});
    EXPECT_TRUE(IsRegularFile(c.data_spelling));
    EXPECT_TRUE(ReadFileBytes(c.data_spelling) == ExpectedConversion(original, 1216, 1276));
    EXPECT_EQ(ListDir(outside), Names{"victim"});
    EXPECT_EQ(ReadFileBytes(JoinPath(outside, "victim")), victim);
  }
}

TEST_F(RecordFileTest, OfTwoSpellingsTheExactOneIsConvertedAndTheOtherLeftAlone) {
  const Bytes lower = PatternBytes(1216 * 2, 17);
  const Bytes upper = PatternBytes(1216 * 3, 18);
  WriteFileBytes("users.dat", lower);
  WriteFileBytes("USERS.DAT", upper);
  ConvertUsers(1216, 1276);
  EXPECT_EQ(g_console_errors.code(), 0);
  EXPECT_EQ(ListDir("."), (Names{"USERS.DAT", "users.dat"}));
  EXPECT_TRUE(ReadFileBytes("users.dat") == ExpectedConversion(lower, 1216, 1276));
  EXPECT_EQ(ReadFileBytes("USERS.DAT"), upper);
}

// A game directory often belongs to the account the game runs under while
// the operator converts as root: the new file must stay usable by the game.
TEST_F(RecordFileTest, TheFinishedFileKeepsTheDataFilesOwnerAndPermissions) {
  WriteFileBytes("USERS.DAT", PatternBytes(1216 * 3, 24));
  ASSERT_EQ(chmod("USERS.DAT", 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown("USERS.DAT", 1234, 5678), 0);
  }
  ConvertUsers(1216, 1276);
  EXPECT_EQ(g_console_errors.code(), 0);
  struct stat st;
  ASSERT_EQ(lstat("USERS.DAT", &st), 0);
  EXPECT_EQ(st.st_size, 1276 * 3);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
  }
}

// --- Refused files ---------------------------------------------------------------

// Each case: what stands in the directory, the code and the place stored, and
// what the directory holds afterwards. A data file that is there afterwards
// must hold its original bytes.
TEST_F(RecordFileTest, RefusedFilesStoreTheirCodeAndLoseNothing) {
  struct Case {
    const char* what;
    std::function<void()> lay_out;
    uint16_t code;
    const char* place;
    Names entries_after;
  };
  const Bytes original = PatternBytes(1216 * 4, 19);
  const auto data = [&original] { WriteFileBytes("USERS.DAT", original); };
  const Case cases[] = {
      {"missing data file", [] {}, kDosFileNotFound, "open of users.dat", {"Users.dat"}},
      {"read-only data file",
       [&data] {
         data();
         MakeReadOnly("USERS.DAT");
       },
       kDosAccessDenied,
       "open of USERS.DAT",
       {"USERS.DAT", "users.tmp"}},
      {"directory in place of the data file",
       [] { ASSERT_EQ(mkdir("USERS.DAT", 0755), 0); },
       kDosAccessDenied,
       "open of USERS.DAT",
       {"USERS.DAT", "users.tmp"}},
      {"directory in place of the temporary file",
       [&data] {
         data();
         ASSERT_EQ(mkdir("USERS.TMP", 0755), 0);
       },
       kDosAccessDenied,
       "create of USERS.TMP",
       {"USERS.DAT", "USERS.TMP"}},
      {"read-only stale temporary file",
       [&data] {
         data();
         WriteFileText("users.tmp", "stale");
         MakeReadOnly("users.tmp");
       },
       kDosAccessDenied,
       "create of users.tmp",
       {"USERS.DAT", "users.tmp"}},
      {"missing data file and a directory in place of the temporary file",
       [] { ASSERT_EQ(mkdir("users.tmp", 0755), 0); },
       kDosAccessDenied,
       "create of users.tmp",
       {"users.tmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir case_dir{ScratchDir::kCurrent};
    g_console_errors = PendingFileError();
    c.lay_out();
    const bool data_was_read_only = IsReadOnlyFile("USERS.DAT");
    ConvertUsers(1216, 1276);
    EXPECT_EQ(g_console_errors.code(), c.code);
    EXPECT_EQ(g_console_errors.place(), c.place);
    EXPECT_EQ(ListDir("."), c.entries_after);
    if (IsRegularFile("USERS.DAT")) {
      EXPECT_EQ(ReadFileBytes("USERS.DAT"), original);
      EXPECT_EQ(IsReadOnlyFile("USERS.DAT"), data_was_read_only);
    }
    // A temporary file this run made and left behind is empty; one that was
    // there before is as it was.
    if (IsRegularFile("users.tmp") && !IsReadOnlyFile("users.tmp")) {
      EXPECT_TRUE(ReadFileBytes("users.tmp").empty());
    }
    if (IsReadOnlyFile("users.tmp")) {
      EXPECT_EQ(ReadFileBytes("users.tmp").size(), 5u);
    }
    if (IsRegularFile("Users.dat")) {
      EXPECT_TRUE(ReadFileBytes("Users.dat").empty());
    }
  }
}

// A failure leaves the pending code; the later files are still converted
// (what the screen shows then is the end-to-end tests' part).
TEST_F(RecordFileTest, TheNextFileIsConvertedAfterAFailure) {
  const Bytes npcs = PatternBytes(1216 * 3, 20);
  WriteFileBytes("NPCS.DAT", npcs);
  ConvertUsers(1216, 1276);
  ConvertRecordFile(g_console_errors, g_draws,
                    RecordFileUse{false, "Converting NPC FILE...", "npcs.dat", "npcs.tmp",
                                  "Npcs.dat", 1216, 1276, CopyAndMark});
  EXPECT_EQ(g_console_errors.code(), kDosFileNotFound);
  EXPECT_EQ(g_console_errors.place(), "open of users.dat");
  EXPECT_EQ(ListDir("."), (Names{"NPCS.DAT", "Users.dat"}));
  EXPECT_TRUE(ReadFileBytes("NPCS.DAT") == ExpectedConversion(npcs, 1216, 1276));
}

// --- Failures part-way ---------------------------------------------------------------

// Runs in a child process: converts USERS.DAT under a file-size limit and
// gives the code stored when its place is the write of the temporary file.
int ConvertUsersUnderAFileSizeLimit(rlim_t limit) {
  struct rlimit fsize = {limit, limit};
  setrlimit(RLIMIT_FSIZE, &fsize);
  ConvertUsers(1216, 1276);
  return g_console_errors.place() == "write of users.tmp" ? g_console_errors.code() : 1;
}

// The disk fills up part-way (here: a file-size limit): the data file stays
// as it was, the incomplete temporary file is removed, 101 is stored.
TEST_F(RecordFileTest, AFullDiskLeavesTheDataFileAndRemovesTheTemporaryFile) {
  const Bytes original = PatternBytes(1216 * 2000, 22);
  WriteFileBytes("USERS.DAT", original);
  for (rlim_t limit : {rlim_t{0}, rlim_t{4096}, rlim_t{1} << 20, rlim_t{1276 * 2000 - 1}}) {
    SCOPED_TRACE("file-size limit " + std::to_string(limit));
    EXPECT_EXIT(std::_Exit(ConvertUsersUnderAFileSizeLimit(limit)),
                ::testing::ExitedWithCode(kIoShortWrite), "");
    EXPECT_EQ(ListDir("."), Names{"USERS.DAT"});
    EXPECT_TRUE(ReadFileBytes("USERS.DAT") == original);
  }
}

// The data file shrinks while it is read (another program truncates it): the
// read breaks off with 100, and the partial conversion never takes its
// place.
TEST_F(RecordFileTest, AReadThatBreaksOffLeavesTheDataFile) {
  static int records_mapped;
  records_mapped = 0;
  WriteFileBytes("USERS.DAT", PatternBytes(1216 * 3000, 23));
  g_old_size = 1216;
  g_new_size = 1276;
  ConvertRecordFile(
      g_console_errors, g_draws,
      RecordFileUse{true, "Converting USERFILE to 0.08 format...", "users.dat", "users.tmp",
                    "Users.dat", 1216, 1276,
                    [](const uint8_t* old_record, uint8_t* new_record, ProgramRandom& random) {
                      if (++records_mapped == 10) {
                        EXPECT_EQ(truncate("USERS.DAT", 5000), 0);
                      }
                      CopyAndMark(old_record, new_record, random);
                    }});
  EXPECT_EQ(g_console_errors.code(), kIoShortRead);
  EXPECT_EQ(g_console_errors.place(), "read of USERS.DAT");
  EXPECT_GT(records_mapped, 10);
  EXPECT_LT(records_mapped, 3000);
  EXPECT_EQ(ListDir("."), Names{"USERS.DAT"});
  EXPECT_EQ(ReadFileBytes("USERS.DAT").size(), 5000u);
}

// --- What the conversion put in place -------------------------------------------

// CRC-32C bit by bit, as its definition reads.
uint32_t Crc32cBitByBit(const uint8_t* bytes, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
  }
  return ~crc;
}

// The sum by the processor's instruction (where there is one) and by the
// tables against the definition, for every length around the eight bytes a
// step takes, and summed in parts.
TEST_F(RecordFileTest, Crc32cIsCastagnolisAndSumsInParts) {
  const std::string check = "123456789";
  const auto* bytes = reinterpret_cast<const uint8_t*>(check.data());
  EXPECT_EQ(Crc32c(0, bytes, check.size()), 0xE3069283u);
  EXPECT_EQ(Crc32cByTables(0, bytes, check.size()), 0xE3069283u);
  EXPECT_EQ(Crc32c(0, bytes, 0), 0u);
  const Bytes pattern = PatternBytes(1000, 51);
  for (size_t size = 0; size <= 40; ++size) {
    const uint32_t expected = Crc32cBitByBit(pattern.data() + 3, size);
    EXPECT_EQ(Crc32c(0, pattern.data() + 3, size), expected) << size;
    EXPECT_EQ(Crc32cByTables(0, pattern.data() + 3, size), expected) << size;
  }
  // Long enough for the instruction's three parts summed side by side.
  const Bytes long_pattern = PatternBytes(3 * 8192 * 2 + 77, 13);
  for (size_t size :
       {size_t{3 * 8192 - 1}, size_t{3 * 8192}, size_t{3 * 8192 + 9}, long_pattern.size()}) {
    EXPECT_EQ(Crc32c(0, long_pattern.data(), size), Crc32cBitByBit(long_pattern.data(), size))
        << size;
  }
  const uint32_t whole = Crc32cBitByBit(pattern.data(), pattern.size());
  for (size_t split : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{999}}) {
    EXPECT_EQ(
        Crc32c(Crc32c(0, pattern.data(), split), pattern.data() + split, pattern.size() - split),
        whole)
        << split;
    EXPECT_EQ(Crc32cByTables(Crc32cByTables(0, pattern.data(), split), pattern.data() + split,
                             pattern.size() - split),
              whole)
        << split;
  }
}

// The size and CRC-32C the conversion gives for the done line are those of
// the file under the data file's name; nothing when it put nothing there.
TEST_F(RecordFileTest, TheConvertedFilesSizeAndChecksumAreThoseOnDisk) {
  struct Case {
    const char* what;
    size_t records;
    size_t extra_bytes;
  };
  const Case cases[] = {
      {"empty file", 0, 0},
      {"a remainder after three records", 3, 700},
      {"records across several I/O buffers", 2000, 5},
  };
  g_old_size = 1216;
  g_new_size = 1276;
  const RecordFileUse use{false,       "",   "users.dat", "users.tmp",
                          "Users.dat", 1216, 1276,        CopyAndMark};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir case_dir{ScratchDir::kCurrent};
    WriteFileBytes("USERS.DAT", PatternBytes(c.records * 1216 + c.extra_bytes, 52));
    const RecordFileResult converted = ConvertRecordFile(g_console_errors, g_draws, use);
    ASSERT_EQ(g_console_errors.code(), 0) << g_console_errors.place();
    const Bytes on_disk = ReadFileBytes("USERS.DAT");
    EXPECT_TRUE(converted.replaced);
    EXPECT_EQ(converted.size, static_cast<int64_t>(c.records * 1276));
    EXPECT_EQ(converted.size, static_cast<int64_t>(on_disk.size()));
    EXPECT_EQ(converted.checksum, Crc32cBitByBit(on_disk.data(), on_disk.size()));
    int64_t size = -1;
    uint32_t checksum = 0;
    EXPECT_EQ(FileSizeAndChecksum("users.dat", size, checksum), kDosOk);
    EXPECT_EQ(size, converted.size);
    EXPECT_EQ(checksum, converted.checksum);
  }
  for (const char* refused : {"read-only", "missing"}) {
    SCOPED_TRACE(refused);
    ScratchDir case_dir{ScratchDir::kCurrent};
    g_console_errors = PendingFileError();
    if (std::string(refused) == "read-only") {
      WriteFileBytes("USERS.DAT", PatternBytes(1216 * 3, 53));
      MakeReadOnly("USERS.DAT");
    }
    const RecordFileResult converted = ConvertRecordFile(g_console_errors, g_draws, use);
    EXPECT_NE(g_console_errors.code(), 0);
    EXPECT_FALSE(converted.replaced);
    EXPECT_EQ(converted.size, 0);
    EXPECT_EQ(converted.checksum, 0u);
  }
  g_console_errors = PendingFileError();
  int64_t size = 0;
  uint32_t checksum = 0;
  EXPECT_EQ(FileSizeAndChecksum("nothing.dat", size, checksum), kDosFileNotFound);
}

// --- Cut off between the removal of the data file and the rename ----------------

// Where the replacement is a removal and a rename (FAT), a cut between them
// leaves no data file and the finished temporary file holding every
// converted record. The next conversion must not empty that only copy nor
// make an empty data file: it stores the open's 2 and touches nothing.
TEST_F(RecordFileTest, AMissingDataFileBesideATemporaryFileTouchesNeither) {
  const RecordLayout& p08 = LayoutOf(RecordKind::kPlayers, Release::k08);
  const Bytes converted = GameRecordFile(p08, 12, 0, Filling::kRandom, 41);
  for (const char* temp_spelling : {"users.tmp", "USERS.TMP"}) {
    SCOPED_TRACE(temp_spelling);
    ScratchDir case_dir{ScratchDir::kCurrent};
    g_console_errors = PendingFileError();
    WriteFileBytes(temp_spelling, converted);
    ConvertUsers(1216, 1276);
    EXPECT_EQ(g_console_errors.code(), kDosFileNotFound);
    EXPECT_EQ(g_console_errors.place(), "open of users.dat");
    EXPECT_EQ(ListDir("."), Names{temp_spelling});
    EXPECT_TRUE(ReadFileBytes(temp_spelling) == converted);
  }
}

// --- Rename by name ------------------------------------------------------------------

TEST_F(RecordFileTest, RenameByNameKeepsTheLetterCaseAndStoresItsRefusals) {
  struct Case {
    const char* what;
    Names entries;
    uint16_t code;
    Names entries_after;
  };
  const Case cases[] = {
      {"lower case", {"comments.txt"}, 0, {"comments.dat"}},
      {"upper case", {"COMMENTS.TXT"}, 0, {"COMMENTS.DAT"}},
      {"mixed case", {"Comments.Txt"}, 0, {"Comments.Dat"}},
      {"missing", {}, kDosFileNotFound, {}},
      {"new name taken",
       {"comments.txt", "comments.dat"},
       kDosAccessDenied,
       {"comments.dat", "comments.txt"}},
      {"new name taken in another case",
       {"comments.txt", "COMMENTS.DAT"},
       kDosAccessDenied,
       {"COMMENTS.DAT", "comments.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir case_dir{ScratchDir::kCurrent};
    g_console_errors = PendingFileError();
    for (const std::string& name : c.entries) WriteFileText(name, name);
    RenameFileByName(g_console_errors, "comments.txt", "comments.dat");
    EXPECT_EQ(g_console_errors.code(), c.code);
    if (c.code != kDosOk) {
      EXPECT_EQ(g_console_errors.place(), "rename of comments.txt");
    }
    EXPECT_EQ(ListDir("."), c.entries_after);
    // Every file keeps its contents, the renamed one too.
    for (const std::string& name : c.entries_after) {
      const Bytes bytes = ReadFileBytes(name);
      const std::string contents(bytes.begin(), bytes.end());
      const bool renamed = c.code == kDosOk;
      EXPECT_EQ(contents, renamed ? c.entries[0] : name);
    }
  }
}

// A file deleted by the name a step gives it, in any letter case; one that
// is not there is no failure; a refusal, or a search that breaks off, is
// stored under the given name and leaves every file as it was.
TEST_F(RecordFileTest, DeleteByNameDeletesAnySpellingOrStoresWhyNot) {
  struct Case {
    const char* what;
    const char* deleted;
    uint16_t code;
    const char* place;
    Names entries_after;
  };
  const Case cases[] = {
      {"as spelled", "PLAYER1.MIL", 0, "", {"PLAYER3.MIL", "player2.mil"}},
      {"in another case", "PLAYER2.MIL", 0, "", {"PLAYER1.MIL", "PLAYER3.MIL"}},
      {"not there", "PLAYER9.MIL", 0, "", {"PLAYER1.MIL", "PLAYER3.MIL", "player2.mil"}},
      {"read-only",
       "player3.mil",
       kDosAccessDenied,
       "delete of player3.mil",
       {"PLAYER1.MIL", "PLAYER3.MIL", "player2.mil"}},
      {"in a folder that is not there",
       "NOWHERE/PLAYER1.MIL",
       kDosPathNotFound,
       "search of NOWHERE/PLAYER1.MIL",
       {"PLAYER1.MIL", "PLAYER3.MIL", "player2.mil"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir case_dir{ScratchDir::kCurrent};
    g_console_errors = PendingFileError();
    for (const char* name : {"PLAYER1.MIL", "player2.mil", "PLAYER3.MIL"}) {
      WriteFileText(name, "mail");
    }
    MakeReadOnly("PLAYER3.MIL");
    DeleteFileByName(g_console_errors, c.deleted);
    EXPECT_EQ(g_console_errors.code(), c.code);
    EXPECT_EQ(g_console_errors.place(), c.place);
    EXPECT_EQ(ListDir("."), c.entries_after);
  }
}

// --- The file the look saw ---------------------------------------------------------

// A conversion converts the file the run's look judged, or none: another
// file put under the name since (by whoever may write the game directory)
// is left as it is, with no temporary file beside it, and the step stops
// naming the file. The file the look saw is converted as ever.
TEST_F(RecordFileTest, OnlyTheFileTheLookSawIsConverted) {
  g_old_size = 1216;
  g_new_size = 1276;
  const RecordFileUse use{false,       "",   "users.dat", "users.tmp",
                          "Users.dat", 1216, 1276,        CopyAndMark};
  WriteFileBytes("USERS.DAT", PatternBytes(1216 * 3, 54));
  DosFile looked;
  ASSERT_EQ(DosOpenReadOnly(looked, "users.dat"), kDosOk);
  RecordFileKeeping keeping;
  keeping.seen.emplace();
  ASSERT_EQ(DosIdentityOf(looked, *keeping.seen), kDosOk);
  static_cast<void>(DosClose(looked));
  ASSERT_EQ(rename("USERS.DAT", "users.old"), 0);
  const Bytes planted = PatternBytes(1216 * 2, 55);
  WriteFileBytes("USERS.DAT", planted);
  RecordFileResult result = ConvertRecordFile(g_console_errors, g_draws, use, keeping);
  EXPECT_FALSE(result.replaced);
  EXPECT_EQ(g_console_errors.code(), kDosAccessDenied);
  EXPECT_EQ(g_console_errors.place(), "open of USERS.DAT");
  EXPECT_EQ(FileConditionText(g_console_errors.reason()),
            "not the file the run looked at: it was replaced since");
  EXPECT_EQ(ReadFileBytes("USERS.DAT"), planted);
  EXPECT_EQ(ListDir("."), (Names{"USERS.DAT", "users.old"}));
  g_console_errors = PendingFileError();
  ASSERT_EQ(rename("users.old", "USERS.DAT"), 0);
  result = ConvertRecordFile(g_console_errors, g_draws, use, keeping);
  EXPECT_EQ(g_console_errors.code(), 0) << g_console_errors.place();
  EXPECT_TRUE(result.replaced);
  EXPECT_EQ(ReadFileBytes("USERS.DAT"), ExpectedConversion(PatternBytes(1216 * 3, 54), 1216, 1276));
}

}  // namespace
