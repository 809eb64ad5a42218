// Where CONVERT.LOG and the files disagree, the files as they stand decide
// and the record settles only what they cannot tell: a record with LF line
// ends, a record deleted after play, a run cut between the two halves of a
// replacing rename (as FAT replaces a file), a backup copied back over a
// converted directory, the other program after a stop, a restored file
// whose bytes cannot tell their release. Both programs where both apply;
// every row checks that no player, no object and no mail of the new game is
// lost, and that --check predicts the run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "background_run.h"
#include "child_process.h"
#include "clean_run.h"
#include "dir_files.h"
#include "programs.h"
#include "record_claims.h"
#include "scratch.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kRecord = "CONVERT.LOG";

using Game = GameWithCleanRun;

// --check, which changes nothing, then the run; --check's exit is the run's
// where the run stops before its question.
struct CheckAndRun {
  FinishedRun check;
  FinishedRun run;
};

CheckAndRun CheckThenRun(const Program& program, const std::string& dir,
                         const std::vector<std::string>& options = {}) {
  const DirSnapshot before = Snapshot(dir);
  std::vector<std::string> check_argv = {program.path, "--check"};
  check_argv.insert(check_argv.end(), options.begin(), options.end());
  CheckAndRun result{RunToEnd(check_argv, dir, ""), {}};
  EXPECT_EQ(Snapshot(dir), before) << "--check changed the directory";
  std::vector<std::string> run_argv = {program.path};
  run_argv.insert(run_argv.end(), options.begin(), options.end());
  result.run = RunToEnd(run_argv, dir, program.keys);
  return result;
}

std::string WithLfLineEnds(std::string text) {
  std::string lf;
  for (char c : text) {
    if (c != '\r') lf += c;
  }
  return lf;
}

// --- The new game's mail -------------------------------------------------------------

// The 0.08 game has written mail since the conversion; whatever became of the
// record, every record file is 0.08 already, so the mail is the new game's.
struct MailRow {
  const char* what;
  std::function<void(const std::string& dir)> change_record;
  const char* check_says;  // what --check tells of the mail, or of the run
};

TEST(FilesDecide, TheNewGamesMailIsKeptWhateverBecameOfTheRecord) {
  const MailRow rows[] = {
      {"the record with LF line ends",
       [](const std::string& dir) {
         const std::string path = JoinPath(dir, kRecord);
         WriteFileText(path, WithLfLineEnds(ReadFileText(path)));
       },
       "A run would change nothing: the directory is converted."},
      {"the record deleted (the documented reset)",
       [](const std::string& dir) {
         ASSERT_EQ(RunShell("rm '" + JoinPath(dir, kRecord) + "'"), 0);
       },
       "kept: no record file is converted"},
  };
  for (const MailRow& row : rows) {
    SCOPED_TRACE(row.what);
    Game game;
    PrepareGame(kConvert07, game, GameCopy::kConverted);
    row.change_record(game.dir);
    WriteFileText(JoinPath(game.dir, "PLAYER1.MIL"), "new mail\r\n");
    WriteFileText(JoinPath(game.dir, "PLAYER7.MIL"), "more new mail\r\n");
    const DirSnapshot played = Snapshot(game.dir);
    const CheckAndRun result = CheckThenRun(kConvert07, game.dir);
    EXPECT_THAT(result.check.output, HasSubstr(row.check_says));
    EXPECT_EQ(result.run.status, result.check.status) << result.run.output;
    EXPECT_EQ(result.run.status, 0) << result.run.output;
    const DirSnapshot after = Snapshot(game.dir);
    EXPECT_EQ(ContentsOf(game.dir, "PLAYER1.MIL"), "new mail\r\n");
    EXPECT_EQ(ContentsOf(game.dir, "PLAYER7.MIL"), "more new mail\r\n");
    EXPECT_TRUE(WithoutRecord(after) == WithoutRecord(played)) << result.run.output;
  }
}

// --- A cut between the two halves of a replacing rename -------------------------------

// FAT replaces USERS.DAT by users.tmp in two steps: the old file goes, then
// the new one takes its name. A cut between them leaves no USERS.DAT and
// every converted player in users.tmp.
void CutBetweenRemovalAndRename(const Game& game, const Program& program, bool keep_record) {
  CopyGame(game.original, game.dir);
  // The record up to the intent of the first step, as the cut leaves it.
  const std::string record = ReadFileText(JoinPath(game.clean, kRecord));
  const size_t intent = record.find("Intent: convert USERS.DAT");
  ASSERT_NE(intent, std::string::npos);
  const size_t intent_end = record.find("\r\n", intent) + 2;
  if (keep_record) WriteFileText(JoinPath(game.dir, kRecord), record.substr(0, intent_end));
  ASSERT_EQ(RunShell("cd '" + game.dir + "' && rm USERS.DAT && cp '" +
                     JoinPath(game.clean, "USERS.DAT") + "' users.tmp"),
            0);
  (void)program;
}

