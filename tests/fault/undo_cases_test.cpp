// --undo against the shapes real game directories take: a folder of the
// kept folder's name that was there before, a backup put back and
// converted again, kept files deleted, swapped, changed or replaced by a
// folder or a link, a kept folder renamed or swapped for a link, both
// programs in one directory, a converted file that may not be replaced,
// play between the runs. The rule each row holds: the undo puts back only
// what it can prove is what the conversion kept, says "Undo Successful!"
// only when the directory is back as it was before that conversion, and
// where it cannot, stops before its question, changes nothing and names the
// file, --check --undo saying the same with the same exit code. No byte
// that was in the directory is lost.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "background_run.h"
#include "dir_files.h"
#include "programs.h"
#include "record_claims.h"
#include "scratch.h"
#include "syscall_trace.h"
#include "undo_scenarios.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kCannotUndo = 65;
constexpr int kNothingToUndo = 69;

const std::string kGameOptions = " --side-files --users 30 --npcs 20";

std::string KeptFolder(const Program& program) {
  return program.name == "convert07" ? "OLD07" : "OLDB3";
}

FinishedRun Undo(const Program& program, const std::string& game) {
  return RunToEnd({program.path, "--undo"}, game, "y");
}

FinishedRun CheckUndo(const Program& program, const std::string& game) {
  return RunToEnd({program.path, "--check", "--undo"}, game, "");
}

bool Has(const FinishedRun& run, const std::string& text) {
  return run.output.find(text) != std::string::npos;
}

class UndoCases : public ::testing::Test {
 protected:
  // A generated game of the program's release in `original`, and a copy of
  // it to work on.
  std::string MakeInstallation(const Program& program) {
    original_dir_ = JoinPath(dir_, "original-" + program.name);
    RemoveTree(original_dir_);
    MakeGame(program.release + " " + original_dir_ + kGameOptions);
    const std::string game = JoinPath(dir_, "game-" + program.name);
    RemoveTree(game);
    CopyGame(original_dir_, game);
    return game;
  }

  void Convert(const Program& program, const std::string& game) {
    FinishedRun run = RunToEnd({program.path}, game, program.keys);
    ASSERT_EQ(run.status, 0) << run.output;
  }

  ScratchDir scratch_;
  const std::string& dir_ = scratch_.path;
  std::string original_dir_;
};

