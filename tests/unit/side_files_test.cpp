// The side-file steps of convert07 on real files in a scratch directory,
// carried out by a run of convert07's own table through the run's entry
// points (its look, then its steps), beside a small game's 0.07 record
// files, with the console bound to memory.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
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

// The last field names the folder the run fills: the mail test reads the moved PLAYERn.MIL files
// and copies of the three record files back from "OLD07", and kNotSideFiles leaves it out of
// SideFiles for the same reason.
const Program kConvert07Run = {"convert07", "", Release::k07, kConvert07Steps, "OLD07"};

// What a run makes or converts beside the side files.
const std::vector<std::string> kNotSideFiles = {"USERS.DAT", "NPCS.DAT", "OBJECTS.DAT",
                                                "CONVERT.LOG", "OLD07"};

using Files = DirSnapshot;  // name -> content (kDirectoryMark, "/", for a directory)

// The snapshot is taken by value, so erasing names here never changes the caller's copy; the
// result is what a comparison should see once the run's own files are set aside.
Files Without(Files files, const std::vector<std::string>& names) {
  for (const std::string& name : names) files.erase(name);
  return files;
}

class SideFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BindMemoryConsole(true, true);
    // The three files get different seeds, 1, 2 and 3, so no two record files share their bytes.
    WriteRecordFile("USERS.DAT", RecordKind::kPlayers, 1);
    WriteRecordFile("NPCS.DAT", RecordKind::kPlayers, 2);
    WriteRecordFile("OBJECTS.DAT", RecordKind::kObjects, 3);
  }

  static void WriteRecordFile(const std::string& name, RecordKind kind, uint32_t seed) {
    WriteFileBytes(name,
                   GameRecordFile(LayoutOf(kind, Release::k07), 3, 0, Filling::kZeroPadded, seed));
  }

  // A content equal to kDirectoryMark makes a directory instead of a file, as in the news cases. A
  // failed ASSERT here returns from Make only, so the test goes on and fails at a later check.
  void Make(const Files& files) {
    for (const auto& [name, content] : files) {
      if (content == kDirectoryMark) {
        ASSERT_EQ(mkdir(name.c_str(), 0755), 0) << name;
      } else {
        WriteFileText(name, content);
      }
    }
  }

  // A run of convert07 here: its look, then its steps, with the console
  // bound to the run's pending error. `pending`: a failure stored before the
  // steps, as one of an earlier operation.
  void RunConvert07(std::optional<DosResult> pending = std::nullopt) {
    // A fresh Run for each call, so a second call in one test starts with no pending error from
    // the first. The console is rebound to this run's errors so its writes see what the steps
    // store. The pending failure is stored after LookAtDirectory, so the look runs clean and only
    // the steps meet it.
    run_ = std::make_unique<::Run>();
    run_->program = &kConvert07Run;
    BindMemoryConsole(true, true, run_->errors);
    LookAtDirectory(*run_);
    if (pending) run_->errors.Store(*pending, "open of users.dat");
    RunSteps(*run_, kRunStepScreens);
  }

  // Zero means nothing is pending; every run that ends well is checked for 0.
  uint16_t PendingCode() const { return run_->errors.code(); }

  // The side files in the game directory.
  static Files SideFiles() { return Without(Snapshot("."), kNotSideFiles); }

  // The screen's rows as text, down to the last one written, from the
  // first that is `from` on (every row when none is).
  std::vector<std::string> Rows(const std::string& from = {}) {
    // The screen is kept in screen_ so that Colours reads the same screen these rows came from.
    // When `from` is never found, first is rows.end(), first_row_ becomes rows.size() and the
    // result is empty. For example, a heading on screen row 5 gives first_row_ 5, and Colours(1)
    // then reads screen row 6.
    screen_ = ShowWrittenOnScreen();
    std::vector<std::string> rows;
    for (const Line& line : Transcript(*screen_)) rows.push_back(LineText(line));
    first_row_ = 0;
    if (from.empty()) return rows;
    const auto first = std::find(rows.begin(), rows.end(), from);
    first_row_ = static_cast<int>(first - rows.begin());
    return std::vector<std::string>(first, rows.end());
  }

  // The colours of the n-th of the rows Rows gave.
  std::string Colours(int n) { return ForegroundMap(ScreenRow(*screen_, first_row_ + n)); }

  // Declared first, so it is built before the other members and before SetUp writes the record
  // files.
  ScratchDir scratch_{ScratchDir::kCurrent};
  std::unique_ptr<::Run> run_;
  std::unique_ptr<TermScreen> screen_;
  int first_row_ = 0;
};

