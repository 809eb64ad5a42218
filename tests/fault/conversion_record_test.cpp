// The record of the conversion (CONVERT.LOG), both programs, for real: a
// finished directory is never converted again, even after play; a stopped
// run is finished step by step; the record's bytes; the other program's
// directory; a damaged, torn, missing or unwritable record; a record left
// under its replacement's name; a restored backup; a directory converted
// while a run waited at its question.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "background_run.h"
#include "child_process.h"
#include "clean_run.h"
#include "dir_files.h"
#include "programs.h"
#include "pty_screen.h"
#include "record_check.h"
#include "record_claims.h"
#include "scratch.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kCannotConvertAsItStands = 65;
constexpr int kCheckFailed = 67;

const std::string kRecord(kConversionRecordName);

const Program& OtherOf(const Program& program) {
  return &program == &kConvert07 ? kConvertB3 : kConvert07;
}

// A game of the program's release, its clean run, and (PrepareGame) a copy
// of the old game to run on.
using Game = GameWithCleanRun;

std::string ConvertedByLine(const Program& program) {
  return "This directory was converted by " + program.name + " 0.8.0 on " + kTestRecordTime;
}

// What the game writes once it runs on the converted files: new mail, news,
// comments, under the old names the conversion renamed or deleted.
void Play(const Program& program, const std::string& dir) {
  WriteFileText(JoinPath(dir, "comments.txt"), "a new comment\r\n");
  if (&program == &kConvert07) {
    WriteFileText(JoinPath(dir, "PLAYER1.MIL"), "new mail\r\n");
    WriteFileText(JoinPath(dir, "NEWS.TXT"), "today's news\r\n");
  }
}

TEST(ConversionRecord, AFinishedDirectoryIsNeverChangedAgainEvenAfterPlay) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    Game game;
    PrepareGame(*program, game, GameCopy::kOld);
    Play(*program, game.clean);
    const DirSnapshot played = Snapshot(game.clean);
    FinishedRun check = RunToEnd({program->path, "--check"}, game.clean, "");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_THAT(check.output, HasSubstr("A run would change nothing: the directory is converted."));
    FinishedRun again = RunToEnd({program->path}, game.clean, program->keys);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_THAT(again.output, HasSubstr(ConvertedByLine(*program)));
    // Told before any question: nothing was asked.
    EXPECT_THAT(again.output, Not(HasSubstr("Go ahead")));
    EXPECT_EQ(Snapshot(game.clean), played);
  }
}

// The record of a run on the bundled sample, byte for byte.
struct RecordBytes {
  const Program* program;
  std::string expected;
};

