// The side-file steps of convert07 on real files in a scratch directory, with
// the console bound to memory.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "console.h"
#include "convert07_steps.h"
#include "dir_files.h"
#include "memory_console.h"
#include "pty_screen.h"
#include "record_bytes.h"
#include "scratch.h"
#include "step_screens.h"

namespace {

// A group of the side-file steps of convert07's table on its own, looked at
// and carried out through the step driver as a run does.
void RunSideFileSteps(size_t first, size_t count) {
  const std::span<const RunStep> steps =
      std::span(kConvert07Steps).subspan(kFirstSideFileStep + first, count);
  RunStepsUnrecorded(g_console_errors, steps, LookAtSteps(steps, std::nullopt), kRunStepScreens);
}

// "Renaming...", the three renames, a line.
void RenameSideFiles() {
  RunSideFileSteps(0, 3);
}

// "Deleting old .MIL files...", and how many went.
void DeleteOldMilFiles() {
  RunSideFileSteps(3, 1);
}

void RenameCommentsFile() {
  RunSideFileSteps(4, 1);
}

using Files = DirSnapshot;  // name -> content (kDirectoryMark, "/", for a directory)

class SideFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { BindMemoryConsole(true, true); }

  void Make(const Files& files) {
    for (const auto& [name, content] : files) {
      if (content == kDirectoryMark) {
        ASSERT_EQ(mkdir(name.c_str(), 0755), 0) << name;
      } else {
        WriteFileText(name, content);
      }
    }
  }

  // The screen's rows as text, down to the last one written.
  std::vector<std::string> Rows() {
    screen_ = ShowWrittenOnScreen();
    std::vector<std::string> rows;
    for (const Line& line : Transcript(*screen_)) rows.push_back(LineText(line));
    return rows;
  }

  ScratchDir scratch_{ScratchDir::kCurrent};
  std::unique_ptr<TermScreen> screen_;
};

TEST_F(SideFilesTest, RenamesShowEachOutcomeInItsColours) {
  Make({{"NEWS.TXT", "today"}, {"YNEWS.TXT", "yesterday"}, {"YNEWS.DAT", "kept"}});
  RenameSideFiles();

  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "",
                        "Renaming...",
                        " NEWS.TXT  => NEWS.DAT ...DONE.",
                        " YNEWS.TXT => YNEWS.DAT ...YNEWS.DAT already exists.",
                        " FAME.TXT  => FAME.DAT ...NOT FOUND.",
                    }));
  EXPECT_EQ(Cursor(*screen_).row, 6) << "an empty line follows";
  EXPECT_EQ(Cursor(*screen_).col, 0);
  EXPECT_EQ(ForegroundMap(ScreenRow(*screen_, 1)), std::string(11, '2'));
  EXPECT_EQ(ForegroundMap(ScreenRow(*screen_, 2)), std::string(22, 'f') + std::string(9, '5'));
  EXPECT_EQ(ForegroundMap(ScreenRow(*screen_, 3)), std::string(23, 'f') + std::string(29, '5'));
  EXPECT_EQ(ForegroundMap(ScreenRow(*screen_, 4)), std::string(22, 'f') + std::string(14, '5'));
  EXPECT_EQ(Snapshot("."),
            (Files{{"NEWS.DAT", "today"}, {"YNEWS.TXT", "yesterday"}, {"YNEWS.DAT", "kept"}}));
  EXPECT_EQ(g_console_errors.code(), 0);
}

TEST_F(SideFilesTest, ANewsFileInAnyLetterCase) {
  struct NewsCase {
    const char* what;
    Files before;
    std::string outcome;
    Files after;
  };
  const std::vector<NewsCase> cases = {
      {"lower case", {{"news.txt", "n"}}, " ...DONE.", {{"news.dat", "n"}}},
      {"mixed case", {{"News.Txt", "n"}}, " ...DONE.", {{"News.Dat", "n"}}},
      {"only the new name",
       {{"NEWS.DAT", "d"}},
       " ...NEWS.DAT already exists.",
       {{"NEWS.DAT", "d"}}},
      {"both names",
       {{"NEWS.TXT", "t"}, {"news.dat", "d"}},
       " ...NEWS.DAT already exists.",
       {{"NEWS.TXT", "t"}, {"news.dat", "d"}}},
      {"a directory named news.dat",
       {{"NEWS.TXT", "t"}, {"news.dat", "/"}},
       " ...NEWS.DAT already exists.",
       {{"NEWS.TXT", "t"}, {"news.dat", "/"}}},
      {"a directory named news.txt", {{"news.txt", "/"}}, " ...DONE.", {{"news.dat", "/"}}},
      {"neither", {{"NEWS.BAK", "b"}}, " ...NOT FOUND.", {{"NEWS.BAK", "b"}}},
  };
  for (const NewsCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir case_dir{ScratchDir::kCurrent};
    BindMemoryConsole(true, true);
    Make(c.before);
    RenameSideFiles();
    std::vector<std::string> rows = Rows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[2], " NEWS.TXT  => NEWS.DAT" + c.outcome);
    EXPECT_EQ(Snapshot("."), c.after);
    EXPECT_EQ(g_console_errors.code(), 0);
  }
}

TEST_F(SideFilesTest, RenamesKeepEveryByte) {
  std::vector<uint8_t> content = PatternBytes(70000, 3);
  content[10] = 0;
  content[11] = 0x1a;  // the DOS end-of-file mark is just a byte
  WriteFileBytes("FAME.TXT", content);
  RenameSideFiles();
  EXPECT_EQ(ReadFileBytes("FAME.DAT"), content);
}

