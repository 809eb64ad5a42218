// --undo, with the real programs on generated games with side files and
// mail: a conversion (finished, stopped by a file error, or killed at any
// file-changing call) and then an undo leave the game directory as it was
// before, byte for byte and under the same names; the kept folder is gone
// and the record of the conversion is marked undone, so that the next run
// is a first run. An undo killed at any of its own file-changing calls and
// run again ends the same way. Where the game has run since the conversion,
// the question says so, No changes nothing, and Yes keeps the game's newer
// file in the folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "background_run.h"
#include "dir_files.h"
#include "programs.h"
#include "record_claims.h"
#include "scratch.h"
#include "syscall_trace.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kNothingToUndo = 69;

// make_game's options: side files and mail.
const std::string kGameOptions = " --side-files --users 30 --npcs 20";

std::string KeptFolder(const Program& program) {
  return program.name == "convert07" ? "OLD07" : "OLDB3";
}

// The game directory without its record, for comparison with the original.
DirSnapshot FilesOf(const std::string& game) {
  return WithoutRecord(Snapshot(game));
}

FinishedRun Undo(const Program& program, const std::string& game, const std::string& keys) {
  return RunToEnd({program.path, "--undo"}, game, keys);
}

class UndoTest : public ::testing::Test {
 protected:
  // A generated game of the program's release; returns a copy to work on.
  std::string MakeInstallation(const Program& program) {
    original_dir_ = JoinPath(dir_, "original-" + program.name);
    RemoveTree(original_dir_);
    MakeGame(program.release + " " + original_dir_ + kGameOptions);
    original_ = Snapshot(original_dir_);
    const std::string game = JoinPath(dir_, "game-" + program.name);
    CopyGame(original_dir_, game);
    return game;
  }

  // The undo went through: every file as before the conversion, the folder
  // gone, the record marked undone.
  void ExpectUndone(const Program& program, const std::string& game) {
    ExpectSameFiles(FilesOf(game), original_);
    EXPECT_FALSE(PathExists(JoinPath(game, KeptFolder(program))));
    const ConversionRecord record = RecordIn(Snapshot(game));
    EXPECT_EQ(record.state, RecordState::kNone);
  }

  ScratchDir scratch_;
  const std::string& dir_ = scratch_.path;
  std::string original_dir_;
  DirSnapshot original_;
};

TEST_F(UndoTest, ConvertThenUndoGivesBackTheOriginalAndTheNextRunIsAFirstRun) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    const std::string game = MakeInstallation(*program);
    FinishedRun run = RunToEnd({program->path}, game, program->keys);
    ASSERT_EQ(run.status, 0) << run.output;
    const DirSnapshot converted = FilesOf(game);
    // The old record files are kept, linked: their bytes are the originals.
    const std::string kept = JoinPath(game, KeptFolder(*program));
    for (const RecordFileOf& file : program->record_files) {
      EXPECT_EQ(ContentsOf(kept, file.name), ContentsOf(original_dir_, file.name)) << file.name;
    }
    if (program->deletes_mil_files) {
      EXPECT_EQ(NamesLike(kept, "PLAYER1.MIL").size(), 1u);
    }
    EXPECT_EQ(RecordIn(Snapshot(game)).Current().kept_folder, KeptFolder(*program));

    // --check --undo tells and changes nothing.
    FinishedRun check = RunToEnd({program->path, "--check", "--undo"}, game, "");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_THAT(check.output, HasSubstr("An undo would go through."));
    ExpectSameFiles(FilesOf(game), converted);

    // The question defaults to No.
    FinishedRun declined = Undo(*program, game, "\r");
    EXPECT_EQ(declined.status, 0) << declined.output;
    EXPECT_THAT(declined.output, HasSubstr("Aborted."));
    ExpectSameFiles(FilesOf(game), converted);

    FinishedRun undo = Undo(*program, game, "y");
    EXPECT_EQ(undo.status, 0) << undo.output;
    ExpectUndone(*program, game);

    FinishedRun check_undone = RunToEnd({program->path, "--check"}, game, "");
    EXPECT_THAT(check_undone.output,
                HasSubstr("CONVERT.LOG: its conversion was undone; the files decide."));

    // A second undo: nothing to undo, nothing changed.
    const DirSnapshot undone = Snapshot(game);
    FinishedRun again = Undo(*program, game, "y");
    EXPECT_EQ(again.status, kNothingToUndo) << again.output;
    EXPECT_THAT(again.output, HasSubstr("nothing to undo"));
    EXPECT_EQ(Snapshot(game), undone);
    FinishedRun check_again = RunToEnd({program->path, "--check", "--undo"}, game, "");
    EXPECT_EQ(check_again.status, kNothingToUndo) << check_again.output;

    // Converted again, as a first run converts: the same files, a record of
    // one finished run that the undo's lines do not confuse.
    FinishedRun rerun = RunToEnd({program->path}, game, program->keys);
    EXPECT_EQ(rerun.status, 0) << rerun.output;
    EXPECT_EQ(rerun.output, run.output);
    ExpectSameFiles(FilesOf(game), converted);
    const ConversionRecord record = RecordIn(Snapshot(game));
    EXPECT_EQ(record.state, RecordState::kFinished);
    EXPECT_FALSE(record.Current().undo_begun);
    EXPECT_EQ(Undo(*program, game, "y").status, 0);
    ExpectUndone(*program, game);
  }
}