TEST(ConversionRecord, HoldsEachStepAndTheTimeOfSourceDateEpochByteForByte) {
  const std::string t = kTestRecordTime;
  const RecordBytes rows[] = {
      {&kConvert07,
       "Vantrel conversion record\r\nConversion: convert07 0.8.0\r\nStarted: " + t +
           "\r\n"
           "Keep: OLD07\r\n"
           "Intent: convert USERS.DAT 14592 -> 15312\r\n"
           "Kept: USERS.DAT as OLD07/USERS.DAT 14592 bytes, CRC-32C 6041d00a; converted 15312 "
           "bytes, CRC-32C a99f255a\r\n"
           "Done: convert USERS.DAT 15312 bytes, CRC-32C a99f255a\r\n"
           "Intent: convert NPCS.DAT 30400 -> 31900\r\n"
           "Kept: NPCS.DAT as OLD07/NPCS.DAT 30400 bytes, CRC-32C ad905915; converted 31900 "
           "bytes, CRC-32C 5a7a4e39\r\n"
           "Done: convert NPCS.DAT 31900 bytes, CRC-32C 5a7a4e39\r\n"
           "Intent: convert OBJECTS.DAT 35600 -> 35680\r\n"
           "Kept: OBJECTS.DAT as OLD07/OBJECTS.DAT 35600 bytes, CRC-32C b8f5842d; converted 35680 "
           "bytes, CRC-32C 9f1f6101\r\n"
           "Done: convert OBJECTS.DAT 35680 bytes, CRC-32C 9f1f6101\r\n"
           "Intent: rename NEWS.TXT NEWS.DAT\r\nDone: rename NEWS.TXT NEWS.DAT\r\n"
           "Intent: rename YNEWS.TXT YNEWS.DAT\r\nDone: rename YNEWS.TXT YNEWS.DAT\r\n"
           "Intent: rename FAME.TXT FAME.DAT\r\nDone: rename FAME.TXT FAME.DAT\r\n"
           "Intent: delete PLAYER*.MIL: PLAYER1.MIL PLAYER2.MIL PLAYER3.MIL PLAYER4.MIL "
           "PLAYER5.MIL\r\n"
           "Kept: PLAYER1.MIL as OLD07/PLAYER1.MIL 108 bytes, CRC-32C a56f5cba\r\n"
           "Kept: PLAYER2.MIL as OLD07/PLAYER2.MIL 137 bytes, CRC-32C 1d4bdbd0\r\n"
           "Kept: PLAYER3.MIL as OLD07/PLAYER3.MIL 148 bytes, CRC-32C 7afa3e77\r\n"
           "Kept: PLAYER4.MIL as OLD07/PLAYER4.MIL 124 bytes, CRC-32C afd06364\r\n"
           "Kept: PLAYER5.MIL as OLD07/PLAYER5.MIL 130 bytes, CRC-32C 706088a0\r\n"
           "Done: delete PLAYER*.MIL\r\n"
           "Intent: rename comments.txt comments.dat\r\nDone: rename comments.txt comments.dat\r\n"
           "Note: the old files are kept in OLD07; convert07 --undo puts them back\r\n"
           "Finished: " +
           t + "\r\n"},
      {&kConvertB3,
       "Vantrel conversion record\r\nConversion: convertb3 0.8.0\r\nStarted: " + t +
           "\r\n"
           "Keep: OLDB3\r\n"
           "Intent: convert USERS.DAT 15300 -> 15312\r\n"
           "Kept: USERS.DAT as OLDB3/USERS.DAT 15300 bytes, CRC-32C 7a69db17; converted 15312 "
           "bytes, CRC-32C aa0b0973\r\n"
           "Done: convert USERS.DAT 15312 bytes, CRC-32C aa0b0973\r\n"
           "Intent: convert NPCS.DAT 31875 -> 31900\r\n"
           "Kept: NPCS.DAT as OLDB3/NPCS.DAT 31875 bytes, CRC-32C b317e563; converted 31900 "
           "bytes, CRC-32C 1dc9a5c1\r\n"
           "Done: convert NPCS.DAT 31900 bytes, CRC-32C 1dc9a5c1\r\n"
           "Intent: rename comments.txt comments.dat\r\nDone: rename comments.txt comments.dat\r\n"
           "Note: the old files are kept in OLDB3; convertb3 --undo puts them back\r\n"
           "Finished: " +
           t + "\r\n"},
  };
  for (const RecordBytes& row : rows) {
    SCOPED_TRACE(row.program->name);
    ScratchDir work;
    const std::string dir = JoinPath(work.path, "GAME");
    CopyGame(std::string(SAMPLE_DIR) + "/" + row.program->sample, dir);
    FinishedRun run = RunToEnd({row.program->path}, dir, row.program->keys);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadFileText(JoinPath(dir, kRecord)), row.expected);
  }
}

