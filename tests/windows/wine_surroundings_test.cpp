// What stands around a run, for the Windows programs under Wine: another run
// in the same folder (the named mutex: Wine's processes share one wineserver
// and its named objects, as the console windows of one Windows session do),
// a file that another Windows process holds open with each sharing mode (the
// open that shares nothing), and what a folder on a Linux directory can hold
// that a Windows folder cannot (two spellings of one name) or that Wine shows
// in its own way (links).

#include <gmock/gmock.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "clean_run.h"
#include "e2e_helpers.h"
#include "wine_run.h"
#include "wine_server.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kTryAgainLater = 75;
constexpr int kCannotConvertAsItStands = 65;

struct WineProgram {
  const char* name;
  const char* exe;
  const Program* linux_build;  // the same program's Linux build: its release, for make_game
  const char* keys;            // a run to the end
  const char* waits_at;        // the text shown while it waits for its first key
};

const WineProgram kWine07 = {"convert07", WINDOWS_CONVERT07, &kConvert07, "y",
                             "Go ahead with conversion  ? (Y/[N])"};
const WineProgram kWineB3 = {"convertb3", WINDOWS_CONVERTB3, &kConvertB3, "c\n", "(A)bort"};
const WineProgram* const kWinePrograms[] = {&kWine07, &kWineB3};

// A game of the program's release with side files, 3 users and 2 NPCs.
void MakeProgramGame(const WineProgram& program, const std::string& dir) {
  ::MakeProgramGame(*program.linux_build, dir, "--users 3 --npcs 2");
}

PipeRun RunOnPipes(const WineProgram& program, const std::string& dir, std::string_view keys,
                   const std::vector<std::string>& args = {}) {
  return RunWithPipes(UnderWine(program.exe, dir, args), keys);
}

int ExitCodeOf(const PipeRun& run) {
  return run.exit_info.exited ? run.exit_info.code : -1;
}

// The program waiting at its question (convertb3: in its menu), in a
// console; the run lock is taken before that.
void WaitAtQuestion(PtyProcess& process, const WineProgram& program) {
  ASSERT_TRUE(WaitForText(process, program.waits_at)) << ScreenText(process.term);
  ASSERT_TRUE(WaitForRawInput(process));
}

// Answers the waiting run so that it converts; it must end with 0.
void AnswerAndConvert(PtyProcess& process, const WineProgram& program) {
  if (&program == &kWineB3) {
    SendKeys(process, "c");
    ASSERT_TRUE(WaitForText(process, "Go ahead with conversion")) << ScreenText(process.term);
  }
  SendKeys(process, "y");
  ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
  EXPECT_EQ(process.exit_info.code, 0) << TranscriptText(process.term);
}

// Every program of a test runs on one Wine server, kept for the test's
// length (wine_server.h): a server that ends between two of them would leave
// the next to start a new one, or to fail, while the old one goes away.
class WineSurroundingsTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    StartWineServer();
    ASSERT_TRUE(server_hold_.Start()) << "cmd did not answer under Wine";
  }

  WineServerHold server_hold_;
};

// --- One run at a time -------------------------------------------------------

TEST_F(WineSurroundingsTest, ARunWaitingAtItsQuestionKeepsEveryOtherRunOutAndCheckOnlyLooks) {
  for (const WineProgram* first : kWinePrograms) {
    SCOPED_TRACE(std::string(first->name) + " waits");
    const std::string game = dir + "/" + first->name;
    MakeProgramGame(*first, game);
    PtyProcess waiting(UnderWine(first->exe, game));
    WaitAtQuestion(waiting, *first);
    const DirSnapshot before = Snapshot(game);
    for (const WineProgram* second : kWinePrograms) {
      SCOPED_TRACE(std::string("then ") + second->name);
      const PipeRun refused = RunOnPipes(*second, game, second->keys);
      EXPECT_EQ(ExitCodeOf(refused), kTryAgainLater) << refused.out << refused.err;
      EXPECT_THAT(refused.out, HasSubstr("Another conversion is at work in this directory."));
      EXPECT_THAT(refused.out, HasSubstr("Nothing was changed."));
      EXPECT_THAT(refused.out, Not(HasSubstr("Go ahead"))) << "asked anyway";
      const PipeRun check = RunOnPipes(*second, game, "", {"--check"});
      EXPECT_EQ(ExitCodeOf(check), kTryAgainLater) << check.out << check.err;
      EXPECT_THAT(check.out, HasSubstr("a run would stop before its question and change nothing"));
      EXPECT_EQ(Snapshot(game), before);
    }
    // The looks of --check never took the lock: the waiting run goes through.
    AnswerAndConvert(waiting, *first);
    EXPECT_GE(SizeOf(game, "NPCS.DAT"), 0);
    const PipeRun after = RunOnPipes(*first, game, "", {"--check"});
    EXPECT_EQ(ExitCodeOf(after), 0) << after.out;
  }
}