// No copy of a player's mail is deleted. A case twin (player1.mil beside
// PLAYER1.MIL) goes into OLD07/MORE1, and the undo leaves it there, named. A
// restored backup converted again (with a later PLAYER2.MIL) is a new
// conversion that keeps in a folder of its own, OLD07_2: the undo gives
// back the directory as that conversion found it, and OLD07 is untouched;
// a second undo then undoes the first conversion, the later mail going into
// OLD07's NEWER.
TEST_F(UndoTest, NoCopyOfMailIsDeleted) {
  const Program& program = kConvert07;
  const std::string game = MakeInstallation(program);
  WriteFileText(JoinPath(game, "player1.mil"), "the twin's own mail\r\n");
  ASSERT_EQ(RunToEnd({program.path}, game, program.keys).status, 0);
  const std::string folder = JoinPath(game, KeptFolder(program));
  const std::string more = JoinPath(folder, "MORE1");
  EXPECT_EQ(ContentsOf(folder, "PLAYER1.MIL"), original_.at("PLAYER1.MIL"));
  EXPECT_EQ(ContentsOf(more, "player1.mil"), "the twin's own mail\r\n");
  const DirSnapshot first_folder = Snapshot(folder);

  // The backup copied back over the game (cp -a backup/. game/), with a
  // later PLAYER2.MIL, and converted again.
  for (const auto& [name, bytes] : original_) WriteFileText(JoinPath(game, name), bytes);
  WriteFileText(JoinPath(game, "PLAYER2.MIL"), "mail written after the backup\r\n");
  const DirSnapshot restored = FilesOf(game);
  FinishedRun again = RunToEnd({program.path}, game, program.keys);
  ASSERT_EQ(again.status, 0) << again.output;
  const std::string second = JoinPath(game, "OLD07_2");
  EXPECT_EQ(ContentsOf(second, "PLAYER2.MIL"), "mail written after the backup\r\n");
  EXPECT_EQ(Snapshot(folder), first_folder) << "the first conversion's folder is its own";

  FinishedRun undo = Undo(program, game, "y");
  EXPECT_EQ(undo.status, 0) << undo.output;
  ExpectSameFiles(FilesOf(game), restored);

  FinishedRun check = RunToEnd({program.path, "--check", "--undo"}, game, "");
  EXPECT_THAT(check.output,
              HasSubstr("OLD07/MORE1/player1.mil: a second copy of a file put back, left"));
  FinishedRun first = Undo(program, game, "y");
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_THAT(first.output, HasSubstr("OLD07 is left: it holds files the undo did not put back"));
  DirSnapshot files = FilesOf(game);
  EXPECT_EQ(files.erase(KeptFolder(program)), 1u);
  ExpectSameFiles(files, WithoutRecord(original_));
  EXPECT_EQ(ContentsOf(more, "player1.mil"), "the twin's own mail\r\n");
  EXPECT_EQ(ContentsOf(JoinPath(folder, "NEWER"), "PLAYER2.MIL"),
            "mail written after the backup\r\n");
}