TEST(ConversionRecord, AnErrorMendedThenARerunEqualsOneCleanRun) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    Game game;
    PrepareGame(*program, game, GameCopy::kOld);
    MakeReadOnly(JoinPath(game.dir, "NPCS.DAT"));
    FinishedRun stopped = RunToEnd({program->path}, game.dir, program->keys);
    EXPECT_EQ(stopped.status, 5) << stopped.output;
    const DirSnapshot after_stop = Snapshot(game.dir);
    const ConversionRecord record = RecordIn(after_stop);
    EXPECT_EQ(record.state, RecordState::kPartWay);
    ExpectRecordClaimsNoMore(*program, game.converted, after_stop);
    ASSERT_EQ(chmod(JoinPath(game.dir, "NPCS.DAT").c_str(), 0644), 0);
    FinishedRun check = RunToEnd({program->path, "--check"}, game.dir, "");
    EXPECT_THAT(check.output, HasSubstr("stopped part-way"));
    EXPECT_THAT(check.output, HasSubstr("USERS.DAT: converted, done before (CONVERT.LOG)"));
    FinishedRun rerun = RunToEnd({program->path}, game.dir, program->keys);
    EXPECT_EQ(rerun.status, 0) << rerun.output;
    const DirSnapshot after = Snapshot(game.dir);
    EXPECT_TRUE(WithoutRecord(after) == WithoutRecord(game.converted));
    EXPECT_EQ(RecordIn(after).state, RecordState::kFinished);
    // And a third run changes nothing.
    FinishedRun third = RunToEnd({program->path}, game.dir, program->keys);
    EXPECT_EQ(third.status, 0) << third.output;
    EXPECT_EQ(Snapshot(game.dir), after);
  }
}

TEST(ConversionRecord, TheOtherProgramsFinishedDirectoryIsLeftAsItIs) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name + " on a directory the other program converted");
    Game game;
    PrepareGame(OtherOf(*program), game, GameCopy::kOld);
    FinishedRun check = RunToEnd({program->path, "--check"}, game.clean, "");
    EXPECT_EQ(check.status, 0) << check.output;
    FinishedRun run = RunToEnd({program->path}, game.clean, program->keys);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr(program->name + " has nothing to do here."));
    EXPECT_EQ(Snapshot(game.clean), game.converted);
  }
}

// A record the programs did not write, or one whose last line a power cut
// cut off.
struct OddRecord {
  const char* what;
  std::string bytes;  // written as CONVERT.LOG into the old game; "/": a directory
  int status;         // of --check and of the run, run-time errors as 67
  bool converts;      // the run converts as a clean run does
};

TEST(ConversionRecord, ADamagedTornOrUnwritableRecord) {
  const OddRecord rows[] = {
      {"a file the programs did not write", "backup list\r\nUSERS.DAT\r\n",
       kCannotConvertAsItStands, false},
      {"a line of another kind",
       "Vantrel conversion record\r\nProgram: convert07 0.8.0\r\nhello\r\n",
       kCannotConvertAsItStands, false},
      {"only a cut-off heading", "Vantrel conv", 0, true},
      {"a cut-off second line", "Vantrel conversion record\r\nProgram: conv", 0, true},
      {"zeros where a line was",
       std::string("Vantrel conversion record\r\n") + std::string(9, '\0'), 0, true},
      {"a directory of that name", "/", kCheckFailed, false},
      {"a heading whose line ends in LF alone (a copy converted it)", "Vantrel conversion record\n",
       0, true},
      {"LF lines, the last one cut off", "Vantrel conversion record\nProgram: conv", 0, true},
      {"UTF-16 with a byte-order mark", std::string("\xFF\xFEV\0a\0n\0\r\0\n\0", 12),
       kCannotConvertAsItStands, false},
      {"text without a line end", "backup list", kCannotConvertAsItStands, false},
  };
  for (const Program* program : kPrograms) {
    Game game;
    PrepareGame(*program, game, GameCopy::kOld);
    for (const OddRecord& row : rows) {
      SCOPED_TRACE(program->name + ": " + row.what);
      CopyGame(game.original, game.dir);
      const std::string record = JoinPath(game.dir, kRecord);
      if (row.bytes == "/") {
        ASSERT_EQ(mkdir(record.c_str(), 0755), 0);
      } else {
        WriteFileText(record, row.bytes);
      }
      const DirSnapshot before = Snapshot(game.dir);
      FinishedRun check = RunToEnd({program->path, "--check"}, game.dir, "");
      EXPECT_EQ(check.status, row.status) << check.output;
      EXPECT_EQ(Snapshot(game.dir), before);
      FinishedRun run = RunToEnd({program->path}, game.dir, program->keys);
      const int run_class = run.status >= 2 && run.status <= 5 ? kCheckFailed : run.status;
      EXPECT_EQ(run_class, row.status) << run.output;
      if (row.converts) {
        const DirSnapshot after = Snapshot(game.dir);
        EXPECT_TRUE(WithoutRecord(after) == WithoutRecord(game.converted)) << run.output;
        EXPECT_EQ(RecordIn(after).state, RecordState::kFinished);
        // The cut-off piece is marked and ignored for good.
        FinishedRun again = RunToEnd({program->path}, game.dir, program->keys);
        EXPECT_EQ(again.status, 0) << again.output;
        EXPECT_EQ(Snapshot(game.dir), after);
      } else {
        EXPECT_EQ(Snapshot(game.dir), before) << run.output;
        EXPECT_THAT(run.output, HasSubstr(kRecord));
      }
    }
  }
}

