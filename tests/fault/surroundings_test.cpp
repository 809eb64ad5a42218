// What stands around a run: another run in the same directory, the game
// still holding a file open, names that differ only in letter case, links,
// and an operator's own file under a temporary name. Both programs, for
// real, on pipes and in a terminal.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "background_run.h"
#include "clean_run.h"
#include "dir_files.h"
#include "programs.h"
#include "pty_screen.h"
#include "scratch.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Waits (5 s at most) until the process's descriptor 3 is the named file in
// the game directory: until then it may be another one, inherited before
// the shell that opens the file began.
bool WaitUntilHolding(pid_t pid, const std::string& name) {
  const std::string fd_link = "/proc/" + std::to_string(pid) + "/fd/3";
  for (int i = 0; i < 500; ++i) {
    char target[4096];
    const ssize_t length = readlink(fd_link.c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, static_cast<size_t>(length)).ends_with("/" + name)) {
      return true;
    }
    usleep(10000);
  }
  return false;
}

constexpr int kTryAgainLater = 75;
constexpr int kCannotConvertAsItStands = 65;

// The directory holds exactly the expected files; names the ones that
// differ (the files are too large to print).
testing::AssertionResult Holds(const std::string& dir, const DirSnapshot& expected) {
  const DirSnapshot actual = Snapshot(dir);
  if (actual == expected) return testing::AssertionSuccess();
  testing::AssertionResult failure = testing::AssertionFailure();
  for (const auto& [name, contents] : expected) {
    auto found = actual.find(name);
    if (found == actual.end())
      failure << name << " is missing; ";
    else if (found->second != contents)
      failure << name << " differs; ";
  }
  for (const auto& entry : actual) {
    if (!expected.contains(entry.first)) failure << entry.first << " is new; ";
  }
  return failure;
}

// --- One run at a time ------------------------------------------------------------

TEST(OneRunAtATime, TwoRunsStartedTogetherLeaveExactlyTheCleanResult) {
  // Gaps in microseconds between the two starts: the second run meets the
  // first at its start, in the middle of its files, and near its end.
  const int kGaps[] = {0, 0, 200, 1000, 3000, 10000, 30000, 60000};
  for (const Program* first : kPrograms) {
    GameWithCleanRun game;
    MakeGameWithCleanRun(*first, game, "--users 40000 --npcs 20000");
    const DirSnapshot& clean = game.converted;
    const DirSnapshot original = Snapshot(game.original);
    int refused = 0;
    for (const int gap : kGaps) {
      // Either program may be the second: the lock is one for both.
      for (const Program* second : kPrograms) {
        SCOPED_TRACE(first->name + " then " + second->name + " after " + std::to_string(gap) +
                     " us");
        ScratchDir work;
        const std::string dir = JoinPath(work.path, "GAME");
        CopyGame(game.original, dir);
        BackgroundRun a = StartInBackground({first->path}, dir, first->keys);
        const pid_t a_pid = a.pid;
        usleep(static_cast<useconds_t>(gap));
        BackgroundRun b = StartInBackground({second->path}, dir, second->keys);
        const std::string b_output = TakeOutput(b);
        const int b_status = WaitForEnd(b);
        const std::string a_output = TakeOutput(a);
        const int a_status = WaitForEnd(a);
        // With no gap the second may be the one at work: the other program
        // then refuses the files of this release, changing nothing.
        if (a_status == kTryAgainLater) {
          ++refused;
          // Its pid, unless it had ended before the look at the locks.
          EXPECT_THAT(a_output, HasSubstr("Another conversion is at work in this directory"));
          EXPECT_EQ(b_status, second == first ? 0 : kCannotConvertAsItStands) << b_output;
          EXPECT_TRUE(Holds(dir, second == first ? clean : original));
          continue;
        }
        EXPECT_TRUE(Holds(dir, clean)) << "first:\n" << a_output << "\nsecond:\n" << b_output;
        EXPECT_EQ(a_status, 0) << a_output;
        if (b_status == kTryAgainLater) {
          ++refused;
          // With the first's pid, unless the first had ended between the
          // lock refused and the look at who holds it.
          EXPECT_THAT(b_output, HasSubstr("Another conversion is at work in this directory"));
          if (b_output.find("in this directory (process ") != std::string::npos) {
            EXPECT_THAT(b_output,
                        HasSubstr("in this directory (process " + std::to_string(a_pid) + ")"));
          }
          EXPECT_THAT(b_output, HasSubstr("Nothing was changed."));
        } else if (second == first) {
          // Started after the first had ended: its files are 0.08 already.
          EXPECT_EQ(b_status, 0) << b_output;
        } else {
          // The other program on a converted directory: 0.08 files are
          // left as they are, and the side files were handled.
          EXPECT_TRUE(b_status == 0 || b_status == kCannotConvertAsItStands) << b_output;
        }
      }
    }
    // Most starts meet a run at work; the test means nothing otherwise.
    EXPECT_GE(refused, 6) << first->name;
  }
}