TEST_F(SideFilesTest, OnlyPlayer1To200MilAreDeletedAndCounted) {
  Make({{"PLAYER1.MIL", "m"},
        {"player2.mil", "m"},
        {"Player10.Mil", "m"},
        {"PLAYER200.MIL", "m"},
        {"PLAYER0.MIL", "keep"},
        {"PLAYER201.MIL", "keep"},
        {"PLAYER007.MIL", "keep"},
        {"PLAYER1.MIL.BAK", "keep"}});
  DeleteOldMilFiles();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Deleting old .MIL files...", "4 files deleted."}));
  EXPECT_EQ(ForegroundMap(ScreenRow(*screen_, 0)), std::string(26, '2'));
  EXPECT_EQ(ForegroundMap(ScreenRow(*screen_, 1)), "f" + std::string(15, '2'));
  EXPECT_EQ(Snapshot("."), (Files{{"PLAYER0.MIL", "keep"},
                                  {"PLAYER201.MIL", "keep"},
                                  {"PLAYER007.MIL", "keep"},
                                  {"PLAYER1.MIL.BAK", "keep"}}));
}

TEST_F(SideFilesTest, NoMilFilesCountsZero) {
  DeleteOldMilFiles();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Deleting old .MIL files...", "0 files deleted."}));
}

TEST_F(SideFilesTest, AReadOnlyMilFileStopsTheRunBeforeTheCount) {
  Make({{"PLAYER1.MIL", "mine"}, {"PLAYER2.MIL", "m"}, {"PLAYER3.MIL", "m"}});
  MakeReadOnly("PLAYER2.MIL");
  EXPECT_EQ(ExitCodeOf(DeleteOldMilFiles), 5);
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "Deleting old .MIL files...",
                        "Runtime error 005 at delete of PLAYER2.MIL: read-only file."}));
  EXPECT_EQ(Snapshot("."), (Files{{"PLAYER2.MIL", "m"}})) << "the loop went on past the refusal";
}

TEST_F(SideFilesTest, CommentsAreRenamedSilentlyAndNeverOverAnExistingFile) {
  Make({{"comments.txt", "hello"}});
  RenameCommentsFile();
  EXPECT_EQ(g_console_written, "");
  EXPECT_EQ(Snapshot("."), (Files{{"comments.dat", "hello"}}));
  EXPECT_EQ(g_console_errors.code(), 0);

  RenameCommentsFile();  // nothing to rename now
  EXPECT_EQ(g_console_errors.code(), 0);

  Make({{"comments.txt", "new"}});
  RenameCommentsFile();
  EXPECT_EQ(g_console_written, "");
  EXPECT_EQ(Snapshot("."), (Files{{"comments.dat", "hello"}, {"comments.txt", "new"}}));
  EXPECT_EQ(g_console_errors.code(), 5);
  EXPECT_EQ(ExitCodeOf([] { DoorWriteLnOrStop(kYellow, "Conversion Successful!"); }), 5);
  EXPECT_EQ(Rows().front(), "Runtime error 005 at rename of comments.txt: the name exists.");
}

TEST_F(SideFilesTest, AnExistingCommentsDatInAnotherCaseIsNeverReplaced) {
  Make({{"COMMENTS.TXT", "new"}, {"Comments.Dat", "old"}});
  RenameCommentsFile();
  EXPECT_EQ(g_console_errors.code(), 5);
  EXPECT_EQ(Snapshot("."), (Files{{"COMMENTS.TXT", "new"}, {"Comments.Dat", "old"}}));
}

TEST_F(SideFilesTest, ASecondRunOnAConvertedDirectoryChangesNothing) {
  Make({{"NEWS.TXT", "n"}, {"YNEWS.TXT", "y"}, {"FAME.TXT", "f"}, {"PLAYER5.MIL", "m"}});
  RenameSideFiles();
  DeleteOldMilFiles();
  Files converted = Snapshot(".");

  BindMemoryConsole(true, true);
  RenameSideFiles();
  DeleteOldMilFiles();
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "",
                        "Renaming...",
                        " NEWS.TXT  => NEWS.DAT ...NEWS.DAT already exists.",
                        " YNEWS.TXT => YNEWS.DAT ...YNEWS.DAT already exists.",
                        " FAME.TXT  => FAME.DAT ...FAME.DAT already exists.",
                        "",
                        "Deleting old .MIL files...",
                        "0 files deleted.",
                    }));
  EXPECT_EQ(Snapshot("."), converted);
  EXPECT_EQ(g_console_errors.code(), 0);
}

TEST_F(SideFilesTest, AnErrorPendingFromTheRecordFilesTouchesNoSideFile) {
  Make({{"NEWS.TXT", "n"}, {"PLAYER1.MIL", "m"}, {"comments.txt", "c"}});
  g_console_errors.Store(DosResult::OfCode(2), "open of users.dat");
  EXPECT_EQ(ExitCodeOf(RenameSideFiles), 2);
  EXPECT_EQ(Rows(),
            (std::vector<std::string>{"Runtime error 002 at open of users.dat: no such file."}));
  EXPECT_EQ(Snapshot("."), (Files{{"NEWS.TXT", "n"}, {"PLAYER1.MIL", "m"}, {"comments.txt", "c"}}));
}

}  // namespace

TEST(NumberedFileNameTest, PlainDigitsWhateverTheNumber) {
  constexpr NumberedFiles kFiles = {"PLAYER", ".MIL", 1, 2000, "", ""};
  EXPECT_EQ(NumberedFileName(kFiles, 1), "PLAYER1.MIL");
  EXPECT_EQ(NumberedFileName(kFiles, 200), "PLAYER200.MIL");
  // Not "PLAYER1,000.MIL", as a grouping number formatter would give.
  EXPECT_EQ(NumberedFileName(kFiles, 1000), "PLAYER1000.MIL");
}
