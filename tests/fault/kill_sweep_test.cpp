// Both programs killed with SIGKILL, and what the kill leaves. Right after
// each kill every record file is there once, under its original spelling,
// holding either its old bytes or the whole conversion, and every side file
// is there under one of its names with its bytes unchanged (a deleted .MIL
// file: at most once). Then the program, run again to the end, must leave
// the game directory exactly as one uninterrupted run does: the same names
// and bytes of every record and side file.
//
// The record of the conversion (CONVERT.LOG) is checked at every kill too: it
// never claims a step the files do not show done, and the rerun leaves it
// finished.
//
// The kills land before every call of the program that changes a file
// (found with ptrace, so every step is hit: each record file with its
// buffers, the renames, the .MIL deletes, the comments rename), and at
// random instants of a run on a larger installation, where they fall
// mid-write as well; there every second run starts with the temporary files
// the kill before it left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "background_run.h"
#include "clean_run.h"
#include "dir_files.h"
#include "programs.h"
#include "record_claims.h"
#include "scratch.h"
#include "syscall_trace.h"

namespace {

// The games each program is killed on: make_game's options besides the
// release and --side-files.
struct KilledGames {
  const Program* program;
  std::string every_call;  // killed before each file-changing call
  int fewest_calls;        // at least this many such calls
  std::string random;      // killed at random instants
  int random_kills;
};

// Record files of several of the 1 MiB buffers they go through; a player
// file of 48 MB for the random instants, so that many of them fall while it
// is converted.
const KilledGames kKilledGames[] = {
    // Per record file at least the temporary file's open, a write, a flush
    // and the replacement; convert07 then 3 renames, 20 deletes and the
    // comments rename.
    {&kConvert07, "--users 2000 --npcs 900 --objects 1200 --mil 20", 12 + 24,
     "--users-bytes 48000000 --npcs 2000 --objects 2000 --mil 200", 60},
    {&kConvertB3, "--users 2000 --npcs 900", 8 + 1, "--users 3000 --npcs 1000", 30},
};

// The entries of a snapshot whose name is `name` in any letter case.
std::vector<std::string> SpellingsIn(const DirSnapshot& entries, const std::string& name) {
  std::vector<std::string> found;
  for (const auto& [spelling, contents] : entries) {
    if (LowerCase(spelling) == LowerCase(name)) found.push_back(spelling);
  }
  return found;
}

bool IsTemporary(const std::string& name) {
  return LowerCase(name).ends_with(".tmp");
}

// What a kill may leave: every record file whole old or whole new under its
// one original spelling, every side file under one of its names unchanged.
// Returns whether a record file was kept beside its temporary file (the
// kill fell while that file was converted).
bool ExpectWholeOldOrWholeNew(const Program& program, const DirSnapshot& original,
                              const DirSnapshot& clean, const DirSnapshot& now) {
  bool mid_file = false;
  for (const RecordFileOf& file : program.record_files) {
    SCOPED_TRACE(file.name);
    const std::vector<std::string> was = SpellingsIn(original, file.name);
    const std::vector<std::string> converted = SpellingsIn(clean, file.name);
    const std::vector<std::string> found = SpellingsIn(now, file.name);
    EXPECT_EQ(found, was);
    if (found.size() != 1 || was.size() != 1 || converted.size() != 1) continue;
    const std::string& bytes = now.at(found[0]);
    const std::string& old_bytes = original.at(was[0]);
    const std::string& new_bytes = clean.at(converted[0]);
    EXPECT_TRUE(bytes == old_bytes || bytes == new_bytes)
        << "holds " << bytes.size() << " bytes, neither the old " << old_bytes.size()
        << " nor the conversion " << new_bytes.size();
    const std::string temporary = file.name.substr(0, file.name.find('.')) + ".tmp";
    if (bytes == old_bytes && !SpellingsIn(now, temporary).empty()) mid_file = true;
  }
  for (const auto& [old_name, new_name] : program.renamed) {
    const std::vector<std::string> was = SpellingsIn(original, old_name);
    if (was.size() != 1) continue;
    std::vector<std::string> found = SpellingsIn(now, old_name);
    for (const std::string& spelling : SpellingsIn(now, new_name)) found.push_back(spelling);
    EXPECT_EQ(found.size(), 1u) << old_name << " is not there under exactly one of its names";
    if (found.size() == 1) {
      EXPECT_EQ(now.at(found[0]), original.at(was[0])) << old_name << " changed its bytes";
    }
  }
  if (program.deletes_mil_files) {
    for (const auto& [spelling, contents] : original) {
      if (!LowerCase(spelling).ends_with(".mil")) continue;
      const std::vector<std::string> found = SpellingsIn(now, spelling);
      EXPECT_LE(found.size(), 1u) << spelling;
      if (found.size() == 1) {
        EXPECT_EQ(now.at(found[0]), contents) << spelling;
      }
    }
  }
  ExpectRecordClaimsNoMore(program, clean, now);
  return mid_file;
}

class KillSweep : public ::testing::Test {
 protected:
  // An installation of the program's release and what one clean run makes
  // of it; returns the path of a copy of the installation to run on.
  std::string MakeInstallation(const Program& program, const std::string& options) {
    original_dir_ = JoinPath(dir_, "original");
    RemoveTree(original_dir_);
    const std::string clean = JoinPath(dir_, "clean");
    MakeGameAndCleanRun(program, options, original_dir_, clean);
    original_ = Snapshot(original_dir_);
    clean_ = Snapshot(clean);
    RemoveTree(clean);
    for (const RecordFileOf& file : program.record_files) {
      const std::vector<std::string> was = SpellingsIn(original_, file.name);
      const std::vector<std::string> converted = SpellingsIn(clean_, file.name);
      EXPECT_EQ(converted, was) << "the clean run keeps the spelling of " << file.name;
      if (was.size() == 1 && converted.size() == 1) {
        EXPECT_NE(clean_.at(converted[0]), original_.at(was[0])) << file.name;
      }
    }
    const std::string game = JoinPath(dir_, "game");
    CopyGame(original_dir_, game);
    return game;
  }