// The record is written under a umask that takes the owner's write bit,
// and into an append-only record: either run finishes as a clean run does.
TEST(ConversionRecord, WrittenUnderAnyUmaskAndWhenAppendOnly) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    Game game;
    PrepareGame(*program, game, GameCopy::kOld);
    const mode_t before = umask(0277);
    FinishedRun masked = RunToEnd({program->path}, game.dir, program->keys);
    umask(before);
    EXPECT_EQ(masked.status, 0) << masked.output;
    DirSnapshot after = Snapshot(game.dir);
    EXPECT_TRUE(WithoutRecord(after) == WithoutRecord(game.converted));
    EXPECT_EQ(RecordIn(after).state, RecordState::kFinished);

    CopyGame(game.original, game.dir);
    const std::string record = JoinPath(game.dir, kRecord);
    WriteFileText(record, "Vantrel conversion record\r\n");
    if (RunShell("chattr +a '" + record + "' 2>/dev/null") != 0) continue;  // no such flag here
    FinishedRun appended = RunToEnd({program->path}, game.dir, program->keys);
    RunShell("chattr -a '" + record + "'");
    EXPECT_EQ(appended.status, 0) << appended.output;
    after = Snapshot(game.dir);
    EXPECT_TRUE(WithoutRecord(after) == WithoutRecord(game.converted));
    EXPECT_EQ(RecordIn(after).state, RecordState::kFinished);
  }
}

TEST(ConversionRecord, DeletedTheFilesAloneDecide) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    Game game;
    PrepareGame(*program, game, GameCopy::kOld);
    ASSERT_EQ(RunShell("rm '" + JoinPath(game.clean, kRecord) + "'"), 0);
    FinishedRun run = RunToEnd({program->path}, game.clean, program->keys);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("in the 0.08 format already"));
    const DirSnapshot after = Snapshot(game.clean);
    EXPECT_TRUE(WithoutRecord(after) == WithoutRecord(game.converted));
    EXPECT_EQ(RecordIn(after).state, RecordState::kFinished);
  }
}

