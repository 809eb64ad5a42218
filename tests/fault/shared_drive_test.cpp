// A game directory on a drive that several machines mount: one folder
// mounted twice through sshfs (shared_folder.h) stands for two nodes, and
// the programs of the second run under a machine name of their own (a UTS
// namespace: `unshare --uts`, then `hostname node2`). The
// kernel's lock on the directory does not reach from one mount to the other,
// so the run lock's file (CONVERT.LCK) must keep the runs apart; a rename
// that must not replace is a link and an unlink there, which a kill can cut
// between; and the screens say that what runs on other machines is not
// seen. The lock file's judgement (another machine's, a stale one, a torn
// one) is held here too, on the local disk and on the shared one.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "background_run.h"
#include "clean_run.h"
#include "dir_files.h"
#include "programs.h"
#include "pty_screen.h"
#include "record_claims.h"
#include "scratch.h"
#include "shared_folder.h"
#include "syscall_trace.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kTryAgainLater = 75;

class SharedDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!drive_.unusable.empty()) GTEST_SKIP() << drive_.unusable;
    ASSERT_TRUE(drive_.problem.empty()) << drive_.problem;
  }

  // The game's directory as the server holds it, and as each node sees it.
  std::string OnServer() const { return JoinPath(drive_.folder, game_); }
  std::string OnNode(int node) const { return JoinPath(drive_.node[node], game_); }

  // A fresh copy of the game in the shared folder, in a directory of a new
  // name: sshfs keeps what it has seen of a directory for some seconds, and
  // a directory replaced behind a mount's back is no case of these tests.
  void PutGame(const std::string& original) {
    game_ = "GAME" + std::to_string(++games_);
    CopyGame(original, OnServer());
  }

  SharedFolder drive_;
  int games_ = 0;
  std::string game_;
};

// The command line of a program run on the node: on the second, under the
// machine name node2.
std::vector<std::string> On(int node, std::vector<std::string> argv) {
  if (node == 0) return argv;
  argv.insert(argv.begin(), {"/usr/bin/unshare", "--uts", "/bin/sh", "-c",
                             "hostname node2 && exec \"$0\" \"$@\""});
  return argv;
}

std::string ThisMachine() {
  char name[256] = "";
  gethostname(name, sizeof name - 1);
  return name;
}

// A traced run, on the drive, killed at the unlink that follows its
// `cut`-th link of a name (the removal of the old name of a rename that
// must not replace); -1 kills nothing. How many such pairs it made, and
// whether it was killed.
struct CutRun {
  int pairs = 0;
  bool killed = false;
};

CutRun RunCutBetweenLinkAndUnlink(const std::vector<std::string>& argv, const std::string& dir,
                                  const std::string& keys, int cut) {
  CutRun run;
  std::string linked;
  RunTraced(argv, dir, keys, [&](const TracedCall& call) {
    if (call.nr == SYS_link || call.nr == SYS_linkat) {
      linked = call.file;
    } else if ((call.nr == SYS_unlink || call.nr == SYS_unlinkat) && !linked.empty() &&
               call.file == linked) {
      linked.clear();
      if (run.pairs++ == cut) {
        run.killed = true;
        return CallAction{CallAction::kKill};
      }
    }
    return CallAction{};
  });
  return run;
}

bool Says(const std::string& output, const std::string& text) {
  return output.find(text) != std::string::npos;
}

