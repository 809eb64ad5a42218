/*
 * Sets up game folders with owners and permissions that differ from the runner's and races another
 * account against a running program. MakeHostileGame builds the clean run and copies owned by root
 * or the game account. StartAsAccount forks a child that drops to an account and runs a check, and
 * ActDone reports its result. RunWithActAt runs the program under trace and fires the act once at
 * a chosen call; the Expect helpers then compare the result with the scratch directory's previous
 * state and the reference games.
 */
#include "hostile_owner.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "clean_run.h"
#include "record_claims.h"
#include "scratch.h"

namespace {

// A copy of the game's files in a folder of its own, owned by `owner`.
void CopyGameFiles(const std::string& from, const std::string& to, mode_t mode, uid_t owner,
                   gid_t group) {
  // cp -a keeps modes and links, then chown -R hands every copied entry to the owner; only the top
  // folder's mode is set afterwards.
  ASSERT_EQ(RunShell("cp -a '" + from + "' '" + to + "' && chown -R " + std::to_string(owner) +
                     ":" + std::to_string(group) + " '" + to + "'"),
            0);
  ASSERT_EQ(chmod(to.c_str(), mode), 0);
}

}  // namespace

void MakeHostileGame(const Program& program, HostileGame& game) {
  // 0755 lets the other accounts pass through the scratch directory to reach the folders below it.
  ASSERT_EQ(chmod(game.scratch.path.c_str(), 0755), 0);
  ASSERT_NO_FATAL_FAILURE(
      MakeGameAndCleanRun(program, "--users 30 --npcs 20", game.original, game.clean));
  ASSERT_NO_FATAL_FAILURE(CopyGameFiles(game.original, game.dir,
                                        game.runner == Runner::kRoot ? 0755 : 0775, kGameAccount,
                                        kGameAccountGroup));
  // Every file in the game folder gets 0644, whatever mode cp kept.
  ASSERT_EQ(RunShell("chmod 0644 '" + game.dir + "'/*"), 0);
  ASSERT_EQ(mkdir(game.root_only.c_str(), 0700), 0);
  ASSERT_NO_FATAL_FAILURE(CopyGameFiles(game.original, game.root_shared, 0755, 0, 0));
  ASSERT_NO_FATAL_FAILURE(
      CopyGameFiles(game.original, game.account_home, 0755, kGameAccount, kGameAccountGroup));
  ASSERT_EQ(mkdir(game.account_empty.c_str(), 0755), 0);
  ASSERT_EQ(chown(game.account_empty.c_str(), kGameAccount, kGameAccountGroup), 0);
}

pid_t StartAsAccount(uid_t user, const std::string& dir, const std::function<bool()>& act) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Supplementary groups and group ids are dropped first, while the process still has the
    // privilege to change them; setresuid goes last. Any failed step skips act and exits 1.
    const bool became = chdir(dir.c_str()) == 0 && setgroups(0, nullptr) == 0 &&
                        setresgid(kGameAccountGroup, kGameAccountGroup, kGameAccountGroup) == 0 &&
                        setresuid(user, user, user) == 0;
    // _exit ends the child without running the parent's exit handlers or test teardown.
    _exit(became && act() ? 0 : 1);
  }
  return pid;
}

bool ActDone(pid_t pid) {
  // A negative pid means the fork failed, which counts as not done.
  if (pid < 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool AsAccount(uid_t user, const std::string& dir, const std::function<bool()>& act) {
  return ActDone(StartAsAccount(user, dir, act));
}

uid_t IntruderOf(const HostileGame& game) {
  return game.runner == Runner::kRoot ? kGameAccount : kGroupMember;
}

bool AsGameAccount(const std::string& dir, const std::function<bool()>& act) {
  return AsAccount(kGameAccount, dir, act);
}

bool AsIntruder(const HostileGame& game, const std::function<bool()>& act) {
  return AsAccount(IntruderOf(game), game.dir, act);
}

std::vector<std::string> RunnerCommand(const Program& program, const HostileGame& game,
                                       const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  // setpriv sets the real and effective user and group ids and drops supplementary groups, so the
  // program runs as the game account.
  if (game.runner == Runner::kAccount) {
    argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kGameAccount),
            "--regid=" + std::to_string(kGameAccountGroup), "--clear-groups"};
  }
  argv.push_back(program.path);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

DirState OutsideTheGame(const HostileGame& game) {
  DirState outside = TreeStateOf(game.scratch.path, kOwnerAndMode);
  std::erase_if(outside, [](const auto& entry) {
    // The GAME folder and everything under it are removed, leaving only what the program must not
    // touch.
    return entry.first == "GAME" || entry.first.starts_with("GAME/");
  });
  return outside;
}

RaceRun RunWithActAt(const Program& program, const HostileGame& game,
                     const std::vector<std::string>& args, const std::string& keys,
                     const std::function<bool(const TracedCall&)>& at,
                     const std::function<bool()>& act, bool by_game_account) {
  RaceRun race;
  race.run =
      RunTraced(RunnerCommand(program, game, args), game.dir, keys, [&](const TracedCall& call) {
        // The act runs once, at the first traced call that `at` accepts, before the callback
        // returns to RunTraced; every call passes on with a default CallAction.
        if (!race.stopped && at(call)) {
          race.stopped = true;
          race.act_done = by_game_account ? AsGameAccount(game.dir, act) : AsIntruder(game, act);
        }
        return CallAction{};
      });
  return race;
}

void ExpectNothingChangedOutside(const HostileGame& game, const DirState& outside) {
  EXPECT_EQ(OutsideTheGame(game), outside) << "something outside the game directory changed";
}

void ExpectACleanEndIfItEndedZero(const HostileGame& game, const ExitInfo& exit, bool undo) {
  // Any other end says nothing about the files, so only a zero exit is checked.
  if (!exit.exited || exit.code != 0) return;
  if (undo) {
    // With undo the game must be back to the original, with the record set aside; otherwise it
    // must match the clean run's files, record included.
    ExpectSameFiles(WithoutRecord(TreeSnapshot(game.dir)), TreeSnapshot(game.original));
  } else {
    ExpectSameFiles(TreeSnapshot(game.dir), TreeSnapshot(game.clean));
  }
}