// A converted game made so that the undo cannot prove a file it would put
// back, or cannot replace one: the undo and --check --undo stop before the
// question with 65 and the same line, and nothing in the directory changes.
TEST_F(UndoCases, AFileTheUndoCannotProveOrReplaceStopsItBeforeItsQuestion) {
  struct Row {
    const char* what;
    bool convert07_only;
    // Changes the converted game (`folder` is its kept folder's path);
    // false where this machine cannot make the case (the row is skipped).
    std::function<bool(const std::string& game, const std::string& folder)> make;
    std::string line;  // what the stop says, {F} for the kept folder's name
  };
  const Row rows[] = {
      {"a kept file deleted by hand", false,
       [](const std::string&, const std::string& folder) {
         return unlink(JoinPath(folder, "USERS.DAT").c_str()) == 0;
       },
       "{F}/USERS.DAT, which the conversion kept, is missing: the undo cannot put it back."},
      {"two kept files swapped", false,
       [](const std::string&, const std::string& folder) {
         return RunShell("cd '" + folder +
                         "' && mv USERS.DAT x && mv NPCS.DAT USERS.DAT && mv x NPCS.DAT") == 0;
       },
       "{F}/USERS.DAT is not the file the conversion kept: its bytes have changed."},
      {"a kept file changed in its place, its size kept", false,
       [](const std::string&, const std::string& folder) {
         return RunShell("printf Z | dd of='" + JoinPath(folder, "NPCS.DAT") +
                         "' bs=1 seek=7 conv=notrunc status=none") == 0;
       },
       "{F}/NPCS.DAT is not the file the conversion kept: its bytes have changed."},
      {"a folder under a kept name", false,
       [](const std::string&, const std::string& folder) {
         const std::string kept = JoinPath(folder, "USERS.DAT");
         return unlink(kept.c_str()) == 0 && mkdir(kept.c_str(), 0755) == 0;
       },
       "{F}/USERS.DAT is not a file (a folder, a link or another kind)"},
      {"a link under a kept name", false,
       [this](const std::string&, const std::string& folder) {
         const std::string kept = JoinPath(folder, "USERS.DAT");
         WriteFileText(JoinPath(dir_, "elsewhere"), "outside the game\n");
         return unlink(kept.c_str()) == 0 &&
                symlink(JoinPath(dir_, "elsewhere").c_str(), kept.c_str()) == 0;
       },
       "{F}/USERS.DAT is not a file (a folder, a link or another kind)"},
      {"a folder under a kept mail name", true,
       [](const std::string&, const std::string& folder) {
         const std::string kept = JoinPath(folder, "PLAYER1.MIL");
         return unlink(kept.c_str()) == 0 && mkdir(kept.c_str(), 0755) == 0;
       },
       "{F}/PLAYER1.MIL is not a file (a folder, a link or another kind)"},
      {"the kept folder swapped for a link to a copy of it", false,
       [this](const std::string&, const std::string& folder) {
         const std::string copy = JoinPath(dir_, "copy-of-the-folder");
         RemoveTree(copy);
         return RunShell("mv '" + folder + "' '" + copy + "'") == 0 &&
                symlink(copy.c_str(), folder.c_str()) == 0;
       },
       "{F} is not a folder (a link or a file): it is not the folder CONVERT.LOG names,"},
      {"a converted file that is read-only", false,
       [](const std::string& game, const std::string&) {
         MakeReadOnly(JoinPath(game, "USERS.DAT"));
         return true;
       },
       "USERS.DAT may not be replaced (read-only or immutable): the undo cannot put"},
      {"a converted file that is immutable", false,
       [](const std::string& game, const std::string&) {
         return RunShell("chattr +i '" + JoinPath(game, "NPCS.DAT") + "' 2>/dev/null") == 0;
       },
       "NPCS.DAT may not be replaced (read-only or immutable): the undo cannot put"},
      {"a renamed file's old name taken by other bytes", true,
       [](const std::string& game, const std::string&) {
         WriteFileText(JoinPath(game, "NEWS.TXT"), "news written since\r\n");
         return true;
       },
       "NEWS.TXT is here, and so is NEWS.DAT: the undo would give NEWS.DAT that name."},
  };
  for (const Program* program : kPrograms) {
    for (const Row& row : rows) {
      if (row.convert07_only && program != &kConvert07) continue;
      SCOPED_TRACE(program->name + ": " + row.what);
      const std::string game = MakeInstallation(*program);
      Convert(*program, game);
      const std::string folder = JoinPath(game, KeptFolder(*program));
      if (!row.make(game, folder)) {
        std::printf("%s: %s: not possible here, left out\n", program->name.c_str(), row.what);
        continue;
      }
      std::string line = row.line;
      if (line.find("{F}") != std::string::npos)
        line.replace(line.find("{F}"), 3, KeptFolder(*program));
      const DirSnapshot before = TreeSnapshot(game);
      FinishedRun check = CheckUndo(*program, game);
      EXPECT_EQ(check.status, kCannotUndo) << check.output;
      EXPECT_TRUE(Has(check, line)) << check.output;
      FinishedRun undo = Undo(*program, game);
      EXPECT_EQ(undo.status, kCannotUndo) << undo.output;
      EXPECT_TRUE(Has(undo, line)) << undo.output;
      EXPECT_TRUE(Has(undo, "Nothing was changed.")) << undo.output;
      EXPECT_FALSE(Has(undo, "Undo the conversion")) << "asked anyway";
      EXPECT_TRUE(TreeSnapshot(game) == before) << "the stopped undo changed the directory";
      RunShell("chattr -i '" + JoinPath(game, "NPCS.DAT") + "' 2>/dev/null");
    }
  }
}