// A restored backup with a later mail file, converted again and killed on
// entering each file-changing call, then run again: every copy of every
// mail file is still somewhere in the game directory, and the undo gives
// back the directory as the second conversion found it.
TEST_F(UndoTest, ARestoredBackupsMailSurvivesAKillAtEveryCall) {
  if (!TraceSupported()) GTEST_SKIP() << "the tracer knows the system calls of x86-64 only";
  const Program& program = kConvert07;
  const std::string game = MakeInstallation(program);
  ASSERT_EQ(RunToEnd({program.path}, game, program.keys).status, 0);
  for (const auto& [name, bytes] : original_) WriteFileText(JoinPath(game, name), bytes);
  const std::string later = "mail written after the backup\r\n";
  WriteFileText(JoinPath(game, "PLAYER2.MIL"), later);
  DirSnapshot restored = FilesOf(game);
  restored.erase(KeptFolder(program));
  const std::string before_second = JoinPath(dir_, "restored");
  CopyGame(game, before_second);
  std::vector<std::string> mail;  // every copy that must survive
  for (const auto& [name, bytes] : original_) {
    if (name.ends_with(".MIL")) mail.push_back(bytes);
  }
  mail.push_back(later);

  const KilledRun whole = RunKilledAtCall({program.path}, game, program.keys, -1);
  ASSERT_EQ(whole.status, 0);
  for (int kill_at = 0; kill_at < whole.calls; ++kill_at) {
    SCOPED_TRACE("killed on entering file-changing call " + std::to_string(kill_at));
    CopyGame(before_second, game);
    ASSERT_TRUE(RunKilledAtCall({program.path}, game, program.keys, kill_at).killed);
    FinishedRun rerun = RunToEnd({program.path}, game, program.keys);
    EXPECT_EQ(rerun.status, 0) << rerun.output;
    const DirSnapshot tree = TreeSnapshot(game);
    for (const std::string& bytes : mail) {
      EXPECT_TRUE(std::any_of(tree.begin(), tree.end(),
                              [&](const auto& entry) { return entry.second == bytes; }))
          << "a copy of mail is lost: " << bytes.size() << " bytes";
    }
    FinishedRun undo = Undo(program, game, "y");
    EXPECT_EQ(undo.status, 0) << undo.output;
    DirSnapshot files = FilesOf(game);
    files.erase(KeptFolder(program));
    ExpectSameFiles(files, restored);
    if (HasFailure()) break;
  }
  std::printf("convert07 on a restored backup: killed at each of %d calls\n", whole.calls);
}

// A hand-edited record cannot send the undo outside the game directory: a
// Keep line with a path, and a name with a path in the mail step's intent
// line, are damage (65), and nothing changes.
TEST_F(UndoTest, AHandEditedRecordCannotReachOutsideTheGameDirectory) {
  const Program& program = kConvert07;
  const std::string game = MakeInstallation(program);
  ASSERT_EQ(RunToEnd({program.path}, game, program.keys).status, 0);
  const std::string record = JoinPath(game, "CONVERT.LOG");
  const std::string victim = JoinPath(dir_, "PLAYER9.MIL");
  WriteFileText(victim, "not the game's\r\n");
  WriteFileText(JoinPath(game, "OLD07/PLAYER9.MIL"), "bait\r\n");
  ASSERT_EQ(
      RunShell("sed -i 's|^\\(Intent: delete PLAYER\\*.MIL:.*\\)\\r$|\\1 ../PLAYER9.MIL\\r|' '" +
               record + "'"),
      0);
  ASSERT_THAT(ContentsOf(game, "CONVERT.LOG"), HasSubstr(" ../PLAYER9.MIL\r\n"));
  const DirSnapshot edited = Snapshot(game);
  FinishedRun undo = Undo(program, game, "y");
  EXPECT_EQ(undo.status, 65) << undo.output;
  EXPECT_EQ(Snapshot(game), edited);
  EXPECT_EQ(ContentsOf(dir_, "PLAYER9.MIL"), "not the game's\r\n");
  EXPECT_EQ(ContentsOf(JoinPath(game, "OLD07"), "PLAYER9.MIL"), "bait\r\n");

  RemoveTree(game);
  CopyGame(original_dir_, game);
  ASSERT_EQ(RunToEnd({program.path}, game, program.keys).status, 0);
  ASSERT_EQ(RunShell("sed -i 's|^Keep: OLD07|Keep: ../OLD07|' '" + record + "'"), 0);
  const DirSnapshot before = Snapshot(game);
  FinishedRun damaged = Undo(program, game, "y");
  EXPECT_EQ(damaged.status, 65) << damaged.output;
  EXPECT_EQ(Snapshot(game), before);
}