// Where the record's appends are refused (FUSE FAT) it is written anew under
// CONVERT.TMP and put in CONVERT.LOG's place, which FAT does in two steps: a
// cut between them leaves the whole record under CONVERT.TMP alone. That is
// the record: --check reads it and changes nothing, a run puts it in place
// and goes on from it. A CONVERT.TMP that holds no record is left alone.
TEST(ConversionRecord, ARecordLeftOnlyUnderItsReplacementNameIsTheRecord) {
  const std::string replacement = "CONVERT.TMP";
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    Game game;
    PrepareGame(*program, game, GameCopy::kOld);
    const std::string finished = ReadFileText(JoinPath(game.clean, kRecord));

    // The finished record: the directory is converted, and the record takes
    // its name with its bytes.
    CopyGame(game.clean, game.dir);
    ASSERT_EQ(RunShell("cd '" + game.dir + "' && mv " + kRecord + " " + replacement), 0);
    DirSnapshot before = Snapshot(game.dir);
    FinishedRun check = RunToEnd({program->path, "--check"}, game.dir, "");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_THAT(check.output, HasSubstr("A run would change nothing: the directory is converted."));
    EXPECT_TRUE(Snapshot(game.dir) == before) << "--check changed the directory";
    FinishedRun run = RunToEnd({program->path}, game.dir, program->keys);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr(ConvertedByLine(*program)));
    EXPECT_TRUE(Snapshot(game.dir) == game.converted) << run.output;

    // Stopped with USERS.DAT removed and users.tmp complete: only the record
    // under CONVERT.TMP vouches for users.tmp, which the run then puts in
    // place; without it the run would refuse.
    CopyGame(game.original, game.dir);
    const size_t intent = finished.find("Intent: convert USERS.DAT");
    ASSERT_NE(intent, std::string::npos);
    const std::string stopped = finished.substr(0, finished.find("\r\n", intent) + 2);
    WriteFileText(JoinPath(game.dir, replacement), stopped);
    ASSERT_EQ(RunShell("cd '" + game.dir + "' && rm USERS.DAT && cp '" +
                       JoinPath(game.clean, "USERS.DAT") + "' users.tmp"),
              0);
    before = Snapshot(game.dir);
    check = RunToEnd({program->path, "--check"}, game.dir, "");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_THAT(check.output, HasSubstr("users.tmp holds it converted"));
    EXPECT_TRUE(Snapshot(game.dir) == before) << "--check changed the directory";
    run = RunToEnd({program->path}, game.dir, program->keys);
    EXPECT_EQ(run.status, 0) << run.output;
    DirSnapshot after = Snapshot(game.dir);
    EXPECT_TRUE(WithoutRecord(after) == WithoutRecord(game.converted)) << run.output;
    EXPECT_EQ(RecordIn(after).state, RecordState::kFinished);
    EXPECT_TRUE(ContentsOf(game.dir, kRecord).starts_with(stopped));

    // No record under CONVERT.TMP: the files decide, and it is kept.
    CopyGame(game.original, game.dir);
    const std::string not_a_record = "backup list\r\nUSERS.DAT\r\n";
    WriteFileText(JoinPath(game.dir, replacement), not_a_record);
    run = RunToEnd({program->path}, game.dir, program->keys);
    EXPECT_EQ(run.status, 0) << run.output;
    after = Snapshot(game.dir);
    EXPECT_EQ(ContentsOf(game.dir, replacement), not_a_record);
    after.erase(replacement);
    EXPECT_TRUE(WithoutRecord(after) == WithoutRecord(game.converted)) << run.output;
    EXPECT_EQ(RecordIn(after).state, RecordState::kFinished);
  }
}

