// The record-file rewrite and rename by name on Windows: the converted file
// under the data file's spelling, the two edges (a missing and a read-only
// data file) with their codes, and the letter case of a renamed file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "memory_console.h"
#include "record_file.h"
#include "windows_scratch.h"

namespace {

// The generator the conversions here pass their mappings, which draw
// nothing from it.
ProgramRandom g_draws;

// Old records of 3 bytes become 4: the bytes reversed, then 0xee.
void ReverseAndMark(const uint8_t* old_record, uint8_t* new_record, ProgramRandom&) {
  new_record[0] = old_record[2];
  new_record[1] = old_record[1];
  new_record[2] = old_record[0];
  new_record[3] = 0xee;
}

const RecordFileUse kUse = {true, "Converting...", "users.dat", "users.tmp", "Users.dat", 3,
                            4,    ReverseAndMark};

class RecordFileWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { BindMemoryConsole(false, false); }
  ScratchDir scratch_{ScratchDir::kCurrent};
};

TEST_F(RecordFileWindowsTest, EveryWholeRecordIsConvertedUnderTheDataFilesSpelling) {
  WriteFileBytes("USERS.DAT", {1, 2, 3, 4, 5, 6, 7, 8});  // two records and two bytes
  ConvertRecordFile(g_console_errors, g_draws, kUse);
  EXPECT_EQ(g_console_errors.code(), 0);
  EXPECT_EQ(ListDir(), (std::vector<std::string>{"USERS.DAT"}));
  EXPECT_EQ(ReadFileBytes("USERS.DAT"), (Bytes{3, 2, 1, 0xee, 6, 5, 4, 0xee}));
}

TEST_F(RecordFileWindowsTest, AMissingDataFileGives2AndAnEmptyFileUnderTheFinalName) {
  ConvertRecordFile(g_console_errors, g_draws, kUse);
  EXPECT_EQ(g_console_errors.code(), 2);
  EXPECT_EQ(g_console_errors.place(), "open of users.dat");
  EXPECT_EQ(ListDir(), (std::vector<std::string>{"Users.dat"}));
  EXPECT_TRUE(ReadFileBytes("Users.dat").empty());
}

TEST_F(RecordFileWindowsTest, AReadOnlyDataFileGives5AndStaysAsItWas) {
  WriteFileBytes("USERS.DAT", {1, 2, 3});
  SetReadOnly("USERS.DAT", true);
  ConvertRecordFile(g_console_errors, g_draws, kUse);
  EXPECT_EQ(g_console_errors.code(), 5);
  EXPECT_EQ(ReadFileBytes("USERS.DAT"), (Bytes{1, 2, 3}));
  EXPECT_EQ(ListDir(), (std::vector<std::string>{"USERS.DAT", "users.tmp"}));
  EXPECT_TRUE(ReadFileBytes("users.tmp").empty());
}

TEST_F(RecordFileWindowsTest, RenameByNameKeepsTheLetterCaseAndNeverReplaces) {
  WriteFileBytes("NEWS.TXT", {1});
  WriteFileBytes("comments.txt", {2});
  WriteFileBytes("Comments.dat", {3});
  RenameFileByName(g_console_errors, "news.txt", "news.dat");
  EXPECT_EQ(g_console_errors.code(), 0);
  RenameFileByName(g_console_errors, "comments.txt", "comments.dat");
  EXPECT_EQ(g_console_errors.code(), 5);
  EXPECT_EQ(ListDir(), (std::vector<std::string>{"Comments.dat", "NEWS.DAT", "comments.txt"}));
  EXPECT_EQ(ReadFileBytes("NEWS.DAT"), Bytes{1});
  EXPECT_EQ(ReadFileBytes("Comments.dat"), Bytes{3});
}

}  // namespace