TEST(OneRunAtATime, ARunWaitingAtItsQuestionKeepsEveryOtherRunOut) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    GameWithCleanRun game;
    MakeGameWithCleanRun(*program, game, "");
    ScratchDir work;
    const std::string dir = JoinPath(work.path, "GAME");
    CopyGame(game.original, dir);
    RunOptions options;
    options.program = program->path;
    options.dir = dir;
    PtyProcess waiting(options);
    // convertb3 waits in its menu; convert07 at its question.
    ASSERT_TRUE(WaitForText(waiting, program == &kConvert07 ? "Go ahead" : "(A)bort"));
    const DirSnapshot before = Snapshot(dir);
    for (const Program* other : kPrograms) {
      SCOPED_TRACE("then " + other->name);
      FinishedRun refused = RunToEnd({other->path}, dir, other->keys);
      EXPECT_EQ(refused.status, kTryAgainLater) << refused.output;
      EXPECT_THAT(refused.output, HasSubstr("(process " + std::to_string(waiting.pid) + ")"));
      FinishedRun check = RunToEnd({other->path, "--check"}, dir, "");
      EXPECT_EQ(check.status, kTryAgainLater) << check.output;
      EXPECT_EQ(Snapshot(dir), before);
    }
    // --check only looked: the waiting run goes through.
    SendKeys(waiting, program->keys);
    ASSERT_TRUE(WaitForExit(waiting));
    EXPECT_EQ(waiting.exit_info.code, 0) << waiting.output;
    EXPECT_TRUE(Holds(dir, game.converted));
  }
}

// A killed run can remove nothing: the kernel's lock goes with it, and its
// lock file, left behind, names a process that has ended; the next run
// takes it over and leaves none.
TEST(OneRunAtATime, AKilledRunsLockIsTakenOverByTheNextRun) {
  const Program& program = kConvert07;
  GameWithCleanRun game;
  MakeGameWithCleanRun(program, game, "");
  ScratchDir work;
  const std::string dir = JoinPath(work.path, "GAME");
  CopyGame(game.original, dir);
  RunOptions options;
  options.program = program.path;
  options.dir = dir;
  {
    PtyProcess waiting(options);
    ASSERT_TRUE(WaitForText(waiting, "Go ahead"));
    ASSERT_EQ(kill(waiting.pid, SIGKILL), 0);
    ASSERT_TRUE(WaitForExit(waiting));
  }
  std::vector<std::string> left = ListDir(game.original);
  left.push_back("CONVERT.LCK");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(ListDir(dir), left);
  FinishedRun run = RunToEnd({program.path}, dir, program.keys);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Holds(dir, game.converted));
}

// --- The game still running ----------------------------------------------------------

TEST(TheGameStopped, AFileHeldOpenByAnotherProcessStopsTheRunBeforeItsQuestion) {
  struct Held {
    const Program* program;
    const char* name;
  };
  const Held kHeld[] = {
      {&kConvert07, "USERS.DAT"},   {&kConvert07, "OBJECTS.DAT"}, {&kConvert07, "NEWS.TXT"},
      {&kConvert07, "PLAYER3.MIL"}, {&kConvertB3, "NPCS.DAT"},    {&kConvertB3, "comments.txt"},
  };
  for (const Held& held : kHeld) {
    SCOPED_TRACE(held.program->name + " with " + held.name + " held open");
    ScratchDir work;
    MakeProgramGame(*held.program, work.path, "");
    const DirSnapshot before = Snapshot(work.path);
    // The holder: a child that keeps the file open, as the game would.
    BackgroundRun holder = StartInBackground(
        {"/bin/sh", "-c", std::string("exec sleep 30 3<") + held.name}, work.path, "");
    ASSERT_TRUE(WaitUntilHolding(holder.pid, held.name));
    const std::string names_holder =
        std::string(held.name) + " is open in process " + std::to_string(holder.pid) + " (sleep).";

    FinishedRun check = RunToEnd({held.program->path, "--check"}, work.path, "");
    EXPECT_EQ(check.status, kTryAgainLater) << check.output;
    EXPECT_THAT(check.output, HasSubstr(names_holder));
    FinishedRun run = RunToEnd({held.program->path}, work.path, held.program->keys);
    EXPECT_EQ(run.status, kTryAgainLater) << run.output;
    EXPECT_THAT(run.output, HasSubstr(names_holder));
    EXPECT_THAT(run.output, Not(HasSubstr("Go ahead"))) << "asked anyway";
    EXPECT_EQ(Snapshot(work.path), before);
    KillAndWait(holder);
  }
}