// Names that are taken before or after the conversion do not lead the undo
// astray: a folder (or a file) of the operator's under the kept folder's
// name in any letter case, the kept folder renamed in another case, a file
// named NEWER in it before the game runs. The conversion goes through, the
// undo gives back the directory as it was, and what the operator had stays.
TEST_F(UndoCases, NamesTakenInAnyCaseLeadTheUndoToTheRightFiles) {
  struct Row {
    const char* what;
    std::function<void(const Program&, const std::string& game)> before;  // the conversion
    std::function<void(const Program&, const std::string& game)> after;   // it, before the undo
    bool played;  // `after` changed USERS.DAT: its bytes go to the folder's NEWER2
  };
  const auto operators_folder = [](const std::string& name) {
    return [name](const Program& program, const std::string& game) {
      const std::string folder = JoinPath(game, name);
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
      WriteFileText(JoinPath(folder, "USERS.DAT"), "the operator's own file\r\n");
      (void)program;
    };
  };
  const auto nothing = [](const Program&, const std::string&) {};
  const Row rows[] = {
      {"the operator's folder of the kept folder's name", operators_folder("{F}"), nothing, false},
      {"the operator's folder of that name in small letters", operators_folder("{f}"), nothing,
       false},
      {"a file of that name",
       [](const Program& program, const std::string& game) {
         WriteFileText(JoinPath(game, KeptFolder(program)), "a file, not a folder\r\n");
       },
       nothing, false},
      {"the kept folder renamed in small letters", nothing,
       [](const Program& program, const std::string& game) {
         const std::string from = JoinPath(game, KeptFolder(program));
         ASSERT_EQ(rename(from.c_str(), JoinPath(game, LowerCase(KeptFolder(program))).c_str()), 0);
       },
       false},
      {"a file named NEWER in the kept folder, then play", nothing,
       [](const Program& program, const std::string& game) {
         WriteFileText(JoinPath(game, KeptFolder(program) + "/NEWER"), "the operator's NEWER\r\n");
         ASSERT_EQ(RunShell("head -c 1276 /dev/urandom >> '" + JoinPath(game, "USERS.DAT") + "'"),
                   0);
       },
       true},
  };
  for (const Program* program : kPrograms) {
    for (const Row& row : rows) {
      SCOPED_TRACE(program->name + ": " + row.what);
      const std::string game = MakeInstallation(*program);
      ASSERT_NO_FATAL_FAILURE(row.before(*program, game));
      // A folder named "{F}" / "{f}" stands for the kept folder's name.
      for (const std::string& mark : {std::string("{F}"), std::string("{f}")}) {
        const std::string marked = JoinPath(game, mark);
        if (!PathExists(marked)) continue;
        const std::string name =
            mark == "{F}" ? KeptFolder(*program) : LowerCase(KeptFolder(*program));
        ASSERT_EQ(rename(marked.c_str(), JoinPath(game, name).c_str()), 0);
      }
      const DirSnapshot original = TreeSnapshot(game);
      FinishedRun check = RunToEnd({program->path, "--check"}, game, "");
      EXPECT_TRUE(Has(check, "A run would go through.")) << check.output;
      Convert(*program, game);
      ASSERT_NO_FATAL_FAILURE(row.after(*program, game));
      const std::string played = ContentsOf(game, "USERS.DAT");
      FinishedRun check_undo = CheckUndo(*program, game);
      EXPECT_EQ(check_undo.status, 0) << check_undo.output;
      FinishedRun undo = Undo(*program, game);
      EXPECT_EQ(undo.status, 0) << undo.output;
      EXPECT_TRUE(Has(undo, "Undo Successful!")) << undo.output;
      DirSnapshot now = WithoutRecord(TreeSnapshot(game));
      if (row.played) {
        // The conversion's own folder stays, with the operator's NEWER and
        // the game's file beside it.
        const std::string folder = KeptFolder(*program);
        EXPECT_EQ(now[folder + "/NEWER"], "the operator's NEWER\r\n");
        EXPECT_EQ(now[folder + "/NEWER2/USERS.DAT"], played);
        std::erase_if(now, [&](const auto& entry) { return entry.first.starts_with(folder); });
      }
      ExpectSameFiles(now, original);
      EXPECT_EQ(RecordIn(Snapshot(game)).state, RecordState::kNone);
    }
  }
}