TEST_F(SideFilesTest, RenamesShowEachOutcomeInItsColours) {
  Make({{"NEWS.TXT", "today"}, {"YNEWS.TXT", "yesterday"}, {"YNEWS.DAT", "kept"}});
  RunConvert07();

  EXPECT_EQ(Rows("Renaming..."), (std::vector<std::string>{
                                     "Renaming...",
                                     " NEWS.TXT  => NEWS.DAT ...DONE.",
                                     " YNEWS.TXT => YNEWS.DAT ...YNEWS.DAT already exists.",
                                     " FAME.TXT  => FAME.DAT ...NOT FOUND.",
                                     "",
                                     "Deleting old .MIL files...",
                                     "0 files deleted.",
                                 }));
  // The widths follow the text. " NEWS.TXT  => NEWS.DAT" is 22 characters in one colour, and "
  // ...DONE." is 9 in another. " YNEWS.TXT => YNEWS.DAT" is 23 and its outcome 29; " ...NOT
  // FOUND." is 14.
  EXPECT_EQ(Colours(0), std::string(11, '2'));
  EXPECT_EQ(Colours(1), std::string(22, 'f') + std::string(9, '5'));
  EXPECT_EQ(Colours(2), std::string(23, 'f') + std::string(29, '5'));
  EXPECT_EQ(Colours(3), std::string(22, 'f') + std::string(14, '5'));
  // The heading's row is saved here because the bare Rows() call below sets first_row_ back to 0.
  const int heading = first_row_;
  ASSERT_GT(heading, 0);
  EXPECT_EQ(Rows()[heading - 1], "") << "an empty line comes before the heading";
  EXPECT_EQ(SideFiles(),
            (Files{{"NEWS.DAT", "today"}, {"YNEWS.TXT", "yesterday"}, {"YNEWS.DAT", "kept"}}));
  EXPECT_EQ(PendingCode(), 0);
}

// The report always names NEWS.TXT and NEWS.DAT in capitals, while the rename keeps the file's own
// case ("News.Txt" becomes "News.Dat"). A directory is renamed like a file when it has the old
// name, and it blocks the rename when it has the new one.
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
    // Each case gets its own directory, so SetUp is called again to write the record files there;
    // the fixture's own SetUp ran only once, in the outer directory.
    ScratchDir case_dir{ScratchDir::kCurrent};
    SetUp();
    Make(c.before);
    RunConvert07();
    std::vector<std::string> rows = Rows("Renaming...");
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1], " NEWS.TXT  => NEWS.DAT" + c.outcome);
    EXPECT_EQ(SideFiles(), c.after);
    EXPECT_EQ(PendingCode(), 0);
  }
}

TEST_F(SideFilesTest, RenamesKeepEveryByte) {
  // 70000 bytes, with a NUL and a 0x1A in the middle, so a copy that stopped at either byte or at
  // a small buffer size would show.
  std::vector<uint8_t> content = PatternBytes(70000, 3);
  content[10] = 0;
  content[11] = 0x1a;  // the DOS end-of-file mark is just a byte
  WriteFileBytes("FAME.TXT", content);
  RunConvert07();
  EXPECT_EQ(ReadFileBytes("FAME.DAT"), content);
}