TEST(TheGameStopped, AGameStartedWhileTheQuestionWaitsIsFoundAfterTheAnswer) {
  const Program& program = kConvert07;
  ScratchDir work;
  MakeProgramGame(program, work.path, "");
  const DirSnapshot before = Snapshot(work.path);
  RunOptions options;
  options.program = program.path;
  options.dir = work.path;
  PtyProcess waiting(options);
  ASSERT_TRUE(WaitForText(waiting, "Go ahead"));
  BackgroundRun game =
      StartInBackground({"/bin/sh", "-c", "exec sleep 30 3<>NPCS.DAT"}, work.path, "");
  ASSERT_TRUE(WaitUntilHolding(game.pid, "NPCS.DAT"));
  SendKeys(waiting, "y");
  ASSERT_TRUE(WaitForExit(waiting));
  EXPECT_EQ(waiting.exit_info.code, kTryAgainLater) << waiting.output;
  EXPECT_THAT(waiting.output, HasSubstr("NPCS.DAT is open in process " + std::to_string(game.pid)));
  EXPECT_EQ(Snapshot(work.path), before);
  KillAndWait(game);
}

// --- Names and links -----------------------------------------------------------------

struct OddEntry {
  const char* what;
  const Program* program;
  const char* setup;  // shell commands in the game directory
  int status;
  const char* says;  // a line of the screen
};

const OddEntry kOddEntries[] = {
    {"two spellings of USERS.DAT", &kConvert07, "head -c 3648 USERS.DAT > users.dat", 65,
     "USERS.DAT is here twice, in spellings that differ only in case:"},
    {"two spellings of NPCS.DAT", &kConvertB3, "head -c 2550 NPCS.DAT > Npcs.dat", 65,
     "  Npcs.dat: release 0.08 beta 3, 2 player records"},
    {"two spellings of NEWS.TXT", &kConvert07, "echo stale > news.txt", 65,
     "news.txt is here twice, in spellings that differ only in case:"},
    {"two spellings of comments.txt", &kConvertB3, "echo stale > COMMENTS.TXT", 65,
     "comments.txt is here twice, in spellings that differ only in case:"},
    {"a symbolic link to the player file", &kConvert07,
     "mv USERS.DAT ../users.elsewhere && ln -s ../users.elsewhere USERS.DAT", 65,
     "USERS.DAT is a symbolic link to "},
    {"a link that leads nowhere", &kConvertB3, "rm NPCS.DAT && ln -s nowhere NPCS.DAT", 65,
     "NPCS.DAT is a symbolic link that leads to no file."},
    {"a link to a directory", &kConvert07, "rm OBJECTS.DAT && mkdir ../d && ln -s ../d OBJECTS.DAT",
     65, ", which is not a file."},
    {"a record file with a second name", &kConvertB3, "ln USERS.DAT ../users.backup", 65,
     "USERS.DAT has 2 names (hard links): converting one would leave the others old."},
};

TEST(NamesAndLinks, AnEntryThatCannotBeConvertedAsItStandsStopsTheRunChangingNothing) {
  for (const OddEntry& entry : kOddEntries) {
    SCOPED_TRACE(entry.program->name + ": " + entry.what);
    ScratchDir work;
    const std::string dir = JoinPath(work.path, "GAME");
    MakeProgramGame(*entry.program, dir, "");
    ASSERT_EQ(RunShell("cd '" + dir + "' && " + entry.setup), 0);
    const DirSnapshot before = Snapshot(work.path);
    const DirSnapshot game_before = Snapshot(dir);
    FinishedRun check = RunToEnd({entry.program->path, "--check"}, dir, "");
    EXPECT_EQ(check.status, entry.status) << check.output;
    EXPECT_THAT(check.output, HasSubstr(entry.says));
    FinishedRun run = RunToEnd({entry.program->path}, dir, entry.program->keys);
    EXPECT_EQ(run.status, entry.status) << run.output;
    EXPECT_THAT(run.output, HasSubstr(entry.says));
    EXPECT_THAT(run.output, HasSubstr("Nothing was changed."));
    EXPECT_EQ(Snapshot(dir), game_before);
    EXPECT_EQ(Snapshot(work.path), before) << "a file outside the game directory changed";
  }
}

