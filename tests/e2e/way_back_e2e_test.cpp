// The words an operator acts on, on copies of the sample games: --check says
// that the mail is moved into the kept folder, by the folder's real name,
// and how a conversion is undone; the record's last Note line and a second
// run name the folder and the undo; the second run no longer offers to
// delete CONVERT.LOG; a second undo says the conversion was undone already;
// the undo and the run-time error report name files as the directory
// spells them. The manual line of --help names the page beside the program
// where it is there.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_helpers.h"
#include "programs.h"
#include "pty_screen.h"
#include "scratch.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One case: a sample copy made ready by shell commands (`before`, run in
// the copy with $P the program and $K its keys of a run to the end), then
// the program with `args` and `keys`.
struct WordsCase {
  const char* what;
  const Program* program;
  std::string before;
  std::vector<std::string> args;
  std::string keys;
  int exit_code;
  std::vector<std::string> shown;      // parts of lines of standard output
  std::vector<std::string> not_shown;  // nowhere in standard output
  std::string record_line;             // a whole line CONVERT.LOG ends with, before Finished
};

// A run to the end, as the operator answers it.
const std::string kConvert = "printf %s \"$K\" | \"$P\" >/dev/null; ";
// The sample's old record files and mail put back over a converted game.
const std::string kRestoreBackup =
    "cp \"$S\"/USERS.DAT \"$S\"/NPCS.DAT \"$S\"/OBJECTS.DAT \"$S\"/PLAYER*.MIL .; ";

const std::string kWayBack07 = "The old files are kept in OLD07; convert07 --undo puts them back.";

const WordsCase kCases[] = {
    {"check: the mail moved into OLD07, and the way back",
     &kConvert07,
     "",
     {"--check"},
     "",
     0,
     {"\n Old .MIL files: 5 would be moved into OLD07:\n",
      "\nA run keeps the old files in OLD07; convert07 --undo then puts them back.\n"
      "A run would go through.\n"},
     {"deleted"},
     ""},
    {"check: OLD07 taken, the folder's real name",
     &kConvert07,
     "mkdir OLD07; ",
     {"--check"},
     "",
     0,
     {" Old .MIL files: 5 would be moved into OLD07_2:\n",
      "\nA run keeps the old files in OLD07_2; convert07 --undo then puts them back.\n"},
     {"deleted"},
     ""},
    {"run: the record ends with the way back, the screen's end stays its own",
     &kConvert07,
     "mkdir OLD07; ",
     {},
     "y",
     0,
     {"\n5 files deleted.\n"},
     {"--undo"},
     "Note: the old files are kept in OLD07_2; convert07 --undo puts them back"},
    {"convertb3 run: the record ends with the way back",
     &kConvertB3,
     "",
     {},
     "cy",
     0,
     {"Conversion Successful!"},
     {"--undo"},
     "Note: the old files are kept in OLDB3; convertb3 --undo puts them back"},
    {"check after a conversion: the way back",
     &kConvert07,
     kConvert,
     {"--check"},
     "",
     0,
     {"\n" + kWayBack07 + "\nA run would change nothing: the directory is converted.\n"},
     {"delete"},
     ""},
    {"convertb3 check after a conversion: the way back",
     &kConvertB3,
     kConvert,
     {"--check"},
     "",
     0,
     {"\nThe old files are kept in OLDB3; convertb3 --undo puts them back.\n"},
     {},
     ""},
    {"second run: the way back, no advice to delete the record",
     &kConvert07,
     kConvert,
     {},
     "",
     0,
     {"there is nothing to do.\n" + kWayBack07 + "\nNothing was changed.\n"},
     {"delete"},
     ""},
    {"second run after the kept folder was deleted: no way back to offer",
     &kConvert07,
     kConvert + "rm -r OLD07; ",
     {},
     "",
     0,
     {"there is nothing to do.\nNothing was changed.\n"},
     {"--undo", "delete"},
     ""},
    {"restored backup: its mail goes into the new folder",
     &kConvert07,
     kConvert + kRestoreBackup,
     {},
     "y",
     0,
     {"the run moves their old .MIL files into OLD07_2:\n"},
     {"deletes their old"},
     "Note: the old files are kept in OLD07_2; convert07 --undo puts them back"},
    {"second undo: undone already",
     &kConvert07,
     kConvert + "printf y | \"$P\" --undo >/dev/null; ",
     {"--undo"},
     "",
     69,
     {"There is nothing to undo: this conversion was undone already (CONVERT.LOG).\n"},
     {"no record"},
     ""},
    {"second undo, checked: undone already",
     &kConvertB3,
     kConvert + "printf y | \"$P\" --undo >/dev/null; ",
     {"--check", "--undo"},
     "",
     69,
     {"There is nothing to undo: this conversion was undone already (CONVERT.LOG).\n"},
     {"no record"},
     ""},
    {"undo: the files named as the directory spells them",
     &kConvert07,
     "mv NEWS.TXT news.txt; mv USERS.DAT users.dat; " + kConvert,
     {"--undo"},
     "y",
     0,
     {"  news.dat => news.txt\n", "  users.dat: put back from OLD07/users.dat\n",
      "\nUndo: rename back news.dat news.txt...\n", "\nUndo: put back users.dat...\n"},
     {"back NEWS.DAT", "  NEWS.DAT", "back USERS.DAT", "  USERS.DAT"},
     ""},
    {"run-time error: a read-only file named as the directory spells it",
     &kConvert07,
     "chmod u-w OBJECTS.DAT; ",
     {},
     "y",
     5,
     {"\nRuntime error 005 at open of OBJECTS.DAT: read-only file.\n"},
     {"objects.dat"},
     ""},
    {"convertb3 run-time error: a spelling of the operator's own",
     &kConvertB3,
     "mv NPCS.DAT Npcs.Dat; chmod u-w Npcs.Dat; ",
     {},
     "cy",
     5,
     {"\nRuntime error 005 at open of Npcs.Dat: read-only file.\n"},
     {"npcs.dat"},
     ""},
    {"run-time error: a file that is not there, by the program's own name",
     &kConvert07,
     "rm OBJECTS.DAT; ",
     {},
     "y",
     2,
     {"\nRuntime error 002 at open of objects.dat: no such file.\n"},
     {},
     ""},
};