// A record line that cannot be written (the disk fails on its flush) stops
// every change after it: the files show no step the record does not hold.
TEST(ConversionRecord, ALineThatCannotBeWrittenStopsEveryFurtherChange) {
  if (RunShell("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  for (const Program* program : kPrograms) {
    Game game;
    PrepareGame(*program, game, GameCopy::kOld);
    // The flushes of the record: 1 its beginning, 2 the kept folder's line
    // (the folder is made once it is on disk), 3 USERS.DAT's intent, 4 its
    // Kept line (the old file is kept once it is on disk), 5 its done line,
    // 6 NPCS.DAT's intent.
    for (int failing = 1; failing <= 6; ++failing) {
      SCOPED_TRACE(program->name + ": record flush " + std::to_string(failing) + " fails");
      CopyGame(game.original, game.dir);
      const DirSnapshot before = Snapshot(game.dir);
      FinishedRun run =
          RunToEnd({"/usr/bin/strace", "-f", "-o", "/dev/null", "-e",
                    "inject=fdatasync:error=EIO:when=" + std::to_string(failing), program->path},
                   game.dir, program->keys);
      EXPECT_NE(run.status, 0) << run.output;
      EXPECT_THAT(run.output, HasSubstr("at write of CONVERT.LOG"));
      const DirSnapshot after = Snapshot(game.dir);
      ExpectRecordClaimsNoMore(*program, game.converted, after);
      // USERS.DAT changes only once its intent line is on disk; nothing after it.
      const bool folder_made = failing >= 3;
      const bool users_converted = failing >= 5;
      for (const auto& [name, bytes] : WithoutRecord(after)) {
        if (LowerCase(name) == "users.dat" && users_converted) continue;
        if (name.starts_with("OLD") && folder_made) continue;
        if (LowerCase(name).ends_with(".tmp")) continue;
        auto was = before.find(name);
        EXPECT_TRUE(was != before.end() && was->second == bytes) << name << " changed";
      }
      FinishedRun rerun = RunToEnd({program->path}, game.dir, program->keys);
      EXPECT_EQ(rerun.status, 0) << rerun.output;
      EXPECT_TRUE(WithoutRecord(Snapshot(game.dir)) == WithoutRecord(game.converted));
    }
  }
}

// A restored backup of the old record files: converted again, though the
// record says finished; the side files the game wrote since stay, but for
// the old mail, which goes with the restored record files.
TEST(ConversionRecord, ARestoredBackupIsConvertedAgainAndTheSideFilesAreLeft) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    Game game;
    PrepareGame(*program, game, GameCopy::kOld);
    const RecordFileOf& users = program->record_files.front();
    {
      ScopedChdir in(game.original);
      const RecordFileFinding finding =
          ExamineRecordFile(users.name, users.kind, program->converts_from);
      // The genuine old file is recognised on strong evidence, as a
      // restored backup must be to override a finished record.
      ASSERT_EQ(finding.evidence, Evidence::kStrong);
    }
    Play(*program, game.clean);
    ASSERT_EQ(RunShell("cp '" + JoinPath(game.original, "USERS.DAT") + "' '" +
                       JoinPath(game.clean, "USERS.DAT") + "'"),
              0);
    const DirSnapshot restored = Snapshot(game.clean);
    FinishedRun run = RunToEnd({program->path}, game.clean, program->keys);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("USERS.DAT holds"));
    DirSnapshot expected = WithoutRecord(restored);
    expected["USERS.DAT"] = game.converted.at("USERS.DAT");
    // A new conversion: it keeps what it replaces in a new folder of its
    // own, the first conversion's OLD07 (or OLDB3) untouched.
    const std::string second_folder = program->deletes_mil_files ? "OLD07_2" : "OLDB3_2";
    expected[second_folder] = std::string(kDirectoryMark);
    if (program->deletes_mil_files) {
      // The mail goes with the restored record file, named before the
      // question; the answer decided.
      EXPECT_LT(run.output.find("PLAYER1.MIL"), run.output.find("Go ahead")) << run.output;
      expected.erase("PLAYER1.MIL");
    }
    const DirSnapshot after = Snapshot(game.clean);
    ExpectSameFiles(WithoutRecord(after), expected);
    EXPECT_EQ(ContentsOf(JoinPath(game.clean, second_folder), "USERS.DAT"),
              ContentsOf(game.original, "USERS.DAT"));
    const ConversionRecord record = RecordIn(after);
    EXPECT_EQ(record.state, RecordState::kFinished);
    EXPECT_THAT(ReadFileText(JoinPath(game.clean, kRecord)), HasSubstr("Note: USERS.DAT holds"));
  }
}

// Converted by another while this run waited at its question (over a file
// system without the lock, or by hand): the answer changes nothing.
TEST(ConversionRecord, ADirectoryConvertedWhileTheRunWaitedIsLeftAsItIs) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    Game game;
    PrepareGame(*program, game, GameCopy::kOld);
    RunOptions options;
    options.program = program->path;
    options.dir = game.dir;
    PtyProcess waiting(options);
    ASSERT_TRUE(WaitForText(waiting, program == &kConvert07 ? "Go ahead" : "(A)bort"));
    // The other conversion's result takes the directory's place, entry by
    // entry (the run holds the directory itself open).
    ASSERT_EQ(RunShell("cd '" + game.dir + "' && rm -f * && cp -a '" + game.clean + "'/. ."), 0);
    SendKeys(waiting, program->keys);
    ASSERT_TRUE(WaitForExit(waiting));
    EXPECT_EQ(waiting.exit_info.code, 0) << waiting.output;
    EXPECT_THAT(waiting.output, HasSubstr("This directory was converted by"));
    EXPECT_EQ(Snapshot(game.dir), game.converted);
  }
}

}  // namespace
