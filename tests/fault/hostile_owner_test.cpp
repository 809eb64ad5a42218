// Runs of root's in a game directory that another account owns (uid 65534),
// with that account planting links and swapping names before the run and
// during it: the run acts as the account, opens nothing through a link, and
// nothing outside the game directory changes (names, bytes, owners,
// modes); a run that ends 0 leaves one clean run's files. Races are made
// deterministic with the system-call tracer: the run is stopped at the call
// after its look, the account swaps, the run goes on.

#include "hostile_owner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "background_run.h"
#include "console.h"
#include "dir_files.h"
#include "programs.h"
#include "scratch.h"
#include "syscall_trace.h"

namespace {

constexpr int kCannotConvertAsItStands = 65;
constexpr int kTryAgainLater = 75;
constexpr int kCheckFailed = 67;

// A run's output with the screen's line ends made plain.
std::string Plain(std::string text) {
  std::erase(text, '\r');
  return text;
}

// The spelling of a name in the game directory.
std::string Spelling(const HostileGame& game, const std::string& name) {
  const std::vector<std::string> names = NamesLike(game.dir, name);
  return names.empty() ? name : names.front();
}

// The game converted by root, then played by the account: a player joined.
void ConvertedAndPlayed(const Program& program, HostileGame& game) {
  const FinishedRun run = RunToEnd({program.path}, game.dir, program.keys);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string users = Spelling(game, "users.dat");
  ASSERT_TRUE(AsGameAccount(game.dir, [users] {
    const int fd = open(users.c_str(), O_WRONLY | O_APPEND);
    const char record[1276] = {};
    return fd >= 0 && write(fd, record, sizeof record) == sizeof record && close(fd) == 0;
  }));
}

// What the end must be besides: a clean run's files, the original's after
// an undo, or no comparison (the row checks what it expects itself).
enum class End { kCleanRun, kUndone, kOwnChecks };

struct Row {
  std::string what;
  std::vector<std::string> args;  // after the program's path
  std::string keys;               // "program": the program's own keys
  End end;
  // As root, before the run: the account's planted links, a conversion to
  // undo. Gets the game with its spellings known.
  std::function<void(const Program&, HostileGame&)> before;
  // The race: the call to stop the run at (nullptr: none), and the
  // account's act there.
  std::function<bool(const Program&, const TracedCall&)> at;
  std::function<std::function<bool()>(const Program&, const HostileGame&)> act;
  // The exit code (-1: any but 0) and a line the output must hold (or "").
  int exit_code;
  std::string line;
  mode_t umask_during_run = 022;
  // Further checks after the run.
  std::function<void(const Program&, const HostileGame&)> after;
};

// The entries of the game directory, at any depth, belong to the account
// and its group, and none is writable for others.
void ExpectAllTheAccounts(const HostileGame& game) {
  for (const auto& [path, entry] : TreeStateOf(game.dir, kOwnerAndMode)) {
    SCOPED_TRACE(path);
    EXPECT_EQ(entry.owner, kGameAccount);
    EXPECT_EQ(entry.group, kGameAccountGroup);
    EXPECT_EQ(entry.mode & S_IWOTH, 0u);
  }
}

bool InKeptFolder(const Program& program, const TracedCall& call) {
  const std::string prefix = program.kept_folder + "/";
  return call.file.starts_with(prefix) || call.second_file.starts_with(prefix);
}

const Row kRows[] = {
    {"1: --undo with the kept folder a link to a folder of root's, the game played since",
     {"--undo"},
     "y",
     End::kUndone,
     [](const Program& program, HostileGame& game) {
       ConvertedAndPlayed(program, game);
       const std::string roots = JoinPath(game.root_shared, "kept");
       ASSERT_EQ(RunShell("cp -r '" + JoinPath(game.dir, program.kept_folder) + "' '" + roots +
                          "' && chown -R 0:0 '" + roots + "'"),
                 0);
       const std::string kept = program.kept_folder;
       ASSERT_TRUE(AsGameAccount(game.dir, [kept, roots] {
         return rename(kept.c_str(), (kept + ".mine").c_str()) == 0 &&
                symlink(roots.c_str(), kept.c_str()) == 0;
       }));
     },
     nullptr,
     nullptr,
     -1,
     "",
     022,
     nullptr},
    {"1: --check --undo with the kept folder a link to a folder of root's",
     {"--check", "--undo"},
     "",
     End::kOwnChecks,
     [](const Program& program, HostileGame& game) {
       ConvertedAndPlayed(program, game);
       const std::string kept = program.kept_folder;
       const std::string roots = game.root_only;
       ASSERT_TRUE(AsGameAccount(game.dir, [kept, roots] {
         return rename(kept.c_str(), (kept + ".mine").c_str()) == 0 &&
                symlink(roots.c_str(), kept.c_str()) == 0;
       }));
     },
     nullptr,
     nullptr,
     kCannotConvertAsItStands,
     "An undo would change nothing (exit code 65).",
     022,
     nullptr},
    {"2: the kept folder swapped for a link to root's folder after the run made it",
     {},
     "program",
     End::kCleanRun,
     nullptr,
     InKeptFolder,
     [](const Program& program, const HostileGame& game) -> std::function<bool()> {
       const std::string kept = program.kept_folder;
       const std::string roots = game.root_only;
       return [kept, roots] {
         return rename(kept.c_str(), (kept + ".mine").c_str()) == 0 &&
                symlink(roots.c_str(), kept.c_str()) == 0;
       };
     },
     -1,
     "",
     022,
     nullptr},
    {"3: NPCS.DAT replaced by a link to root's file while USERS.DAT converts",
     {},
     "program",
     End::kCleanRun,
     nullptr,
     [](const Program&, const TracedCall& call) {
       return call.nr == SYS_write && LowerCase(call.file) == "users.tmp";
     },
     [](const Program&, const HostileGame& game) -> std::function<bool()> {
       const std::string npcs = Spelling(game, "npcs.dat");
       const std::string roots = JoinPath(game.root_shared, npcs);
       return [npcs, roots] {
         return rename(npcs.c_str(), "npcs.mine") == 0 && symlink(roots.c_str(), npcs.c_str()) == 0;
       };
     },
     -1,
     "",
     022,
     nullptr},
    {"5: CONVERT.LOG a second name of a file of the account's elsewhere",
     {},
     "program",
     End::kOwnChecks,
     [](const Program&, HostileGame& game) {
       const std::string journal = JoinPath(game.account_home, "journal");
       ASSERT_TRUE(AsGameAccount(game.dir, [journal] {
         const int fd = open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
         return fd >= 0 && close(fd) == 0 && link(journal.c_str(), "CONVERT.LOG") == 0;
       }));
     },
     nullptr,
     nullptr,
     kCannotConvertAsItStands,
     "CONVERT.LOG has 2 names (hard links): the record needs one of its own.",
     022,
     nullptr},
    {"5: --check with CONVERT.LOG a second name of a file elsewhere",
     {"--check"},
     "",
     End::kOwnChecks,
     [](const Program&, HostileGame& game) {
       const std::string journal = JoinPath(game.account_home, "journal");
       ASSERT_TRUE(AsGameAccount(game.dir, [journal] {
         const int fd = open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
         return fd >= 0 && close(fd) == 0 && link(journal.c_str(), "CONVERT.LOG") == 0;
       }));
     },
     nullptr,
     nullptr,
     kCannotConvertAsItStands,
     "  CONVERT.LOG has 2 names (hard links): the record needs one of its own.",
     022,
     nullptr},
    {"8: under umask 000, the empty NPCS.DAT made for a missing one, CONVERT.LOG, the kept folder",
     {},
     "program",
     End::kOwnChecks,
     [](const Program&, HostileGame& game) {
       ASSERT_EQ(unlink(JoinPath(game.dir, Spelling(game, "npcs.dat")).c_str()), 0);
     },
     nullptr,
     nullptr,
     2,
     "",
     0,
     [](const Program& program, const HostileGame& game) {
       EXPECT_EQ(SizeOf(game.dir, "npcs.dat"), 0);
       EXPECT_TRUE(PathExists(JoinPath(game.dir, "CONVERT.LOG")));
       EXPECT_TRUE(PathExists(JoinPath(game.dir, program.kept_folder)));
       ExpectAllTheAccounts(game);
     }},
    {"8: under umask 000, the undo's NEWER folder",
     {"--undo"},
     "y",
     End::kOwnChecks,
     ConvertedAndPlayed,
     nullptr,
     nullptr,
     0,
     "",
     0,
     [](const Program& program, const HostileGame& game) {
       EXPECT_TRUE(PathExists(JoinPath(game.dir, program.kept_folder + "/NEWER")));
       ExpectAllTheAccounts(game);
     }},
};

TEST(HostileOwner, RootActsAsTheOwnerAndNothingOutsideTheGameDirectoryChanges) {
  if (geteuid() != 0) GTEST_SKIP() << "a run of root's in another account's directory needs root";
  if (!TraceSupported()) GTEST_SKIP() << "the tracer runs on x86-64 only";
  for (const Row& row : kRows) {
    for (const Program* program : kPrograms) {
      SCOPED_TRACE(program->name + ", case " + row.what);
      HostileGame game;
      ASSERT_NO_FATAL_FAILURE(MakeHostileGame(*program, game));
      if (row.before) {
        ASSERT_NO_FATAL_FAILURE(row.before(*program, game));
      }
      const DirState outside = OutsideTheGame(game);
      const auto at = [&](const TracedCall& call) { return row.at && row.at(*program, call); };
      const std::function<bool()> act = row.act ? row.act(*program, game) : [] { return true; };
      const mode_t umask_before = umask(row.umask_during_run);
      const RaceRun race = RunWithActAt(*program, game, row.args,
                                        row.keys == "program" ? program->keys : row.keys, at, act);
      umask(umask_before);
      const std::string output = Plain(race.run.output);
      ASSERT_FALSE(race.run.timed_out) << output;
      if (row.at) {
        ASSERT_TRUE(race.stopped) << output;
        ASSERT_TRUE(race.act_done) << output;
      }
      EXPECT_NE(output.find("Acting as nobody, the owner of the game directory, not as root."),
                std::string::npos)
          << output;
      if (row.exit_code < 0) {
        EXPECT_TRUE(race.run.exit.exited && race.run.exit.code != 0) << output;
      } else {
        EXPECT_TRUE(race.run.exit.exited && race.run.exit.code == row.exit_code) << output;
      }
      if (!row.line.empty()) {
        EXPECT_NE(output.find("\n" + row.line + "\n"), std::string::npos) << output;
      }
      ExpectNothingChangedOutside(game, outside);
      if (row.end != End::kOwnChecks) {
        ExpectACleanEndIfItEndedZero(game, race.run.exit, row.end == End::kUndone);
      }
      if (row.after) row.after(*program, game);
    }
  }
}

// A record file that another account's process holds open (here this
// test's own, root's): the look at the processes is root's, taken before
// the run acts as the owner, who could not see it; the run and --check stop
// before the question and name it.
TEST(HostileOwner, AFileHeldByAnotherAccountsProcessIsSeen) {
  if (geteuid() != 0) GTEST_SKIP() << "a run of root's in another account's directory needs root";
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    HostileGame game;
    ASSERT_NO_FATAL_FAILURE(MakeHostileGame(*program, game));
    const std::string users = JoinPath(game.dir, Spelling(game, "users.dat"));
    const int fd = open(users.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const FinishedRun run = RunToEnd({program->path}, game.dir, program->keys);
    const FinishedRun check = RunToEnd({program->path, "--check"}, game.dir, "");
    close(fd);
    const std::string held = "is open in process " + std::to_string(getpid()) + " (";
    for (const FinishedRun* end : {&run, &check}) {
      EXPECT_EQ(end->status, kTryAgainLater) << end->output;
      EXPECT_NE(end->output.find(held), std::string::npos) << end->output;
      EXPECT_NE(end->output.find("Acting as nobody"), std::string::npos) << end->output;
    }
    ExpectSameFiles(TreeSnapshot(game.dir), TreeSnapshot(game.original));
  }
}

// --- The free room --------------------------------------------------------------

// An ext4 file system that keeps half its blocks back for root, in an image
// mounted through a loop device for the length of one test.
struct DiskWithBlocksForRoot {
  DiskWithBlocksForRoot() {
    const std::string image = JoinPath(scratch.path, "disk.img");
    if (RunShell("truncate -s 32M '" + image + "' && mkfs.ext4 -q -F -m 50 '" + image +
                 "' >/dev/null 2>&1") != 0) {
      problem = "mkfs.ext4 cannot make the image";
      return;
    }
    if (mkdir(path.c_str(), 0755) != 0 ||
        RunShell("mount -o loop '" + image + "' '" + path + "' 2>/dev/null") != 0) {
      problem = "the image cannot be mounted through a loop device (a container without one?)";
      return;
    }
    mounted = true;
  }
  ~DiskWithBlocksForRoot() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  ScratchDir scratch;
  std::string path = JoinPath(scratch.path, "disk");
  bool mounted = false;
  std::string problem;
};

// The blocks a file system keeps back for root keep the system running once
// the disk is full; a run of root's must not count them as room. Here the
// converted USERS.DAT would fit in the blocks free to root, not in those
// free to others: --check says the run would stop (67), and the run stops
// with 101 before it writes anything.
TEST(HostileOwner, TheFreeRoomLeavesTheBlocksKeptForRootAlsoToRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting an image needs root";
  DiskWithBlocksForRoot disk;
  if (!disk.mounted) GTEST_SKIP() << disk.problem;
  const std::string game = JoinPath(disk.path, "GAME");
  ASSERT_NO_FATAL_FAILURE(MakeGame(kConvert07.release + " '" + game + "' --users 300 --npcs 20"));
  const int64_t needed = 300 * 1276;
  struct statvfs room;
  ASSERT_EQ(statvfs(disk.path.c_str(), &room), 0);
  const int64_t block = static_cast<int64_t>(room.f_frsize);
  const int64_t filler = static_cast<int64_t>(room.f_bavail) * block - needed / 2;
  ASSERT_GT(filler, 0);
  ASSERT_EQ(RunShell("fallocate -l " + std::to_string(filler) + " '" +
                     JoinPath(disk.path, "filler") + "'"),
            0);
  ASSERT_EQ(statvfs(disk.path.c_str(), &room), 0);
  const int64_t for_others = static_cast<int64_t>(room.f_bavail) * block;
  ASSERT_LT(for_others, needed);
  ASSERT_GT(static_cast<int64_t>(room.f_bfree) * block, 4 * needed);
  const std::string users = ContentsOf(game, "users.dat");

  const FinishedRun check = RunToEnd({kConvert07.path, "--check"}, game, "");
  EXPECT_EQ(check.status, kCheckFailed) << check.output;
  EXPECT_NE(check.output.find("the disk has " + DoorNumberText(for_others) + " free:"),
            std::string::npos)
      << check.output;
  const FinishedRun run = RunToEnd({kConvert07.path}, game, kConvert07.keys);
  EXPECT_EQ(run.status, 101) << run.output;
  EXPECT_TRUE(ContentsOf(game, "users.dat") == users) << "USERS.DAT was changed";
  EXPECT_TRUE(NamesLike(game, "users.tmp").empty());
}

}  // namespace