TEST_F(UndoTest, NothingToUndoWithoutAKeepingConversion) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    const std::string game = MakeInstallation(*program);
    FinishedRun none = Undo(*program, game, "y");
    EXPECT_EQ(none.status, kNothingToUndo) << none.output;
    EXPECT_EQ(Snapshot(game), original_);
    // A conversion whose kept folder was deleted (the room freed).
    ASSERT_EQ(RunToEnd({program->path}, game, program->keys).status, 0);
    ASSERT_EQ(RunShell("rm -rf '" + JoinPath(game, KeptFolder(*program)) + "'"), 0);
    const DirSnapshot converted = Snapshot(game);
    FinishedRun gone = Undo(*program, game, "y");
    EXPECT_EQ(gone.status, kNothingToUndo) << gone.output;
    EXPECT_THAT(gone.output, HasSubstr("is gone"));
    EXPECT_EQ(Snapshot(game), converted);
  }
}

// A record that cannot be read (here a folder of its name) is not "nothing
// to undo": the undo cannot tell, and stops with the file error before its
// question; --check --undo says so with 67.
TEST_F(UndoTest, ARecordThatCannotBeReadStopsTheUndoWithItsError) {
  const Program& program = kConvert07;
  const std::string game = MakeInstallation(program);
  ASSERT_EQ(RunToEnd({program.path}, game, program.keys).status, 0);
  const std::string record = JoinPath(game, "CONVERT.LOG");
  ASSERT_EQ(rename(record.c_str(), JoinPath(dir_, "CONVERT.LOG").c_str()), 0);
  ASSERT_EQ(mkdir(record.c_str(), 0755), 0);
  const DirSnapshot before = Snapshot(game);
  FinishedRun check = RunToEnd({program.path, "--check", "--undo"}, game, "");
  EXPECT_EQ(check.status, 67) << check.output;
  EXPECT_THAT(check.output,
              HasSubstr("An undo would stop with Runtime error 005 at open of CONVERT.LOG."));
  FinishedRun undo = Undo(program, game, "y");
  EXPECT_EQ(undo.status, 5) << undo.output;
  EXPECT_TRUE(
      undo.output.ends_with("Nothing was changed.\r\n"
                            "Runtime error 005 at open of CONVERT.LOG: is a directory.\n"))
      << undo.output;
  EXPECT_THAT(undo.output, Not(HasSubstr("Undo the conversion"))) << "asked anyway";
  EXPECT_EQ(Snapshot(game), before);
}

TEST_F(UndoTest, UndoAfterARunStoppedByAReadOnlyFile) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    const std::string game = MakeInstallation(*program);
    const std::string npcs = JoinPath(game, NamesLike(game, "npcs.dat").at(0));
    MakeReadOnly(npcs);
    FinishedRun stopped = RunToEnd({program->path}, game, program->keys);
    EXPECT_EQ(stopped.status, 5) << stopped.output;
    ASSERT_EQ(chmod(npcs.c_str(), 0644), 0);
    FinishedRun undo = Undo(*program, game, "y");
    EXPECT_EQ(undo.status, 0) << undo.output;
    ExpectUndone(*program, game);
  }
}