// The advice for a record file with a second name, followed as printed in a
// shell: the file gets a name of its own, the run goes through, and the
// other name keeps the old file.
TEST(NamesAndLinks, TheAdviceForASecondNameWorksAsPrinted) {
  ScratchDir work;
  const std::string dir = JoinPath(work.path, "GAME");
  MakeProgramGame(kConvertB3, dir, "");
  ASSERT_EQ(RunShell("cd '" + dir + "' && ln USERS.DAT ../users.backup"), 0);
  const long long old_size = SizeOf(work.path, "users.backup");
  FinishedRun check = RunToEnd({kConvertB3.path, "--check"}, dir, "");
  const std::string lead = "Give it a name of its own: ";
  const size_t start = check.output.find(lead);
  ASSERT_NE(start, std::string::npos) << check.output;
  const std::string advice = check.output.substr(
      start + lead.size(), check.output.find_first_of("\r\n", start) - start - lead.size());
  EXPECT_EQ(advice, "cp USERS.DAT USERS.DAT.new && mv USERS.DAT.new USERS.DAT");
  ASSERT_EQ(RunShell("cd '" + dir + "' && " + advice), 0);
  FinishedRun run = RunToEnd({kConvertB3.path}, dir, kConvertB3.keys);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(SizeOf(work.path, "users.backup"), old_size);
  EXPECT_EQ(SizeOf(dir, "USERS.DAT"), old_size / 1275 * 1276);
}

TEST(NamesAndLinks, EverySpellingOfAMilFileIsDeleted) {
  ScratchDir work;
  MakeProgramGame(kConvert07, work.path, "");
  WriteFileText(JoinPath(work.path, "player2.mil"), "other spelling\n");
  FinishedRun run = RunToEnd({kConvert07.path}, work.path, kConvert07.keys);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(NamesLike(work.path, "player2.mil"), std::vector<std::string>{});
  EXPECT_THAT(run.output, HasSubstr("6 files deleted."));
}

// An entry under a temporary name is named before the run replaces it: an
// operator's own file (no run the record of the conversion knows left it),
// and the leftover of the stopped run the record shows.
TEST(NamesAndLinks, AFileUnderATemporaryNameIsNamedBeforeTheRunReplacesIt) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    ScratchDir work;
    MakeProgramGame(*program, work.path, "");
    WriteFileText(JoinPath(work.path, "USERS.TMP"), "the operator's notes\n");
    FinishedRun check = RunToEnd({program->path, "--check"}, work.path, "");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_THAT(
        check.output,
        HasSubstr(
            "USERS.TMP is here, left by no run CONVERT.LOG records: a run would replace it."));
    EXPECT_THAT(check.output, HasSubstr("Move it out of the game directory first if it is yours."));
    FinishedRun run = RunToEnd({program->path}, work.path, program->keys);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(
        run.output,
        HasSubstr("USERS.TMP is here, left by no run CONVERT.LOG records: the run replaces it."));
    EXPECT_EQ(NamesLike(work.path, "users.tmp"), std::vector<std::string>{});
  }
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name + ", a stopped run's leftover");
    ScratchDir work;
    MakeProgramGame(*program, work.path, "");
    const long long size = SizeOf(work.path, "users.dat");
    WriteFileText(JoinPath(work.path, "CONVERT.LOG"),
                  "Vantrel conversion record\r\nProgram: " + program->name +
                      " 0.8.0\r\nStarted: 2026-12-13T09:46:06Z\r\nIntent: convert USERS.DAT " +
                      std::to_string(size) + " -> " + std::to_string(size / 1216 * 1276) + "\r\n");
    WriteFileText(JoinPath(work.path, "users.tmp"), "half a converted file");
    FinishedRun check = RunToEnd({program->path, "--check"}, work.path, "");
    EXPECT_THAT(check.output,
                HasSubstr("users.tmp is here, left by the stopped run CONVERT.LOG records: "
                          "a run would replace it."));
    EXPECT_THAT(check.output, Not(HasSubstr("Move it out")));
    FinishedRun run = RunToEnd({program->path}, work.path, program->keys);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output,
                HasSubstr("users.tmp is here, left by the stopped run CONVERT.LOG records: "
                          "the run replaces it."));
    EXPECT_EQ(NamesLike(work.path, "users.tmp"), std::vector<std::string>{});
  }
}

}  // namespace
