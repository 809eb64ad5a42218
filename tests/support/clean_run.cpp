/*
 * Builds what a fault test compares against and checks a rerun against it. MakeProgramGame calls
 * make_game; MakeGameAndCleanRun copies that game and runs the program on the copy to its end;
 * MakeGameWithCleanRun snapshots the result; PrepareGame then copies the old or the converted game
 * into the directory the test breaks. ExpectRerunEndsClean checks a later rerun against the clean
 * run's snapshot.
 */
#include "clean_run.h"

#include <gtest/gtest.h>

#include "record_claims.h"
#include "scratch.h"

void MakeProgramGame(const Program& program, const std::string& dir, const std::string& options) {
  // `options` are appended unquoted, so they split into separate words on the command line.
  MakeGame(program.release + " '" + dir + "' --side-files " + options);
}

void MakeGameAndCleanRun(const Program& program, const std::string& options,
                         const std::string& original, const std::string& clean) {
  // An ASSERT in a void helper only returns from that helper, so each call is wrapped to stop the
  // set-up at the first fatal failure.
  ASSERT_NO_FATAL_FAILURE(MakeProgramGame(program, original, options));
  ASSERT_NO_FATAL_FAILURE(CopyGame(original, clean));
  const FinishedRun run = RunToEnd({program.path}, clean, program.keys);
  ASSERT_EQ(run.status, 0) << run.output;
}

void MakeGameWithCleanRun(const Program& program, GameWithCleanRun& game,
                          const std::string& options) {
  ASSERT_NO_FATAL_FAILURE(MakeGameAndCleanRun(program, options, game.original, game.clean));
  game.converted = Snapshot(game.clean);
  // A clean run that did not finish its record would make every later comparison meaningless, so
  // the set-up fails here.
  ASSERT_EQ(RecordIn(game.converted).state, RecordState::kFinished);
}

void PrepareGame(const Program& program, GameWithCleanRun& game, GameCopy copy) {
  ASSERT_NO_FATAL_FAILURE(MakeGameWithCleanRun(program, game));
  CopyGame(copy == GameCopy::kOld ? game.original : game.clean, game.dir);
}

void ExpectRerunEndsClean(const Program& program, const FinishedRun& rerun, const std::string& dir,
                          const DirSnapshot& clean_with_record) {
  EXPECT_EQ(rerun.status, 0) << rerun.output;
  const DirSnapshot after_with_record = Snapshot(dir);
  // The record is checked on its own because its lines may differ by the interrupted run's part;
  // the byte comparison below uses the snapshots with the record removed.
  EXPECT_EQ(RecordIn(after_with_record).state, RecordState::kFinished) << rerun.output;
  ExpectRecordClaimsNoMore(program, clean_with_record, after_with_record);
  const DirSnapshot clean = WithoutRecord(clean_with_record);
  const DirSnapshot after = WithoutRecord(after_with_record);
  for (const auto& [name, bytes] : clean) {
    const auto found = after.find(name);
    if (found == after.end()) {
      ADD_FAILURE() << name << " is missing after the rerun";
    } else if (found->second != bytes) {
      ADD_FAILURE() << name << " differs from the clean run's (" << found->second.size()
                    << " bytes against " << bytes.size() << ")";
    }
  }
  // The first loop finds missing and changed files; this one finds files that exist only after the
  // rerun.
  for (const auto& [name, bytes] : after) {
    if (clean.count(name) == 0) ADD_FAILURE() << name << " is left over after the rerun";
  }
}