// A record file missing: the run makes an empty file of its name and stops
// with 2; the undo takes that file away again.
TEST_F(UndoTest, UndoAfterARunStoppedByAMissingRecordFile) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    MakeInstallation(*program);
    const std::string game = JoinPath(dir_, "missing-" + program->name);
    RemoveTree(game);
    CopyGame(original_dir_, game);
    const std::string npcs = NamesLike(game, "npcs.dat").at(0);
    ASSERT_EQ(RunShell("rm '" + JoinPath(game, npcs) + "'"), 0);
    original_ = Snapshot(game);
    FinishedRun stopped = RunToEnd({program->path}, game, program->keys);
    EXPECT_EQ(stopped.status, 2) << stopped.output;
    EXPECT_EQ(NamesLike(game, "npcs.dat").size(), 1u);
    FinishedRun undo = Undo(*program, game, "y");
    EXPECT_EQ(undo.status, 0) << undo.output;
    ExpectUndone(*program, game);
  }
}

TEST_F(UndoTest, UndoAfterPlayAnsweredNoThenYesKeepsTheGamesFile) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    const std::string game = MakeInstallation(*program);
    ASSERT_EQ(RunToEnd({program->path}, game, program->keys).status, 0);
    // The game has run: a player joined (the file grew), and a player's
    // record changed in place (the same size).
    const std::string users = NamesLike(game, "users.dat").at(0);
    ASSERT_EQ(RunShell("head -c 1276 /dev/urandom >> '" + JoinPath(game, users) + "'"), 0);
    const std::string npcs = NamesLike(game, "npcs.dat").at(0);
    ASSERT_EQ(RunShell("printf Z | dd of='" + JoinPath(game, npcs) +
                       "' bs=1 seek=3 conv=notrunc status=none"),
              0);
    const std::string npcs_played = ContentsOf(game, npcs);
    const std::string played = ContentsOf(game, users);
    const DirSnapshot before = Snapshot(game);

    FinishedRun no = Undo(*program, game, "n");
    EXPECT_EQ(no.status, 0) << no.output;
    const size_t warning = no.output.find("has changed since the conversion");
    EXPECT_NE(warning, std::string::npos) << no.output;
    EXPECT_LT(warning, no.output.find("Undo the conversion")) << no.output;
    EXPECT_EQ(Snapshot(game), before);

    FinishedRun yes = Undo(*program, game, "y");
    EXPECT_EQ(yes.status, 0) << yes.output;
    DirSnapshot files = FilesOf(game);
    EXPECT_EQ(files.erase(KeptFolder(*program)), 1u) << "the folder stays";
    ExpectSameFiles(files, original_);
    const std::string newer = JoinPath(JoinPath(game, KeptFolder(*program)), "NEWER");
    EXPECT_EQ(ContentsOf(newer, users), played);
    EXPECT_EQ(ContentsOf(newer, npcs), npcs_played);
    EXPECT_EQ(RecordIn(Snapshot(game)).state, RecordState::kNone);
  }
}

// The new release tried twice, played each time, and undone each time: the
// second conversion keeps in a folder of its own (OLDB3 stays with the
// first round's newer files), and both undos go through.
TEST_F(UndoTest, TwoRoundsOfPlayAndUndoKeepBothRoundsOfNewerFiles) {
  const Program& program = kConvertB3;
  const std::string game = MakeInstallation(program);
  const std::string newer = JoinPath(game, KeptFolder(program) + "/NEWER");
  std::vector<std::string> played;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(RunToEnd({program.path}, game, program.keys).status, 0);
    const std::string users = JoinPath(game, NamesLike(game, "users.dat").at(0));
    ASSERT_EQ(
        RunShell("head -c " + std::to_string(1276 * round) + " /dev/urandom >> '" + users + "'"),
        0);
    played.push_back(ContentsOf(game, "users.dat"));
    FinishedRun undo = Undo(program, game, "y");
    EXPECT_EQ(undo.status, 0) << undo.output;
    DirSnapshot files = FilesOf(game);
    EXPECT_EQ(files.erase(KeptFolder(program)), 1u) << "the folder stays";
    if (round == 2) {
      EXPECT_EQ(files.erase(KeptFolder(program) + "_2"), 1u);
    }
    ExpectSameFiles(files, original_);
  }
  EXPECT_EQ(ContentsOf(newer, "USERS.DAT"), played[0]);
  EXPECT_EQ(ContentsOf(JoinPath(game, KeptFolder(program) + "_2/NEWER"), "USERS.DAT"), played[1]);
}