  ScratchDir scratch_;
  const std::string& dir_ = scratch_.path;
  std::string original_dir_;
  DirSnapshot original_;
  DirSnapshot clean_;
};

// A kill on entering each file-changing call, one run per call, from the
// first to the last: an exhaustive list of the states a crash can leave.
TEST_F(KillSweep, KilledBeforeEveryFileChangeFilesAreWholeAndTheRerunEqualsACleanRun) {
  if (!TraceSupported()) GTEST_SKIP() << "the tracer knows the system calls of x86-64 only";
  for (const KilledGames& games : kKilledGames) {
    const Program& program = *games.program;
    SCOPED_TRACE(program.name);
    const std::string game = MakeInstallation(program, games.every_call);
    ASSERT_FALSE(HasFailure());
    // The run that is never killed converts as the clean run does.
    const KilledRun whole = RunKilledAtCall({program.path}, game, program.keys, -1);
    EXPECT_FALSE(whole.killed);
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(Snapshot(game), clean_);
    const int calls = whole.calls;
    EXPECT_GE(calls, games.fewest_calls);
    int mid_file = 0;
    for (int kill_at = 0; kill_at < calls; ++kill_at) {
      SCOPED_TRACE("killed on entering file-changing call " + std::to_string(kill_at));
      CopyGame(original_dir_, game);
      ASSERT_TRUE(RunKilledAtCall({program.path}, game, program.keys, kill_at).killed);
      if (ExpectWholeOldOrWholeNew(program, original_, clean_, Snapshot(game))) ++mid_file;
      ExpectRerunEndsClean(program, RunToEnd({program.path}, game, program.keys), game, clean_);
      if (HasFailure()) break;
    }
    std::printf(
        "%s: killed before each of %d file-changing calls (%d while a record file was "
        "converted), then run again\n",
        program.name.c_str(), calls, mid_file);
  }
}

// SIGKILL at random instants of a run on a larger installation, then a
// rerun to the end.
TEST_F(KillSweep, KilledAtRandomInstantsFilesAreWholeAndTheRerunEqualsACleanRun) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (const KilledGames& games : kKilledGames) {
    const Program& program = *games.program;
    SCOPED_TRACE(program.name);
    const std::string game = MakeInstallation(program, games.random);
    ASSERT_FALSE(HasFailure());
    const auto start = std::chrono::steady_clock::now();
    FinishedRun timed = RunToEnd({program.path}, game, program.keys);
    const auto run_length = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(timed.status, 0) << timed.output;
    const long longest_wait = std::max<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(run_length).count(), 1000);

    // The sanitizer build, many times slower, runs a share of the rounds.
    const int rounds = std::max(4, games.random_kills / VANTREL_RANDOM_KILL_SHARE);
    int killed_mid_run = 0;
    int mid_file = 0;
    DirSnapshot left_behind;  // the temporary files of the last kill
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      CopyGame(original_dir_, game);
      if (round % 2 == 1) {
        for (const auto& [name, contents] : left_behind)
          WriteFileText(JoinPath(game, name), contents);
      }
      const DirSnapshot start_state = Snapshot(game);
      // The instants spread over the whole run: one in each part of it.
      const long wait_us =
          (round * longest_wait + static_cast<long>(random() % longest_wait)) / rounds;
      BackgroundRun run = StartInBackground({program.path}, game, program.keys);
      std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
      if (KillAndWait(run) == 128 + SIGKILL) ++killed_mid_run;
      TakeOutput(run);
      const DirSnapshot killed = Snapshot(game);
      if (ExpectWholeOldOrWholeNew(program, start_state, clean_, killed)) ++mid_file;
      left_behind.clear();
      for (const auto& [name, contents] : killed) {
        if (IsTemporary(name)) left_behind[name] = contents;
      }
      ExpectRerunEndsClean(program, RunToEnd({program.path}, game, program.keys), game, clean_);
      if (HasFailure()) break;
    }
    std::printf(
        "%s: %d of %d runs killed before their end (%d while a record file was "
        "converted), then run again\n",
        program.name.c_str(), killed_mid_run, rounds, mid_file);
    EXPECT_GT(killed_mid_run, 0);
  }
}

}  // namespace