// A killed run leaves its lock file, CONVERT.LCK, and nothing else: the
// next run finds its process gone, takes the lock over and goes through, and
// no lock file is left after it.
TEST_F(WineSurroundingsTest, AKilledRunsLockIsTakenOverByTheNextRun) {
  MakeProgramGame(kWine07, dir);
  std::vector<std::string> names = ListDir(dir);
  {
    PtyProcess waiting(UnderWine(kWine07.exe, dir));
    WaitAtQuestion(waiting, kWine07);
    ASSERT_EQ(kill(waiting.pid, SIGKILL), 0);
    ASSERT_TRUE(WaitForExit(waiting));
  }
  std::vector<std::string> with_lock = names;
  with_lock.push_back("CONVERT.LCK");
  std::sort(with_lock.begin(), with_lock.end());
  EXPECT_EQ(ListDir(dir), with_lock) << "the killed run left more than its lock file";
  const PipeRun run = RunOnPipes(kWine07, dir, kWine07.keys);
  EXPECT_EQ(ExitCodeOf(run), 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("Conversion Successful!"));
  const std::vector<std::string> after = ListDir(dir);
  EXPECT_EQ(std::count(after.begin(), after.end(), "CONVERT.LCK"), 0) << "the lock file stayed";
}

// --- The game stopped ----------------------------------------------------------

// file_holder.exe holding `name` open with `sharing`, as the game would.
struct Holder {
  Holder(const std::string& dir, const std::string& name, const std::string& sharing)
      : process(UnderWine(FILE_HOLDER, dir, {name, sharing})) {
    EXPECT_TRUE(WaitForText(process, "holding " + name)) << TranscriptText(process.term);
  }
  PtyProcess process;  // killed at the end of the scope
};

TEST_F(WineSurroundingsTest, AFileHeldOpenWithAnySharingModeStopsTheRunAndIsToldByCheck) {
  struct Held {
    const WineProgram* program;
    const char* name;
    const char* sharing;
  };
  const Held kHeld[] = {
      {&kWine07, "USERS.DAT", "none"},
      {&kWine07, "USERS.DAT", "read"},
      {&kWine07, "USERS.DAT", "read-write"},
      {&kWine07, "USERS.DAT", "read-write-delete"},
      {&kWine07, "NEWS.TXT", "read-write-delete"},
      {&kWineB3, "NPCS.DAT", "read"},
      {&kWineB3, "comments.txt", "read-write"},
  };
  for (const Held& held : kHeld) {
    SCOPED_TRACE(std::string(held.program->name) + " with " + held.name + " held open, sharing " +
                 held.sharing);
    ScratchDir work;
    MakeProgramGame(*held.program, work.path);
    const DirSnapshot before = Snapshot(work.path);
    Holder holder(work.path, held.name, held.sharing);
    // Wine's Restart Manager names nobody: the holder stays unnamed.
    const std::string found = std::string(held.name) + " is open in another program.";

    const PipeRun check = RunOnPipes(*held.program, work.path, "", {"--check"});
    EXPECT_EQ(ExitCodeOf(check), kTryAgainLater) << check.out << check.err;
    EXPECT_THAT(check.out, HasSubstr(found));
    const PipeRun run = RunOnPipes(*held.program, work.path, held.program->keys);
    EXPECT_EQ(ExitCodeOf(run), kTryAgainLater) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr(found));
    EXPECT_THAT(run.out, HasSubstr("Nothing was changed."));
    EXPECT_THAT(run.out, Not(HasSubstr("Go ahead"))) << "asked anyway";
    EXPECT_EQ(Snapshot(work.path), before);
  }
}

TEST_F(WineSurroundingsTest, AGameStartedWhileTheQuestionWaitsIsFoundAfterTheAnswer) {
  MakeProgramGame(kWine07, dir);
  const DirSnapshot before = Snapshot(dir);
  PtyProcess waiting(UnderWine(kWine07.exe, dir));
  WaitAtQuestion(waiting, kWine07);
  Holder game(dir, "NPCS.DAT", "read-write");
  SendKeys(waiting, "y");
  ASSERT_TRUE(WaitForExit(waiting)) << ScreenText(waiting.term);
  EXPECT_EQ(waiting.exit_info.code, kTryAgainLater) << TranscriptText(waiting.term);
  EXPECT_GE(FindRow(waiting.term, "NPCS.DAT is open in another program."), 0)
      << ScreenText(waiting.term);
  EXPECT_EQ(Snapshot(dir), before);
}

// --- Names and links -------------------------------------------------------------