TEST(FilesDecide, ACutBetweenTheHalvesOfAReplacingRenameLosesNoPlayer) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    Game game;
    PrepareGame(*program, game, GameCopy::kConverted);
    const std::string players = ContentsOf(game.clean, "USERS.DAT");

    // The record shows the step begun, and users.tmp is complete: the run
    // gives it its name and goes on to one clean run's files.
    CutBetweenRemovalAndRename(game, *program, true);
    CheckAndRun finished = CheckThenRun(*program, game.dir);
    EXPECT_EQ(finished.check.status, 0) << finished.check.output;
    EXPECT_THAT(finished.check.output, HasSubstr("users.tmp holds it converted"));
    EXPECT_EQ(finished.run.status, 0) << finished.run.output;
    EXPECT_TRUE(WithoutRecord(Snapshot(game.dir)) == WithoutRecord(game.converted))
        << finished.run.output;
    EXPECT_EQ(RecordIn(Snapshot(game.dir)).state, RecordState::kFinished);

    // No record vouches for users.tmp: the run must not begin, and users.tmp
    // is named as possibly the only copy of the players.
    CutBetweenRemovalAndRename(game, *program, false);
    const DirSnapshot cut = Snapshot(game.dir);
    CheckAndRun refused = CheckThenRun(*program, game.dir);
    EXPECT_EQ(refused.check.status, 65) << refused.check.output;
    EXPECT_EQ(refused.run.status, 65) << refused.run.output;
    EXPECT_THAT(refused.run.output, HasSubstr("only copy"));
    EXPECT_EQ(Snapshot(game.dir), cut);
    EXPECT_EQ(ContentsOf(game.dir, "users.tmp"), players);

    // A users.tmp cut short is no converted file: refused all the same.
    CutBetweenRemovalAndRename(game, *program, true);
    ASSERT_EQ(RunShell("truncate -s 1000 '" + JoinPath(game.dir, "users.tmp") + "'"), 0);
    const DirSnapshot torn = Snapshot(game.dir);
    CheckAndRun torn_run = CheckThenRun(*program, game.dir);
    EXPECT_EQ(torn_run.run.status, 65) << torn_run.run.output;
    EXPECT_EQ(Snapshot(game.dir), torn);
  }
}

// --- A backup copied back over the converted directory --------------------------------

TEST(FilesDecide, ABackupCopiedBackIsConvertedAgainAndEveryStepSaysWhatTheFilesShow) {
  Game game;
  PrepareGame(kConvert07, game, GameCopy::kConverted);
  ASSERT_EQ(RunShell("cp -a '" + game.original + "'/. '" + game.dir + "'"), 0);
  const CheckAndRun result = CheckThenRun(kConvert07, game.dir);
  EXPECT_EQ(result.check.status, 0) << result.check.output;
  EXPECT_EQ(result.run.status, 0) << result.run.output;
  // The old side files stand beside the new ones: never "done before".
  EXPECT_THAT(result.run.output, Not(HasSubstr("DONE BEFORE")));
  EXPECT_THAT(result.run.output, HasSubstr("NEWS.DAT already exists."));
  // The old mail goes with the old record files, named before the question.
  const size_t named = result.run.output.find("PLAYER1.MIL");
  const size_t question = result.run.output.find("Go ahead");
  EXPECT_LT(named, question) << result.run.output;
  const DirSnapshot after = Snapshot(game.dir);
  for (const RecordFileOf& file : kConvert07.record_files) {
    EXPECT_EQ(ContentsOf(game.dir, file.name), ContentsOf(game.clean, file.name)) << file.name;
  }
  EXPECT_TRUE(NamesLike(game.dir, "player1.mil").empty());
  EXPECT_EQ(ContentsOf(game.dir, "NEWS.TXT"), ContentsOf(game.original, "NEWS.TXT"));
  EXPECT_EQ(RecordIn(after).state, RecordState::kFinished);
}

// --- The other program ------------------------------------------------------------------

TEST(FilesDecide, TheOtherProgramNeverFinishesAStoppedConversion) {
  Game game;
  PrepareGame(kConvert07, game, GameCopy::kConverted);
  CopyGame(game.original, game.dir);
  MakeReadOnly(JoinPath(game.dir, "OBJECTS.DAT"));
  FinishedRun stopped = RunToEnd({kConvert07.path}, game.dir, kConvert07.keys);
  ASSERT_EQ(stopped.status, 5) << stopped.output;
  ASSERT_EQ(RunShell("chmod u+w '" + JoinPath(game.dir, "OBJECTS.DAT") + "'"), 0);
  const DirSnapshot mended = Snapshot(game.dir);

  CheckAndRun other = CheckThenRun(kConvertB3, game.dir);
  EXPECT_EQ(other.check.status, 65) << other.check.output;
  EXPECT_EQ(other.run.status, 65) << other.run.output;
  EXPECT_THAT(other.run.output, HasSubstr("convert07 finishes it"));
  EXPECT_EQ(Snapshot(game.dir), mended);

  FinishedRun finish = RunToEnd({kConvert07.path}, game.dir, kConvert07.keys);
  EXPECT_EQ(finish.status, 0) << finish.output;
  EXPECT_TRUE(WithoutRecord(Snapshot(game.dir)) == WithoutRecord(game.converted)) << finish.output;
}