// Only the numbers 1 to 200, written without leading zeros and with exactly the .MIL ending in any
// case, are moved. PLAYER0, PLAYER201, PLAYER007 and PLAYER1.MIL.BAK stay, so the count is 4.
TEST_F(SideFilesTest, OnlyPlayer1To200MilGoIntoTheKeptFolderAndAreCounted) {
  Make({{"PLAYER1.MIL", "m1"},
        {"player2.mil", "m2"},
        {"Player10.Mil", "m10"},
        {"PLAYER200.MIL", "m200"},
        {"PLAYER0.MIL", "keep"},
        {"PLAYER201.MIL", "keep"},
        {"PLAYER007.MIL", "keep"},
        {"PLAYER1.MIL.BAK", "keep"}});
  RunConvert07();
  EXPECT_EQ(Rows("Deleting old .MIL files..."),
            (std::vector<std::string>{"Deleting old .MIL files...", "4 files deleted."}));
  EXPECT_EQ(Colours(0), std::string(26, '2'));
  // "4 files deleted." is 16 characters: the number in one colour, the 15 after it in another.
  EXPECT_EQ(Colours(1), "f" + std::string(15, '2'));
  EXPECT_EQ(SideFiles(), (Files{{"PLAYER0.MIL", "keep"},
                                {"PLAYER201.MIL", "keep"},
                                {"PLAYER007.MIL", "keep"},
                                {"PLAYER1.MIL.BAK", "keep"}}));
  // OLD07 also holds copies of the record files, so those are set aside to compare only the mail.
  EXPECT_EQ(Without(Snapshot("OLD07"), {"USERS.DAT", "NPCS.DAT", "OBJECTS.DAT"}),
            (Files{{"PLAYER1.MIL", "m1"},
                   {"player2.mil", "m2"},
                   {"Player10.Mil", "m10"},
                   {"PLAYER200.MIL", "m200"}}))
      << "the mail is kept, never deleted";
}

TEST_F(SideFilesTest, NoMilFilesCountsZero) {
  RunConvert07();
  EXPECT_EQ(Rows("Deleting old .MIL files..."),
            (std::vector<std::string>{"Deleting old .MIL files...", "0 files deleted."}));
}

TEST_F(SideFilesTest, AReadOnlyMilFileStopsTheRunBeforeTheCount) {
  Make({{"PLAYER1.MIL", "mine"}, {"PLAYER2.MIL", "m"}, {"PLAYER3.MIL", "m"}});
  MakeReadOnly("PLAYER2.MIL");
  // The refusal on PLAYER2.MIL gives exit code 5. The report takes the place of the count line,
  // yet PLAYER1 and PLAYER3 are already gone.
  EXPECT_EQ(ExitCodeOf([this] { RunConvert07(); }), 5);
  EXPECT_EQ(
      Rows("Deleting old .MIL files..."),
      (std::vector<std::string>{"Deleting old .MIL files...",
                                "Runtime error 005 at delete of PLAYER2.MIL: read-only file."}));
  EXPECT_EQ(SideFiles(), (Files{{"PLAYER2.MIL", "m"}})) << "the loop went on past the refusal";
}