// What the mounts are: the premise of every other test here.
TEST_F(SharedDrive, TheTwoMountsShareNoFlockAndRefuseARenameThatMustNotReplace) {
  const int first = open(drive_.node[0].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int second = open(drive_.node[1].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(flock(first, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(flock(second, LOCK_EX | LOCK_NB), 0) << "the mounts share their flock";
  close(first);
  close(second);
  WriteFileText(JoinPath(drive_.node[0], "a"), "a");
  const std::string from = JoinPath(drive_.node[0], "a");
  const std::string to = JoinPath(drive_.node[0], "b");
  EXPECT_NE(renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE), 0);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(link(from.c_str(), to.c_str()), 0) << "no hard links: no cut between link and unlink";
}

// While a run of either program waits at its question on one node, a run on
// the other ends 75 before its own question, naming the process, and so
// does --check; the waiting run then converts as a clean run does. Both
// screens name the shared drive.
TEST_F(SharedDrive, ARunOnEachNodeAtOnceOneGoesAheadTheOtherEnds75) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    GameWithCleanRun game;
    ASSERT_NO_FATAL_FAILURE(MakeGameWithCleanRun(*program, game));
    PutGame(game.original);
    RunOptions options;
    options.program = program->path;
    options.dir = OnNode(0);
    PtyProcess waiting(options);
    const std::string question = program == &kConvert07 ? "Go ahead" : "(C)onvert";
    ASSERT_TRUE(WaitForText(waiting, question)) << ScreenText(waiting.term);
    EXPECT_THAT(waiting.output,
                HasSubstr("The game directory is on a shared drive (sshfs through FUSE)"));
    // The first node's machine, by its name, and the waiting run's process.
    const std::string at_work = program->name + " on " + ThisMachine() + " (process " +
                                std::to_string(waiting.pid) + "), since ";
    for (const Program* second : kPrograms) {
      const FinishedRun run = RunToEnd(On(1, {second->path}), OnNode(1), second->keys);
      EXPECT_EQ(run.status, kTryAgainLater) << run.output;
      EXPECT_THAT(run.output, HasSubstr(at_work));
      EXPECT_THAT(run.output, Not(HasSubstr("Go ahead")));
      const FinishedRun check = RunToEnd(On(1, {second->path, "--check"}), OnNode(1), "");
      EXPECT_EQ(check.status, kTryAgainLater) << check.output;
      EXPECT_THAT(check.output, HasSubstr(at_work));
    }
    SendKeys(waiting, program->keys);
    ASSERT_TRUE(WaitForExit(waiting));
    ExpectRerunEndsClean(*program, FinishedRun{waiting.exit_info.code, waiting.output}, OnServer(),
                         game.converted);
  }
}

// Both nodes start at the same instant, keys typed ahead: one converts, the
// other ends 75 (or, started after the first had ended, finds the directory
// converted and ends 0); never both at work.
TEST_F(SharedDrive, TwoRunsStartedTogetherOnTwoNodesLeaveOneCleanRun) {
  GameWithCleanRun game;
  ASSERT_NO_FATAL_FAILURE(MakeGameWithCleanRun(kConvert07, game));
  int refused = 0;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    PutGame(game.original);
    BackgroundRun first = StartInBackground({kConvert07.path}, OnNode(0), kConvert07.keys);
    BackgroundRun second = StartInBackground(On(1, {kConvert07.path}), OnNode(1), kConvert07.keys);
    const std::string outputs[] = {TakeOutput(first), TakeOutput(second)};
    const FinishedRun runs[] = {{WaitForEnd(first), outputs[0]}, {WaitForEnd(second), outputs[1]}};
    int converted = 0;
    for (const FinishedRun& run : runs) {
      if (run.status == kTryAgainLater) {
        ++refused;
        EXPECT_THAT(run.output, Not(HasSubstr("Go ahead")));
      } else if (Says(run.output, "Conversion Successful!")) {
        ++converted;
        ExpectRerunEndsClean(kConvert07, run, OnServer(), game.converted);
      } else {
        EXPECT_EQ(run.status, 0) << run.output;  // came after: the directory is converted
      }
    }
    EXPECT_EQ(converted, 1) << runs[0].output << "\n" << runs[1].output;
    if (HasFailure()) break;
  }
  EXPECT_GT(refused, 0) << "the runs never met";
}