// A conversion killed on entering each of its file-changing calls, then an
// undo: the original, or (killed before anything was kept) nothing to undo
// and the original all the same.
TEST_F(UndoTest, UndoAfterAKillAtEveryCallOfAConversionGivesBackTheOriginal) {
  if (!TraceSupported()) GTEST_SKIP() << "the tracer knows the system calls of x86-64 only";
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    const std::string game = MakeInstallation(*program);
    const KilledRun whole = RunKilledAtCall({program->path}, game, program->keys, -1);
    ASSERT_EQ(whole.status, 0);
    for (int kill_at = 0; kill_at < whole.calls; ++kill_at) {
      SCOPED_TRACE("killed on entering file-changing call " + std::to_string(kill_at));
      CopyGame(original_dir_, game);
      ASSERT_TRUE(RunKilledAtCall({program->path}, game, program->keys, kill_at).killed);
      FinishedRun undo = Undo(*program, game, "y");
      EXPECT_TRUE(undo.status == 0 || undo.status == kNothingToUndo) << undo.output;
      ExpectSameFiles(FilesOf(game), original_);
      EXPECT_FALSE(PathExists(JoinPath(game, KeptFolder(*program))));
      if (HasFailure()) break;
    }
    std::printf("%s: undone after a kill at each of %d calls\n", program->name.c_str(),
                whole.calls);
  }
}

// An undo killed on entering each of its file-changing calls, then run
// again: the original.
TEST_F(UndoTest, AnUndoKilledAtEveryCallAndRunAgainGivesBackTheOriginal) {
  if (!TraceSupported()) GTEST_SKIP() << "the tracer knows the system calls of x86-64 only";
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    const std::string game = MakeInstallation(*program);
    ASSERT_EQ(RunToEnd({program->path}, game, program->keys).status, 0);
    const std::string converted = JoinPath(dir_, "converted-" + program->name);
    CopyGame(game, converted);
    const KilledRun whole = RunKilledAtCall({program->path, "--undo"}, game, "y", -1);
    ASSERT_EQ(whole.status, 0);
    ExpectUndone(*program, game);
    for (int kill_at = 0; kill_at < whole.calls; ++kill_at) {
      SCOPED_TRACE("undo killed on entering file-changing call " + std::to_string(kill_at));
      CopyGame(converted, game);
      ASSERT_TRUE(RunKilledAtCall({program->path, "--undo"}, game, "y", kill_at).killed);
      // A plain conversion refuses to mix with an undo begun.
      const ConversionRecord record = RecordIn(Snapshot(game));
      if (record.Current().undo_begun) {
        FinishedRun convert = RunToEnd({program->path}, game, program->keys);
        EXPECT_EQ(convert.status, 65) << convert.output;
      }
      FinishedRun rerun = Undo(*program, game, "y");
      EXPECT_TRUE(rerun.status == 0 || rerun.status == kNothingToUndo) << rerun.output;
      ExpectUndone(*program, game);
      if (HasFailure()) break;
    }
    std::printf("%s: undo killed at each of %d calls, then run again\n", program->name.c_str(),
                whole.calls);
  }
}

// The game holding a converted file open: the undo stops before its
// question (75) and --check --undo says so, changing nothing.
TEST_F(UndoTest, AFileHeldOpenStopsTheUndoBeforeItsQuestion) {
  const Program& program = kConvert07;
  const std::string game = MakeInstallation(program);
  ASSERT_EQ(RunToEnd({program.path}, game, program.keys).status, 0);
  const DirSnapshot converted = Snapshot(game);
  const std::string held = NamesLike(game, "users.dat").at(0);
  BackgroundRun holder = StartInBackground({"/bin/sh", "-c", "exec sleep 30 3<" + held}, game, "");
  const std::string fd_link = "/proc/" + std::to_string(holder.pid) + "/fd/3";
  bool holding = false;
  for (int i = 0; i < 500 && !holding; ++i) {
    char target[4096];
    const ssize_t length = readlink(fd_link.c_str(), target, sizeof target - 1);
    holding = length > 0 && std::string(target, static_cast<size_t>(length)).ends_with(held);
    if (!holding) usleep(10000);
  }
  ASSERT_TRUE(holding);
  const std::string names_holder =
      held + " is open in process " + std::to_string(holder.pid) + " (sleep).";
  FinishedRun check = RunToEnd({program.path, "--check", "--undo"}, game, "");
  EXPECT_EQ(check.status, 75) << check.output;
  EXPECT_THAT(check.output, HasSubstr(names_holder));
  FinishedRun undo = Undo(program, game, "y");
  EXPECT_EQ(undo.status, 75) << undo.output;
  EXPECT_THAT(undo.output, HasSubstr(names_holder));
  EXPECT_THAT(undo.output, Not(HasSubstr("Undo the conversion"))) << "asked anyway";
  EXPECT_EQ(Snapshot(game), converted);
  KillAndWait(holder);
}

