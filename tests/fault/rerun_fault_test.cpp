// A stopped run simply runs again: both programs killed with SIGKILL, then
// run again to the end, must leave the game directory exactly as one
// uninterrupted run does: the same names and bytes of every record and side
// file. The kills land before every call of the program that changes a file
// (found with ptrace, so every step is hit: each record file, the renames,
// the .MIL deletes, the comments rename), and at random instants of a run on
// a larger installation, where they fall mid-write as well.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "background_run.h"
#include "dir_files.h"
#include "scratch.h"
#include "syscall_trace.h"

namespace {

struct Program {
  std::string path;
  std::string release;     // make_game's name of the release it converts
  std::string keys;        // the keys of a run to the end
  std::string small_game;  // make_game's options: a game killed at every call
  std::string large_game;  // and one killed at random instants
};

const Program kPrograms[] = {
    {CONVERT07_PATH, "07", "y", "--users 300 --npcs 200 --objects 300 --mil 20",
     "--users 3000 --npcs 1000 --objects 2000 --mil 200"},
    {CONVERTB3_PATH, "b3", "cy", "--users 300 --npcs 200", "--users 3000 --npcs 1000"},
};

void CopyGame(const std::string& from, const std::string& to) {
  ASSERT_EQ(RunShell("rm -rf '" + to + "' && cp -a '" + from + "' '" + to + "'"), 0);
}

// The killed run's directory, run again to the end, against the clean run.
void ExpectRerunCompletes(const Program& program, const std::string& game,
                          const DirSnapshot& clean) {
  FinishedRun rerun = RunToEnd({program.path}, game, program.keys);
  EXPECT_EQ(rerun.status, 0) << rerun.output;
  const DirSnapshot after = Snapshot(game);
  EXPECT_EQ(after.size(), clean.size());
  for (const auto& [name, bytes] : clean) {
    auto found = after.find(name);
    if (found == after.end()) {
      ADD_FAILURE() << name << " is missing after the rerun";
    } else if (found->second != bytes) {
      ADD_FAILURE() << name << " differs from the clean run's (" << found->second.size()
                    << " bytes against " << bytes.size() << ")";
    }
  }
  for (const auto& [name, bytes] : after) {
    if (clean.count(name) == 0) ADD_FAILURE() << name << " is left over after the rerun";
  }
}

class RerunFault : public ::testing::Test {
 protected:
  // An installation of the program's release and what one clean run makes
  // of it; returns the path of a copy of the installation to run on.
  std::string MakeInstallation(const Program& program, const std::string& options) {
    original_ = JoinPath(dir_, "original");
    RemoveTree(original_);
    MakeGame(program.release + " " + original_ + " --side-files " + options);
    const std::string clean = JoinPath(dir_, "clean");
    CopyGame(original_, clean);
    FinishedRun run = RunToEnd({program.path}, clean, program.keys);
    EXPECT_EQ(run.status, 0) << run.output;
    clean_ = Snapshot(clean);
    RemoveTree(clean);
    const std::string game = JoinPath(dir_, "game");
    CopyGame(original_, game);
    return game;
  }

  ScratchDir scratch_;
  const std::string& dir_ = scratch_.path;
  std::string original_;
  DirSnapshot clean_;
};

// A kill on entering each file-changing call, one run per call, then a rerun.
TEST_F(RerunFault, KilledBeforeEveryFileChangeTheRerunEqualsACleanRun) {
  if (!TraceSupported()) GTEST_SKIP() << "the tracer knows the system calls of x86-64 only";
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.path);
    const std::string game = MakeInstallation(program, program.small_game);
    const int calls = RunKilledAtCall({program.path}, game, program.keys, -1).calls;
    // Per record file at least the temporary file's open, a write, a flush
    // and the replacement; convert07 then 3 renames, 20 deletes and the
    // comments rename.
    EXPECT_GE(calls, program.release == "07" ? 12 + 24 : 8 + 1);
    for (int kill_at = 0; kill_at < calls; ++kill_at) {
      SCOPED_TRACE("killed on entering file-changing call " + std::to_string(kill_at));
      CopyGame(original_, game);
      ASSERT_TRUE(RunKilledAtCall({program.path}, game, program.keys, kill_at).killed);
      ExpectRerunCompletes(program, game, clean_);
      if (HasFailure()) break;
    }
    std::printf("%s: killed before each of %d file-changing calls, then run again\n",
                program.path.c_str(), calls);
  }
}

// SIGKILL at random instants of a run on a larger installation (a first kill
// may leave a second run to kill too), then a rerun to the end.
TEST_F(RerunFault, KilledAtRandomInstantsTheRerunEqualsACleanRun) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.path);
    const std::string game = MakeInstallation(program, program.large_game);
    const auto start = std::chrono::steady_clock::now();
    FinishedRun timed = RunToEnd({program.path}, game, program.keys);
    const auto run_length = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(timed.status, 0) << timed.output;
    const long longest_wait = std::max<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(run_length).count(), 1000);

    constexpr int kRounds = 30;
    int killed_mid_run = 0;
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      CopyGame(original_, game);
      // The instants spread over the whole run: one in each thirtieth of it.
      const long wait_us =
          (round * longest_wait + static_cast<long>(random() % longest_wait)) / kRounds;
      BackgroundRun run = StartInBackground({program.path}, game, program.keys);
      std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
      if (KillAndWait(run) == 128 + SIGKILL) ++killed_mid_run;
      TakeOutput(run);
      ExpectRerunCompletes(program, game, clean_);
      if (HasFailure()) break;
    }
    std::printf("%s: %d of %d runs killed before their end, then run again\n", program.path.c_str(),
                killed_mid_run, kRounds);
    EXPECT_GT(killed_mid_run, 0);
  }
}

}  // namespace