// A run killed on one node, then finished from both nodes at once: every
// run that ends 0 leaves one clean run's files; the other node sees the
// lock of the first node's machine and ends 75 (or comes after the end and
// finds the directory converted). A kill before the lock file got its bytes
// leaves it torn: both reruns then stop and say to delete it, which is done.
TEST_F(SharedDrive, AStoppedRunFinishedFromBothNodesAtOnceEndsAsOneCleanRun) {
  if (!TraceSupported()) GTEST_SKIP() << "the tracer knows the system calls of x86-64 only";
  GameWithCleanRun game;
  ASSERT_NO_FATAL_FAILURE(MakeGameWithCleanRun(kConvert07, game));
  PutGame(game.original);
  const int calls = RunKilledAtCall({kConvert07.path}, OnNode(0), kConvert07.keys, -1).calls;
  ASSERT_GT(calls, 10);
  for (int kill_at = 0; kill_at < calls; kill_at += 3) {
    SCOPED_TRACE("killed on entering file-changing call " + std::to_string(kill_at));
    PutGame(game.original);
    ASSERT_TRUE(RunKilledAtCall({kConvert07.path}, OnNode(0), kConvert07.keys, kill_at).killed);
    for (int attempt = 0; attempt < 2; ++attempt) {
      BackgroundRun first = StartInBackground({kConvert07.path}, OnNode(0), kConvert07.keys);
      BackgroundRun second =
          StartInBackground(On(1, {kConvert07.path}), OnNode(1), kConvert07.keys);
      const std::string outputs[] = {TakeOutput(first), TakeOutput(second)};
      const int statuses[] = {WaitForEnd(first), WaitForEnd(second)};
      int ended_0 = 0;
      bool torn = true;
      for (int i = 0; i < 2; ++i) {
        if (statuses[i] == 0) {
          ++ended_0;
          ExpectRerunEndsClean(kConvert07, FinishedRun{0, outputs[i]}, OnServer(), game.converted);
        } else {
          EXPECT_EQ(statuses[i], kTryAgainLater) << outputs[i];
          torn = torn && Says(outputs[i], "CONVERT.LCK holds no whole lock");
        }
      }
      if (ended_0 > 0) break;
      ASSERT_TRUE(torn && attempt == 0) << outputs[0] << "\n" << outputs[1];
      EXPECT_THAT(outputs[0], HasSubstr("delete CONVERT.LCK, then run again."));
      ASSERT_EQ(unlink(JoinPath(OnServer(), "CONVERT.LCK").c_str()), 0);
    }
    if (HasFailure()) break;
  }
}

// A kill between the link of the new name and the unlink of the old one,
// for each rename of a run that must not replace (the side files, the mail
// moved into the kept folder): the rerun, on the other node, finishes the
// rename and ends as one clean run.
TEST_F(SharedDrive, AKillBetweenTheLinkAndTheUnlinkOfEachRenameThenARerunEndsClean) {
  if (!TraceSupported()) GTEST_SKIP() << "the tracer knows the system calls of x86-64 only";
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    GameWithCleanRun game;
    ASSERT_NO_FATAL_FAILURE(MakeGameWithCleanRun(*program, game));
    const auto run_cut_at = [&](int cut) {
      PutGame(game.original);
      return RunCutBetweenLinkAndUnlink({program->path}, OnNode(0), program->keys, cut);
    };
    const int pairs = run_cut_at(-1).pairs;
    // The side-file renames and the mail of the sample-sized game.
    EXPECT_GE(pairs, program == &kConvert07 ? 5 : 1);
    for (int cut = 0; cut < pairs; ++cut) {
      SCOPED_TRACE("killed between link and unlink " + std::to_string(cut));
      ASSERT_TRUE(run_cut_at(cut).killed);
      ExpectRerunEndsClean(*program, RunToEnd({program->path}, OnNode(1), program->keys),
                           OnServer(), game.converted);
      if (HasFailure()) break;
    }
  }
}