// A 0.07 game whose player files are empty: convertb3 cannot tell it from a
// beta-3 game by them, but its finished record covers only its own steps, so
// convert07 still converts the objects, the side files and the mail.
TEST(FilesDecide, TheOtherProgramsFinishedRecordCoversOnlyItsOwnSteps) {
  ScratchDir scratch;
  const std::string dir = JoinPath(scratch.path, "GAME");
  MakeGame("07 '" + dir + "' --side-files --users 0 --npcs 0");
  FinishedRun b3 = RunToEnd({kConvertB3.path}, dir, kConvertB3.keys);
  ASSERT_EQ(b3.status, 0) << b3.output;
  CheckAndRun result = CheckThenRun(kConvert07, dir);
  EXPECT_EQ(result.check.status, 0) << result.check.output;
  EXPECT_EQ(result.run.status, 0) << result.run.output;
  EXPECT_EQ(SizeOf(dir, "objects.dat") % 892, 0) << result.run.output;
  EXPECT_TRUE(NamesLike(dir, "news.txt").empty()) << result.run.output;
  EXPECT_TRUE(NamesLike(dir, "player1.mil").empty()) << result.run.output;
}

// --- A restored file the bytes cannot decide, under a finished record -------------------

// A USERS.DAT of 319 0.07 records whose only telling bytes are a name at
// the start: the size is also 304 records of 0.08, and the bytes cannot
// tell. The record gave USERS.DAT another size, so it does not vouch for
// this file: refused with 65 as without a record, and --from names the
// release.
TEST(FilesDecide, ARestoredFileTheBytesCannotDecideIsRefusedUntilTheReleaseIsNamed) {
  Game game;
  PrepareGame(kConvert07, game, GameCopy::kConverted);
  std::string users(319 * 1216, '\0');
  users.replace(0, 6,
                "\x05"
                "Alice");
  WriteFileText(JoinPath(game.dir, "USERS.DAT"), users);
  const DirSnapshot restored = Snapshot(game.dir);
  CheckAndRun refused = CheckThenRun(kConvert07, game.dir);
  EXPECT_EQ(refused.check.status, 65) << refused.check.output;
  EXPECT_EQ(refused.run.status, 65) << refused.run.output;
  EXPECT_THAT(refused.run.output, HasSubstr("--from 0.07"));
  EXPECT_EQ(Snapshot(game.dir), restored);

  CheckAndRun stated = CheckThenRun(kConvert07, game.dir, {"--from", "0.07"});
  EXPECT_EQ(stated.check.status, 0) << stated.check.output;
  EXPECT_EQ(stated.run.status, 0) << stated.run.output;
  EXPECT_THAT(stated.run.output, HasSubstr("--from takes it for 0.07"));
  EXPECT_EQ(SizeOf(game.dir, "USERS.DAT"), 319 * 1276);
}

}  // namespace

namespace {

// --- A 0.08 file with a torn last record ----------------------------------------------

// The game stopped while it appended a player, or a copy was cut short: the
// whole records are 0.08, and the bytes over never make the file the
// program's own old release. With the record or without it, the file is
// left as it is, the bytes over named.
TEST(FilesDecide, A08FileWithATornLastRecordIsLeftAsItIs) {
  for (const Program* program : kPrograms) {
    for (const bool with_record : {true, false}) {
      SCOPED_TRACE(program->name + (with_record ? ", with the record" : ", no record"));
      Game game;
      PrepareGame(*program, game, GameCopy::kConverted);
      if (!with_record) {
        ASSERT_EQ(RunShell("rm '" + JoinPath(game.dir, kRecord) + "'"), 0);
      }
      const std::string users = JoinPath(game.dir, "USERS.DAT");
      WriteFileText(users, ReadFileText(users) + std::string(204, 'x'));
      const std::string torn = ReadFileText(users);
      const CheckAndRun result = CheckThenRun(*program, game.dir);
      // With the record, the run has nothing to do; without, the file is
      // named 0.08 with its bytes over, and left.
      const std::string told =
          with_record ? "A run would change nothing: the directory is converted."
                      : "release 0.08, 30 player records of 1276 bytes and 204 bytes over";
      EXPECT_THAT(result.check.output, HasSubstr(told));
      EXPECT_EQ(result.run.status, 0) << result.run.output;
      EXPECT_EQ(ReadFileText(users), torn) << result.run.output;
    }
  }
}

}  // namespace