// A backup put back over a converted game (cp -a backup/. game/) and
// converted again is a new conversion with a folder of its own: nothing is
// replaced without being kept. The undo gives back the restored game; a
// second undo the game before the first conversion, the files written
// between the two conversions kept in the first folder's NEWER.
TEST_F(UndoCases, ARestoredBackupConvertedAgainIsUndoneConversionByConversion) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    const std::string game = MakeInstallation(*program);
    const DirSnapshot original = Snapshot(game);
    Convert(*program, game);
    const std::string played = ContentsOf(game, "USERS.DAT") + std::string(1276, 'P');
    WriteFileText(JoinPath(game, "USERS.DAT"), played);
    ASSERT_EQ(RunShell("cp -a '" + original_dir_ + "'/. '" + game + "'"), 0);
    const DirSnapshot restored = WithoutRecord(TreeSnapshot(game));
    Convert(*program, game);
    const std::string second = KeptFolder(*program) + "_2";
    EXPECT_EQ(ContentsOf(JoinPath(game, second), "USERS.DAT"), original.at("USERS.DAT"));

    FinishedRun undo = Undo(*program, game);
    EXPECT_EQ(undo.status, 0) << undo.output;
    ExpectSameFiles(WithoutRecord(TreeSnapshot(game)), restored);
    FinishedRun first = Undo(*program, game);
    EXPECT_EQ(first.status, 0) << first.output;
    DirSnapshot now = WithoutRecord(Snapshot(game));
    EXPECT_EQ(now.erase(KeptFolder(*program)), 0u) << "nothing newer: the folder is gone";
    ExpectSameFiles(now, original);
    EXPECT_EQ(Undo(*program, game).status, kNothingToUndo);
  }
}

// convertb3, then convert07 (a beta-3 game with the 0.07 news file): each
// program undoes its own conversion, the latest first, and only it.
TEST_F(UndoCases, BothProgramsInOneDirectoryAreUndoneEachByItsOwn) {
  const std::string game = MakeInstallation(kConvertB3);
  WriteFileText(JoinPath(game, "NEWS.TXT"), "the 0.07 news\r\n");
  const DirSnapshot original = Snapshot(game);
  Convert(kConvertB3, game);
  const DirSnapshot after_b3 = WithoutRecord(Snapshot(game));
  FinishedRun check = RunToEnd({kConvert07.path, "--check"}, game, "");
  EXPECT_FALSE(Has(check, "\n: ")) << "a line with no file name: " << check.output;
  EXPECT_TRUE(Has(check, "OBJECTS.DAT: not found; a run leaves it.")) << check.output;
  Convert(kConvert07, game);
  EXPECT_TRUE(PathExists(JoinPath(game, "NEWS.DAT")));

  FinishedRun wrong = Undo(kConvertB3, game);
  EXPECT_EQ(wrong.status, kNothingToUndo) << wrong.output;
  EXPECT_TRUE(Has(wrong, "Run convert07 --undo first.")) << wrong.output;
  FinishedRun undo07 = Undo(kConvert07, game);
  EXPECT_EQ(undo07.status, 0) << undo07.output;
  EXPECT_TRUE(Has(undo07, "marks this conversion undone: the earlier conversion stays"))
      << undo07.output;
  EXPECT_FALSE(Has(undo07, "the next run is a first run")) << undo07.output;
  ExpectSameFiles(WithoutRecord(Snapshot(game)), after_b3);
  FinishedRun undob3 = Undo(kConvertB3, game);
  EXPECT_EQ(undob3.status, 0) << undob3.output;
  EXPECT_TRUE(Has(undob3, "is marked undone: the next run is a first run")) << undob3.output;
  ExpectSameFiles(WithoutRecord(Snapshot(game)), WithoutRecord(original));
  EXPECT_EQ(Undo(kConvert07, game).status, kNothingToUndo);
}

// A conversion killed at the first file-changing call after which `holds`
// is true of the directory; false when no call comes to that.
bool KillWhere(const Program& program, const std::string& from, const std::string& game,
               const std::function<bool(const std::string& game)>& holds) {
  RemoveTree(game);
  CopyGame(from, game);
  const KilledRun whole = RunKilledAtCall({program.path}, game, program.keys, -1);
  for (int kill_at = 0; kill_at < whole.calls; ++kill_at) {
    RemoveTree(game);
    CopyGame(from, game);
    if (RunKilledAtCall({program.path}, game, program.keys, kill_at).killed && holds(game)) {
      return true;
    }
  }
  return false;
}

