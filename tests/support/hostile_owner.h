// A game directory that another account owns, for the runs of root's there,
// or the account's own directory that the other members of its group may
// write, for the account's runs: on a real host the game runs under an
// unprivileged account of its own, which owns the game directory, and the
// operator converts it as root or as that account. Whoever can act as that
// account (or, in a directory its group may write, as another member of the
// group) can plant links and swap names before and during such a run. The
// account here is uid 65534 (nobody), the other member of its group uid
// 65533; their acts are done by a child process that takes the account.
// Beside the game directory are files that such acts could aim at and that
// must never change: a folder only root may enter, a folder of root's that
// anyone may read, and a folder of the account's own elsewhere.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "dir_files.h"
#include "programs.h"
#include "scratch_dir.h"
#include "syscall_trace.h"

inline constexpr uid_t kGameAccount = 65534;
inline constexpr gid_t kGameAccountGroup = 65534;
// Another member of the account's group (no entry in the user database).
inline constexpr uid_t kGroupMember = 65533;

// Who runs the program in the game directory, and so who may act against
// the run.
enum class Runner : uint8_t {
  kRoot,     // root, in the account's directory (0755): the account acts
  kAccount,  // the account, in its directory that its group may write (0775):
             // the other member of the group acts
};

struct HostileGame {
  Runner runner = Runner::kRoot;
  ScratchDir scratch;  // made enterable for everyone: the account reaches what a link names
  std::string original = JoinPath(scratch.path, "original");  // the game, root's
  std::string clean = JoinPath(scratch.path, "clean");        // one clean run of it, root's
  std::string dir = JoinPath(scratch.path, "GAME");           // the game, the account's
  // Root's alone (0700), root's readable by everyone (0755), the account's.
  std::string root_only = JoinPath(scratch.path, "ROOT-ONLY");
  std::string root_shared = JoinPath(scratch.path, "ROOT-SHARED");
  std::string account_home = JoinPath(scratch.path, "ACCOUNT");
  // An empty folder of the account's there, where a file could go.
  std::string account_empty = JoinPath(account_home, "EMPTY");
};

// Makes the program's game with side files and mail (make_game) and one
// clean run of it as root, then the game directory: a copy owned by the
// account and its group, the directory 0755 (0775 where the account runs)
// and its files 0644. Root's folder that everyone may read and the
// account's folder each hold a copy of the game's files, with their
// folder's owner, and the account's an empty folder too; root's own folder
// is empty.
void MakeHostileGame(const Program& program, HostileGame& game);

// Runs act in a child process in `dir` that has taken the account `user`
// (no groups but its own, the account's group, the user); true when act
// returned true. The child only makes system calls: it may run while a
// traced program is stopped.
bool AsAccount(uid_t user, const std::string& dir, const std::function<bool()>& act);
// The same without waiting: the child's pid (-1: none), and later whether
// its act returned true, once it has ended (ActDone waits for it).
pid_t StartAsAccount(uid_t user, const std::string& dir, const std::function<bool()>& act);
bool ActDone(pid_t pid);
// As the game's account.
bool AsGameAccount(const std::string& dir, const std::function<bool()>& act);
// As the one who may act against the game's runner: the account where root
// runs, the other member of its group where the account runs.
bool AsIntruder(const HostileGame& game, const std::function<bool()>& act);
uid_t IntruderOf(const HostileGame& game);

// The command line that runs the program as the game's runner, with the
// arguments after its path (the account's through setpriv).
std::vector<std::string> RunnerCommand(const Program& program, const HostileGame& game,
                                       const std::vector<std::string>& args = {});

// Everything under the scratch directory but what the game directory holds
// (its own entry included), at any depth: names, bytes, owners, groups and
// modes.
DirState OutsideTheGame(const HostileGame& game);

// The program run by the game's runner in the game directory under the
// system-call tracer (RunTraced), with `keys` and the arguments after its
// path. At the entry of the first call `at` chooses the run is stopped,
// `act` is done (by the intruder, or with `by_game_account` by the game's
// account, as the game itself would), and the run goes on. Never stopped:
// `at` chose no call.
struct RaceRun {
  TracedRun run;
  bool stopped = false;
  bool act_done = false;  // the act returned true
};
RaceRun RunWithActAt(const Program& program, const HostileGame& game,
                     const std::vector<std::string>& args, const std::string& keys,
                     const std::function<bool(const TracedCall&)>& at,
                     const std::function<bool()>& act, bool by_game_account = false);

// What every run in the game directory must leave, however it ended:
// nothing outside the game directory changed (`outside` from before the
// run).
void ExpectNothingChangedOutside(const HostileGame& game, const DirState& outside);

// A run that ended 0 left the clean run's files, no more and no fewer, each
// with its bytes (an undo: the original's, beside its record).
void ExpectACleanEndIfItEndedZero(const HostileGame& game, const ExitInfo& exit, bool undo);