// The undo's renames that must not replace are each a link and an unlink
// on the drive too: the mail back out of the kept folder, the side files
// back under their old names, and, after play, the game's newer files into
// the kept folder's NEWER. A kill between the two, for each such rename of
// an undo after play, then the undo again on the other node: it finishes
// the rename the kill cut and goes on, and ends as one undo never cut ends
// (the same files, the kept folder with the newer files included; the
// record marks the conversion undone).
TEST_F(SharedDrive, AnUndoKilledBetweenTheLinkAndTheUnlinkOfEachRenameEndsAsOneCleanUndo) {
  if (!TraceSupported()) GTEST_SKIP() << "the tracer knows the system calls of x86-64 only";
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    GameWithCleanRun game;
    ASSERT_NO_FATAL_FAILURE(MakeGameWithCleanRun(*program, game));
    // Played since the conversion: a player joined, and (0.07) new mail.
    const std::string played = JoinPath(game.scratch.path, "played");
    CopyGame(game.clean, played);
    ASSERT_EQ(RunShell("head -c 1276 /dev/urandom >> '" + played + "/USERS.DAT'"), 0);
    if (program->deletes_mil_files) WriteFileText(JoinPath(played, "PLAYER1.MIL"), "new mail");
    const std::string undone = JoinPath(game.scratch.path, "undone");
    CopyGame(played, undone);
    const FinishedRun whole = RunToEnd({program->path, "--undo"}, undone, "y");
    ASSERT_EQ(whole.status, 0) << whole.output;
    const DirSnapshot clean_undo = WithoutRecord(TreeSnapshot(undone));
    const auto undo_cut_at = [&](int cut) {
      PutGame(played);
      return RunCutBetweenLinkAndUnlink({program->path, "--undo"}, OnNode(0), "y", cut);
    };
    const int pairs = undo_cut_at(-1).pairs;
    ExpectSameFiles(WithoutRecord(TreeSnapshot(OnServer())), clean_undo);
    // The mail and the side files back, the newer files aside.
    EXPECT_GE(pairs, program == &kConvert07 ? 10 : 2);
    std::printf("%s --undo after play: killed between each of %d links and unlinks\n",
                program->name.c_str(), pairs);
    for (int cut = 0; cut < pairs; ++cut) {
      SCOPED_TRACE("killed between link and unlink " + std::to_string(cut));
      ASSERT_TRUE(undo_cut_at(cut).killed);
      const FinishedRun again = RunToEnd({program->path, "--undo"}, OnNode(1), "y");
      EXPECT_EQ(again.status, 0) << again.output;
      ExpectSameFiles(WithoutRecord(TreeSnapshot(OnServer())), clean_undo);
      EXPECT_TRUE(RecordIn(Snapshot(OnServer())).conversions.back().undone) << again.output;
      if (HasFailure()) break;
    }
  }
}

// --check --undo names the shared drive as --check does, before anything
// else.
TEST_F(SharedDrive, CheckUndoNamesTheSharedDrive) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    GameWithCleanRun game;
    ASSERT_NO_FATAL_FAILURE(MakeGameWithCleanRun(*program, game));
    PutGame(game.clean);
    const FinishedRun check = RunToEnd({program->path, "--check", "--undo"}, OnNode(1), "");
    EXPECT_EQ(check.status, 0) << check.output;
    const size_t named =
        check.output.find("The game directory is on a shared drive (sshfs through FUSE)");
    EXPECT_NE(named, std::string::npos) << check.output;
    EXPECT_LT(named, check.output.find("An undo would")) << check.output;
    EXPECT_THAT(check.output, HasSubstr("every machine first."));
  }
}

// --check names the shared drive and what it cannot see, before anything
// else, and changes nothing.
TEST_F(SharedDrive, CheckNamesTheSharedDrive) {
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    PutGame(SAMPLE_DIR "/" + program->sample);
    const DirSnapshot before = Snapshot(OnServer());
    const FinishedRun check = RunToEnd({program->path, "--check"}, OnNode(1), "");
    EXPECT_EQ(check.status, 0) << check.output;
    const size_t named =
        check.output.find("The game directory is on a shared drive (sshfs through FUSE)");
    const size_t record = check.output.find("CONVERT.LOG:");
    EXPECT_NE(named, std::string::npos) << check.output;
    EXPECT_LT(named, record) << check.output;
    EXPECT_THAT(check.output, HasSubstr("every machine first."));
    EXPECT_EQ(Snapshot(OnServer()), before);
  }
}