// Killed right after USERS.DAT was replaced and before its done line, then
// finished by a rerun: the game then changes a player in place (the same
// size). The undo keeps the game's file in NEWER and puts the old one back:
// no byte the game wrote is lost.
TEST_F(UndoCases, AStepARerunFoundDoneThenPlayedInPlaceLosesNoByte) {
  if (!TraceSupported()) GTEST_SKIP() << "the tracer knows the system calls of x86-64 only";
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    const std::string game = MakeInstallation(*program);
    const std::string fresh = JoinPath(dir_, "fresh-" + program->name);
    RemoveTree(fresh);
    CopyGame(original_dir_, fresh);
    const std::string old_users = ContentsOf(original_dir_, "USERS.DAT");
    ASSERT_TRUE(KillWhere(*program, fresh, game, [&](const std::string& dir) {
      if (NamesLike(dir, "CONVERT.LOG").empty()) return false;
      const std::string record = ContentsOf(dir, "CONVERT.LOG");
      return ContentsOf(dir, "USERS.DAT") != old_users &&
             record.find("Done: convert USERS.DAT") == std::string::npos;
    }));
    FinishedRun rerun = RunToEnd({program->path}, game, program->keys);
    ASSERT_EQ(rerun.status, 0) << rerun.output;
    const std::string record = ContentsOf(game, "CONVERT.LOG");
    EXPECT_THAT(record, HasSubstr("Done: convert USERS.DAT " +
                                  std::to_string(SizeOf(game, "USERS.DAT")) + " bytes, CRC-32C "));
    ASSERT_EQ(RunShell("printf Z | dd of='" + JoinPath(game, "USERS.DAT") +
                       "' bs=1 seek=5 conv=notrunc status=none"),
              0);
    const std::string played = ContentsOf(game, "USERS.DAT");
    FinishedRun undo = Undo(*program, game);
    EXPECT_EQ(undo.status, 0) << undo.output;
    EXPECT_TRUE(Has(undo, "USERS.DAT has changed since the conversion")) << undo.output;
    EXPECT_EQ(ContentsOf(game, "USERS.DAT"), old_users);
    EXPECT_EQ(ContentsOf(JoinPath(game, KeptFolder(*program) + "/NEWER"), "USERS.DAT"), played);
  }
}

// An undo killed after its first change, then the kept folder deleted by
// hand: the next undo cannot put the old files back, says so before its
// question, and never says "Undo Successful!".
TEST_F(UndoCases, AnUndoKilledThenItsFolderDeletedStopsWithoutSuccess) {
  if (!TraceSupported()) GTEST_SKIP() << "the tracer knows the system calls of x86-64 only";
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    const std::string game = MakeInstallation(*program);
    Convert(*program, game);
    const std::string converted = JoinPath(dir_, "converted-" + program->name);
    RemoveTree(converted);
    CopyGame(game, converted);
    bool stopped = false;
    for (int kill_at = 0; !stopped; ++kill_at) {
      RemoveTree(game);
      CopyGame(converted, game);
      const KilledRun killed = RunKilledAtCall({program->path, "--undo"}, game, "y", kill_at);
      ASSERT_TRUE(killed.killed) << "no kill after a first undo step";
      stopped = ContentsOf(game, "CONVERT.LOG").find("Undo done: ") != std::string::npos;
    }
    ASSERT_EQ(RunShell("rm -rf '" + JoinPath(game, KeptFolder(*program)) + "'"), 0);
    // The killed undo's lock file is no game file: the next run takes it over.
    const DirSnapshot before = WithoutRunLock(TreeSnapshot(game));
    FinishedRun check = CheckUndo(*program, game);
    EXPECT_EQ(check.status, kCannotUndo) << check.output;
    FinishedRun undo = Undo(*program, game);
    EXPECT_EQ(undo.status, kCannotUndo) << undo.output;
    EXPECT_TRUE(Has(undo, "/USERS.DAT, which the conversion kept, is missing")) << undo.output;
    EXPECT_FALSE(Has(undo, "Undo Successful!")) << undo.output;
    EXPECT_TRUE(WithoutRunLock(TreeSnapshot(game)) == before);
  }
}