// On a file system mounted read-only since the conversion, --check --undo
// says the undo would stop (67), and the undo stops with the file error at
// its first line of the record, having changed nothing.
TEST_F(UndoTest, OnAReadOnlyFileSystemCheckSaysTheUndoWouldStop) {
  const Program& program = kConvertB3;
  ScratchDir mount_point;
  if (mount("tmpfs", mount_point.path.c_str(), "tmpfs", 0, "size=4m") != 0) {
    GTEST_SKIP() << "mounting a tmpfs needs root";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mount_point.path};
  MakeInstallation(program);
  const std::string game = JoinPath(mount_point.path, "game");
  CopyGame(original_dir_, game);
  ASSERT_EQ(RunToEnd({program.path}, game, program.keys).status, 0);
  ASSERT_EQ(mount(nullptr, mount_point.path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  const DirSnapshot converted = Snapshot(game);
  FinishedRun check = RunToEnd({program.path, "--check", "--undo"}, game, "");
  EXPECT_EQ(check.status, 67) << check.output;
  EXPECT_THAT(check.output, HasSubstr("an undo would stop with Runtime error 005."));
  FinishedRun undo = Undo(program, game, "y");
  EXPECT_EQ(undo.status, 5) << undo.output;
  EXPECT_THAT(undo.output,
              HasSubstr("Runtime error 005 at write of CONVERT.LOG: read-only file system."));
  EXPECT_EQ(Snapshot(game), converted);
}

// On a disk with room for the converted files and little more, the run says
// before its question what the kept old files hold until their folder is
// deleted, goes through, and is undone; with room to spare it says nothing.
TEST_F(UndoTest, WhereFreeSpaceIsShortTheRunSaysKeepingTakesNoRoom) {
  const Program& program = kConvert07;
  ScratchDir mount_point;
  if (mount("tmpfs", mount_point.path.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "mounting a tmpfs needs root";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mount_point.path};
  const std::string roomy = MakeInstallation(program);
  FinishedRun plain = RunToEnd({program.path}, roomy, "n");
  EXPECT_THAT(plain.output, Not(HasSubstr("Free space is short")));

  const std::string game = JoinPath(mount_point.path, "game");
  CopyGame(original_dir_, game);
  // The converted files are at most a tenth larger than the old ones.
  long long old_bytes = 0;
  for (const RecordFileOf& file : program.record_files) old_bytes += SizeOf(game, file.name);
  struct statvfs st;
  ASSERT_EQ(statvfs(mount_point.path.c_str(), &st), 0);
  const long long free_bytes = static_cast<long long>(st.f_bavail) * st.f_frsize;
  const long long leave = old_bytes + old_bytes / 10 + 16384;
  ASSERT_GT(free_bytes, leave);
  WriteFileBytes(JoinPath(mount_point.path, "FILLER.BIN"),
                 std::vector<uint8_t>(static_cast<size_t>(free_bytes - leave), 0x46));
  FinishedRun run = RunToEnd({program.path}, game, program.keys);
  EXPECT_EQ(run.status, 0) << run.output;
  const size_t note = run.output.find("Free space is short here.");
  EXPECT_NE(note, std::string::npos) << run.output;
  EXPECT_LT(note, run.output.find("Go ahead")) << run.output;
  EXPECT_EQ(Undo(program, game, "y").status, 0);
  ExpectSameFiles(FilesOf(game), original_);
}

}  // namespace