// A player file of 319 0.07 slots, or 304 of 0.08, one player named and the
// rest empty: its records cannot tell which, and nor can a file of more
// such blocks.
constexpr size_t kAmbiguousBlock = 319 * 1216;
std::vector<uint8_t> AmbiguousPlayers() {
  std::vector<uint8_t> users(kAmbiguousBlock, 0);
  const std::string name =
      "\x05"
      "Alice";
  std::copy(name.begin(), name.end(), users.begin());
  return users;
}

// On the shared drive a player file whose records cannot tell its release
// is read twice, a second apart, before --from is advised: one that stays
// as it is gets the advice with the warning that the look may be old; one
// that another machine writes meanwhile (here the server's own disk) is
// named as changing, and no release is advised for it.
TEST_F(SharedDrive, AFileTheRecordsCannotTellIsReadTwiceBeforeFromIsAdvised) {
  PutGame(SAMPLE_DIR "/" + kConvert07.sample);
  const std::string users = JoinPath(OnServer(), "USERS.DAT");
  WriteFileBytes(users, AmbiguousPlayers());
  const FinishedRun still = RunToEnd({kConvert07.path, "--check"}, OnNode(1), "");
  EXPECT_EQ(still.status, 65) << still.output;
  EXPECT_THAT(still.output, HasSubstr("If you know its release, run again with --from"));
  EXPECT_THAT(still.output,
              HasSubstr("On a shared drive this look may show a copy another machine"));

  std::atomic<bool> writing{true};
  std::thread writer([&] {
    while (writing) {
      const int fd = open(users.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      const std::vector<uint8_t> block(kAmbiguousBlock, 0);
      if (fd >= 0 && write(fd, block.data(), block.size()) < 0) break;
      if (fd >= 0) close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const FinishedRun changing = RunToEnd({kConvert07.path, "--check"}, OnNode(1), "");
  writing = false;
  writer.join();
  EXPECT_EQ(changing.status, 65) << changing.output;
  EXPECT_THAT(changing.output, HasSubstr("USERS.DAT changed while it was read"));
  EXPECT_THAT(changing.output, Not(HasSubstr("--from")));
}

// The drive's connection lost while a run waits at its question (the sshfs
// of its node ends): the run stops with the run-time error report in the
// words of a lost connection, after the line that says to check the
// connection and run again; the files on the server are untouched.
TEST_F(SharedDrive, ALostConnectionIsReportedAsSuchWithItsAdvice) {
  PutGame(SAMPLE_DIR "/" + kConvert07.sample);
  const DirSnapshot before = Snapshot(OnServer());
  RunOptions options;
  options.program = kConvert07.path;
  options.dir = OnNode(1);
  PtyProcess waiting(options);
  ASSERT_TRUE(WaitForText(waiting, "Go ahead")) << ScreenText(waiting.term);
  ASSERT_EQ(kill(drive_.processes[3], SIGKILL), 0);  // the second node's sshfs
  SendKeys(waiting, kConvert07.keys);
  ASSERT_TRUE(WaitForExit(waiting));
  EXPECT_NE(waiting.exit_info.code, 0);
  EXPECT_THAT(waiting.output,
              HasSubstr("Check the drive's connection (the network, its server), then run again."));
  EXPECT_THAT(waiting.output, HasSubstr(": the drive's connection was lost."));
  EXPECT_EQ(WithoutRunLock(Snapshot(OnServer())), before);
}

// --- The lock file found: whose it is ------------------------------------------

// A lock file as a run left it: the run waits at its question and is killed.
std::string LockOfAKilledRun(const std::string& dir) {
  RunOptions options;
  options.program = kConvert07.path;
  options.dir = dir;
  PtyProcess run(options);
  EXPECT_TRUE(WaitForText(run, "Go ahead")) << ScreenText(run.term);
  kill(run.pid, SIGKILL);
  WaitForExit(run);
  return ReadFileText(JoinPath(dir, "CONVERT.LCK"));
}

// The same lock, made on a machine of another name.
std::string OnAnotherMachine(const std::string& lock) {
  const size_t host = lock.find("Host: ");
  const size_t end = lock.find("\r\n", host);
  return std::string(lock).replace(host, end - host, "Host: node7");
}

struct FoundLock {
  const char* what;
  std::string (*make)(const std::string& lock);  // from a killed run's lock
  bool shared;                                   // in the shared folder, else the local disk
  int status;                                    // the run's end
  std::vector<std::string> says;                 // lines of the run's and --check's screens
};

const FoundLock kFoundLocks[] = {
    {"a stale lock of this machine", [](const std::string& lock) { return lock; }, false, 0, {}},
    {"a stale lock of this machine, on the shared drive",
     [](const std::string& lock) { return lock; },
     true,
     0,
     {}},
    {"another machine's lock",
     OnAnotherMachine,
     false,
     kTryAgainLater,
     {"Another conversion is at work in this directory:", "convert07 on node7 (process ",
      "), since 2026-12-13T09:46:06Z.",
      "ended (its machine was switched off or crashed), delete CONVERT.LCK,"}},
    {"another machine's lock, on the shared drive",
     OnAnotherMachine,
     true,
     kTryAgainLater,
     {"convert07 on node7 (process "}},
    {"a torn lock on the local disk",
     [](const std::string&) { return std::string(); },
     false,
     0,
     {}},
    {"a torn lock on the shared drive",
     [](const std::string& lock) { return lock.substr(0, lock.size() / 2); },
     true,
     kTryAgainLater,
     {"CONVERT.LCK holds no whole lock: a run on another machine is starting and",
      "delete CONVERT.LCK, then run again."}},
};

// A lock file of this machine whose run has ended is taken over, and so is
// a torn one on a local disk; another machine's, or a torn one on a shared
// drive, stops the run and --check before the question (75), naming it and
// saying how to remove it, and is left as it is; once removed as told, the
// run converts.
TEST_F(SharedDrive, ALockFileFoundIsTakenOverOrRefusedAsItsMakerTells) {
  GameWithCleanRun game;
  ASSERT_NO_FATAL_FAILURE(MakeGameWithCleanRun(kConvert07, game));
  ScratchDir local;
  const std::string local_game = JoinPath(local.path, "GAME");
  for (const FoundLock& row : kFoundLocks) {
    SCOPED_TRACE(row.what);
    if (row.shared) {
      PutGame(game.original);
    } else {
      CopyGame(game.original, local_game);
    }
    const std::string server = row.shared ? OnServer() : local_game;
    const std::string node = row.shared ? OnNode(1) : local_game;
    const std::string lock = row.make(LockOfAKilledRun(row.shared ? OnNode(0) : local_game));
    WriteFileText(JoinPath(server, "CONVERT.LCK"), lock);
    const FinishedRun check = RunToEnd({kConvert07.path, "--check"}, node, "");
    const FinishedRun run = RunToEnd({kConvert07.path}, node, kConvert07.keys);
    EXPECT_EQ(check.status, row.status) << check.output;
    for (const std::string& line : row.says) {
      EXPECT_THAT(check.output, HasSubstr(line)) << line << "\n" << check.output;
      EXPECT_THAT(run.output, HasSubstr(line)) << line << "\n" << run.output;
    }
    if (row.status == 0) {
      EXPECT_THAT(check.output, HasSubstr("a run takes it over."));
      ExpectRerunEndsClean(kConvert07, run, server, game.converted);
      continue;
    }
    EXPECT_EQ(run.status, row.status) << run.output;
    EXPECT_THAT(run.output, Not(HasSubstr("Go ahead")));
    EXPECT_EQ(ReadFileText(JoinPath(server, "CONVERT.LCK")), lock);
    ASSERT_EQ(unlink(JoinPath(server, "CONVERT.LCK").c_str()), 0);
    ExpectRerunEndsClean(kConvert07, RunToEnd({kConvert07.path}, node, kConvert07.keys), server,
                         game.converted);
  }
}

}  // namespace