// The mail step's look-up of a PLAYERn.MIL fails (EACCES): the step stops
// with the run-time error, the file is neither left behind nor lost, and
// the run does not end "Conversion Successful!". A rerun finishes it.
TEST_F(UndoCases, AMailLookupThatFailsStopsTheStepWithItsError) {
  if (!TraceSupported()) GTEST_SKIP() << "the tracer knows the system calls of x86-64 only";
  const Program& program = kConvert07;
  const std::string game = MakeInstallation(program);
  const std::string mail = ContentsOf(game, "PLAYER1.MIL");
  const TracedRun run = RunTraced({program.path}, game, program.keys, [](const TracedCall& call) {
    if (call.nr == SYS_openat && call.file == "PLAYER1.MIL") {
      return CallAction{CallAction::kFail, EACCES};
    }
    return CallAction{};
  });
  ASSERT_TRUE(run.exit.exited) << run.output;
  EXPECT_EQ(run.exit.code, 5) << run.output;
  EXPECT_TRUE(run.output.find("Runtime error 005 at read of PLAYER1.MIL") != std::string::npos)
      << run.output;
  EXPECT_THAT(run.output, Not(HasSubstr("Conversion Successful!")));
  EXPECT_EQ(ContentsOf(game, "PLAYER1.MIL"), mail);
  FinishedRun rerun = RunToEnd({program.path}, game, program.keys);
  EXPECT_EQ(rerun.status, 0) << rerun.output;
  EXPECT_EQ(NamesLike(game, "PLAYER1.MIL").size(), 0u);
  EXPECT_EQ(ContentsOf(JoinPath(game, "OLD07"), "PLAYER1.MIL"), mail);
}

// What the undo says: the names as the directory spells them, a second
// undo, a conversion stopped before its folder was made, and a copy of the
// record left beside it by a cut on FAT, which goes even where the undo
// ends 69.
TEST_F(UndoCases, TheUndoSaysWhatHappensInTheDirectorysOwnNames) {
  const Program& program = kConvert07;
  const std::string game = MakeInstallation(program);
  Convert(program, game);
  FinishedRun undo = Undo(program, game);
  EXPECT_EQ(undo.status, 0) << undo.output;
  EXPECT_TRUE(Has(undo, "  comments.dat => comments.txt")) << undo.output;
  EXPECT_TRUE(Has(undo, "Undo: rename back comments.dat comments.txt...")) << undo.output;
  EXPECT_TRUE(Has(undo, "Undo: rename back NEWS.DAT NEWS.TXT...")) << undo.output;
  EXPECT_TRUE(PathExists(JoinPath(game, "comments.txt")));

  const std::string record = ContentsOf(game, "CONVERT.LOG");
  WriteFileText(JoinPath(game, "CONVERT.TMP"), record + "Program: convert07 0.8.0\r\nStar");
  FinishedRun again = Undo(program, game);
  EXPECT_EQ(again.status, kNothingToUndo) << again.output;
  EXPECT_TRUE(Has(again, "There is nothing to undo: this conversion was undone already"))
      << again.output;
  EXPECT_FALSE(PathExists(JoinPath(game, "CONVERT.TMP")));
  EXPECT_EQ(ContentsOf(game, "CONVERT.LOG"), record);

  // Stopped between its Keep line and the folder's making.
  const std::string stopped = JoinPath(dir_, "stopped");
  RemoveTree(stopped);
  CopyGame(original_dir_, stopped);
  WriteFileText(JoinPath(stopped, "CONVERT.LOG"),
                "Vantrel conversion record\r\nConversion: convert07 0.8.0\r\n"
                "Started: 2026-12-13T09:46:06Z\r\nKeep: OLD07\r\n");
  FinishedRun early = Undo(program, stopped);
  EXPECT_EQ(early.status, kNothingToUndo) << early.output;
  EXPECT_TRUE(Has(early, "stopped before it changed")) << early.output;
  EXPECT_FALSE(Has(early, "is gone")) << early.output;
}