// The comments rename prints nothing. When the new name exists, in any case, it stores error 5 and
// leaves both files as they were; the last row is still the count.
TEST_F(SideFilesTest, CommentsAreRenamedSilentlyAndNeverOverAnExistingFile) {
  struct CommentsCase {
    const char* what;
    Files before;
    uint16_t code;
    std::string old_name;  // as the report names it
  };
  const std::vector<CommentsCase> cases = {
      {"only comments.txt", {{"comments.txt", "hello"}}, 0, ""},
      {"comments.dat there",
       {{"comments.txt", "new"}, {"comments.dat", "hello"}},
       5,
       "comments.txt"},
      {"comments.dat there in another case",
       {{"COMMENTS.TXT", "new"}, {"Comments.Dat", "old"}},
       5,
       "COMMENTS.TXT"},
  };
  for (const CommentsCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir case_dir{ScratchDir::kCurrent};
    SetUp();
    Make(c.before);
    RunConvert07();
    EXPECT_EQ(Rows().back(), "0 files deleted.") << "the rename writes nothing";
    EXPECT_EQ(PendingCode(), c.code);
    if (c.code == 0) {
      EXPECT_EQ(SideFiles(), (Files{{"comments.dat", "hello"}}));
      continue;
    }
    EXPECT_EQ(SideFiles(), c.before);
    // The stored error only shows at the next console write, which stops with its code and the
    // report.
    EXPECT_EQ(ExitCodeOf([] { DoorWriteLnOrStop(kYellow, "Conversion Successful!"); }), 5);
    EXPECT_EQ(Rows().back(), "Runtime error 005 at rename of " + c.old_name + ": the name exists.");
  }
}

// Without the record the files decide: every new name is there and no
// mail is left.
TEST_F(SideFilesTest, ASecondRunWithoutTheRecordChangesNoSideFile) {
  Make({{"NEWS.TXT", "n"}, {"YNEWS.TXT", "y"}, {"FAME.TXT", "f"}, {"PLAYER5.MIL", "m"}});
  RunConvert07();
  ASSERT_EQ(PendingCode(), 0);
  // Deleting the log removes the first run's record, so the second run must judge from the files
  // alone.
  ASSERT_EQ(unlink("CONVERT.LOG"), 0);
  const Files converted = TreeSnapshot(".");

  RunConvert07();
  EXPECT_EQ(Rows("Renaming..."), (std::vector<std::string>{
                                     "Renaming...",
                                     " NEWS.TXT  => NEWS.DAT ...NEWS.DAT already exists.",
                                     " YNEWS.TXT => YNEWS.DAT ...YNEWS.DAT already exists.",
                                     " FAME.TXT  => FAME.DAT ...FAME.DAT already exists.",
                                     "",
                                     "Deleting old .MIL files...",
                                     "0 files deleted.",
                                 }));
  // Apart from the new log, the tree is byte for byte what the first run left.
  EXPECT_EQ(Without(TreeSnapshot("."), {"CONVERT.LOG"}), converted);
  EXPECT_EQ(PendingCode(), 0);
}

TEST_F(SideFilesTest, AnErrorPendingFromTheRecordFilesTouchesNoSideFile) {
  Make({{"NEWS.TXT", "n"}, {"PLAYER1.MIL", "m"}, {"comments.txt", "c"}});
  // With error 2 pending, the first console write of the steps stops the run. The report is the
  // only row, and no side file has been renamed or moved.
  EXPECT_EQ(ExitCodeOf([this] { RunConvert07(DosResult::OfCode(2)); }), 2);
  EXPECT_EQ(Rows(),
            (std::vector<std::string>{"Runtime error 002 at open of users.dat: no such file."}));
  EXPECT_EQ(SideFiles(), (Files{{"NEWS.TXT", "n"}, {"PLAYER1.MIL", "m"}, {"comments.txt", "c"}}));
}

}  // namespace

TEST(NumberedFileNameTest, PlainDigitsWhateverTheNumber) {
  // The name is the prefix, the number in plain decimal digits with no padding or grouping, then
  // the suffix; 1000 gives PLAYER1000.MIL.
  constexpr NumberedFiles kFiles = {"PLAYER", ".MIL", 1, 2000, "", ""};
  EXPECT_EQ(NumberedFileName(kFiles, 1), "PLAYER1.MIL");
  EXPECT_EQ(NumberedFileName(kFiles, 200), "PLAYER200.MIL");
  // Not "PLAYER1,000.MIL", as a grouping number formatter would give.
  EXPECT_EQ(NumberedFileName(kFiles, 1000), "PLAYER1000.MIL");
}