// A folder on a Linux directory (Wine's drive Z:) can hold two spellings of
// one name. Wine shows a Linux symbolic link to a directory as a reparse
// point, and one to a file as the file itself (the link is then told by
// where its handle leads). A hard link is a second name of one file, as
// CreateHardLink makes on Windows.
struct OddEntry {
  const char* what;
  const WineProgram* program;
  const char* setup;  // shell commands in the game directory
  const char* says;   // a line of the output
};

const OddEntry kOddEntries[] = {
    {"two spellings of USERS.DAT", &kWine07, "head -c 3648 USERS.DAT > users.dat",
     "USERS.DAT is here twice, in spellings that differ only in case:"},
    {"two spellings of NPCS.DAT", &kWineB3, "head -c 2550 NPCS.DAT > Npcs.dat",
     "  Npcs.dat: release 0.08 beta 3, 2 player records"},
    {"two spellings of NEWS.TXT", &kWine07, "echo stale > news.txt",
     "news.txt is here twice, in spellings that differ only in case:"},
    {"two spellings of comments.txt", &kWineB3, "echo stale > COMMENTS.TXT",
     "comments.txt is here twice, in spellings that differ only in case:"},
    {"a symbolic link to the player file", &kWine07,
     "mv USERS.DAT ../users.elsewhere && ln -s ../users.elsewhere USERS.DAT",
     "USERS.DAT is a symbolic link to Z:"},
    {"a symbolic link to a directory", &kWine07,
     "rm OBJECTS.DAT && mkdir ../d && ln -s ../d OBJECTS.DAT", ", which is not a file."},
    {"a record file with a second name", &kWineB3, "ln USERS.DAT ../users.backup",
     "USERS.DAT has 2 names (hard links): converting one would leave the others old."},
};

TEST_F(WineSurroundingsTest, AnEntryThatCannotBeConvertedAsItStandsStopsTheRunChangingNothing) {
  for (const OddEntry& entry : kOddEntries) {
    SCOPED_TRACE(std::string(entry.program->name) + ": " + entry.what);
    ScratchDir work;
    const std::string game = JoinPath(work.path, "GAME");
    MakeProgramGame(*entry.program, game);
    ASSERT_EQ(RunShell("cd '" + game + "' && " + entry.setup), 0);
    const DirSnapshot around = Snapshot(work.path);
    const DirSnapshot before = Snapshot(game);
    const PipeRun check = RunOnPipes(*entry.program, game, "", {"--check"});
    EXPECT_EQ(ExitCodeOf(check), kCannotConvertAsItStands) << check.out << check.err;
    EXPECT_THAT(check.out, HasSubstr(entry.says));
    const PipeRun run = RunOnPipes(*entry.program, game, entry.program->keys);
    EXPECT_EQ(ExitCodeOf(run), kCannotConvertAsItStands) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr(entry.says));
    EXPECT_THAT(run.out, HasSubstr("Nothing was changed."));
    EXPECT_EQ(Snapshot(game), before);
    EXPECT_EQ(Snapshot(work.path), around) << "a file outside the game directory changed";
  }
}

// The advice for a record file with a second name names cmd's commands;
// followed as printed in cmd, it gives the file a name of its own, the run
// goes through, and the other name keeps the old file.
TEST_F(WineSurroundingsTest, TheAdviceForASecondNameWorksAsPrintedInCmd) {
  const std::string game = JoinPath(dir, "GAME");
  MakeProgramGame(kWineB3, game);
  ASSERT_EQ(RunShell("cd '" + game + "' && ln USERS.DAT ../users.backup"), 0);
  const long long old_size = SizeOf(dir, "users.backup");
  const PipeRun check = RunOnPipes(kWineB3, game, "", {"--check"});
  const std::string lead = "Give it a name of its own: ";
  const size_t start = check.out.find(lead);
  ASSERT_NE(start, std::string::npos) << check.out;
  const std::string advice = check.out.substr(
      start + lead.size(), check.out.find_first_of("\r\n", start) - start - lead.size());
  EXPECT_EQ(advice, "copy USERS.DAT USERS.DAT.new && move /y USERS.DAT.new USERS.DAT");
  const PipeRun repair = RunWithPipes(UnderWine("cmd", game, {"/c", advice}), "");
  ASSERT_EQ(ExitCodeOf(repair), 0) << repair.out << repair.err;
  const PipeRun run = RunOnPipes(kWineB3, game, kWineB3.keys);
  EXPECT_EQ(ExitCodeOf(run), 0) << run.out;
  EXPECT_EQ(SizeOf(dir, "users.backup"), old_size);
  EXPECT_EQ(SizeOf(game, "USERS.DAT"), old_size / 1275 * 1276);
}

}  // namespace