// The undo's look takes time in proportion to the kept folder: 5,000 files
// planted in it, and a record whose mail intent line names 60,000 files.
TEST_F(UndoCases, TheUndosLookTakesTimeInProportionToTheFolder) {
  const Program& program = kConvert07;
  const std::string game = MakeInstallation(program);
  Convert(program, game);
  const std::string folder = JoinPath(game, "OLD07");
  for (int i = 0; i < 5000; ++i) {
    WriteFileText(JoinPath(folder, "PLANTED" + std::to_string(i) + ".DAT"), "x");
  }
  const auto seconds = [](const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  FinishedRun check;
  const double planted = seconds([&] { check = CheckUndo(program, game); });
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_LT(planted, 10.0);

  std::string record = ContentsOf(game, "CONVERT.LOG");
  std::string names;
  for (int i = 1; i <= 60000; ++i) names += " PLAYER" + std::to_string(i) + ".MIL";
  const std::string intent = "Intent: delete PLAYER*.MIL:";
  const size_t at = record.find(intent);
  ASSERT_NE(at, std::string::npos);
  record.replace(at, record.find("\r\n", at) - at, intent + names);
  WriteFileText(JoinPath(game, "CONVERT.LOG"), record);
  const double long_line = seconds([&] { check = CheckUndo(program, game); });
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_LT(long_line, 3.0);
  std::printf("--check --undo: 5,000 planted files %.2f s; a mail intent of 60,000 names %.2f s\n",
              planted, long_line);
}

// The undo of a restored backup converted again, and of the later of two
// programs, killed on entering each of its file-changing calls and run
// again: the directory as it was before the conversion it undoes, that
// conversion's folder gone, the earlier conversion's untouched.
TEST(UndoKillSweep, TheUndoOfTheLatestOfTwoConversionsKilledAtEveryCall) {
  if (!TraceSupported()) GTEST_SKIP() << "the tracer knows the system calls of x86-64 only";
  for (const UndoScenario& scenario :
       {ConvertedTwice(kConvert07), ConvertedTwice(kConvertB3), ConvertedByBoth()}) {
    const Program& program = *scenario.program;
    SCOPED_TRACE(program.name + ": " + scenario.what);
    ScratchDir scratch;
    const std::string before = JoinPath(scratch.path, "BEFORE");
    const std::string converted = JoinPath(scratch.path, "CONVERTED");
    const std::string game = JoinPath(scratch.path, "GAME");
    ASSERT_NO_FATAL_FAILURE(scenario.make(before, converted));
    const DirSnapshot original = WithoutRecord(TreeSnapshot(before));
    CopyGame(converted, game);
    const KilledRun whole = RunKilledAtCall({program.path, "--undo"}, game, "y", -1);
    ASSERT_EQ(whole.status, 0);
    for (int kill_at = 0; kill_at < whole.calls; ++kill_at) {
      SCOPED_TRACE("undo killed on entering file-changing call " + std::to_string(kill_at));
      RemoveTree(game);
      CopyGame(converted, game);
      ASSERT_TRUE(RunKilledAtCall({program.path, "--undo"}, game, "y", kill_at).killed);
      // Killed once its Undone line was written: a run again would undo
      // the earlier conversion.
      if (!RecordIn(Snapshot(game)).conversions.back().undone) {
        FinishedRun rerun = RunToEnd({program.path, "--undo"}, game, "y");
        EXPECT_EQ(rerun.status, 0) << rerun.output;
      }
      // A run killed at its last call leaves its lock file, no game file.
      ExpectSameFiles(WithoutRunLock(WithoutRecord(TreeSnapshot(game))), original);
      EXPECT_TRUE(RecordIn(Snapshot(game)).conversions.back().undone);
      if (::testing::Test::HasFailure()) break;
    }
    std::printf("%s: %s: undo killed at each of %d calls, then run again\n", program.name.c_str(),
                scenario.what.c_str(), whole.calls);
  }
}

}  // namespace