// The last line of the record before its Finished line.
std::string LineBeforeFinished(const std::string& record) {
  const size_t finished = record.rfind("\r\nFinished: ");
  if (finished == std::string::npos) return "";
  const size_t start = record.rfind("\r\n", finished - 1);
  return record.substr(start == std::string::npos ? 0 : start + 2,
                       finished - (start == std::string::npos ? 0 : start + 2));
}

class WayBackTest : public ScratchDirTest {};

TEST_F(WayBackTest, TheWordsSayWhereTheOldFilesGoAndHowToGoBack) {
  int n = 0;
  for (const WordsCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string sample = std::string(SAMPLE_DIR) + "/" + c.program->sample;
    const std::string game = JoinPath(dir, "game" + std::to_string(++n));
    CopyGame(sample, game);
    ASSERT_EQ(RunShell("cd '" + game + "' && S='" + sample + "' P='" + c.program->path + "' K='" +
                       c.program->keys + "'; " + c.before),
              0);
    RunOptions options;
    options.program = c.program->path;
    options.args = c.args;
    options.dir = game;
    const PipeRun run = RunWithPipes(options, c.keys);
    std::string out = run.out;
    std::erase(out, '\r');
    EXPECT_EQ(run.exit_info.code, c.exit_code) << out << run.err;
    for (const std::string& words : c.shown) {
      EXPECT_THAT(out, HasSubstr(words)) << "missing: " << words << "\n" << out;
    }
    for (const std::string& words : c.not_shown) {
      EXPECT_THAT(out, Not(HasSubstr(words))) << "shown: " << words << "\n" << out;
    }
    if (!c.record_line.empty()) {
      EXPECT_EQ(LineBeforeFinished(ReadFileText(JoinPath(game, "CONVERT.LOG"))), c.record_line);
    }
  }
}

// --help's last line: the manual page beside the program, by its path (as
// the .tar.gz holds it; quoted for the shell where the path needs it), else
// the installed page.
TEST_F(WayBackTest, TheHelpNamesTheManualPageBesideTheProgram) {
  struct Place {
    const char* folder;    // where the program is copied; empty: where it is built
    bool page_beside;      // a convert07.1 beside it
    const char* expected;  // the manual line; {} stands for the folder's path
  };
  const Place places[] = {
      {"", false, "Manual page: man convert07"},
      {"unpacked", false, "Manual page: man convert07"},
      {"unpacked", true, "Manual page: man {}/convert07.1"},
      {"my games", true, "Manual page: man '{}/convert07.1'"},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.folder);
    RunOptions options;
    options.program = kConvert07.path;
    options.args = {"--help"};
    options.dir = dir;
    std::string expected = place.expected;
    if (*place.folder != '\0') {
      const std::string folder = JoinPath(dir, place.folder);
      RemoveTree(folder);
      ASSERT_EQ(RunShell("mkdir '" + folder + "' && cp '" + kConvert07.path + "' '" + folder + "'"),
                0);
      if (place.page_beside) WriteFileText(JoinPath(folder, "convert07.1"), ".TH CONVERT07 1\n");
      options.program = JoinPath(folder, "convert07");
      const size_t mark = expected.find("{}");
      if (mark != std::string::npos) expected.replace(mark, 2, folder);
    }
    const PipeRun run = RunWithPipes(options, "");
    EXPECT_EQ(run.exit_info.code, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("\n" + expected + "\n"));
  }
}

}  // namespace
