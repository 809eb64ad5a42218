// Runs in a game directory that an unprivileged account owns (uid 65534),
// with someone planting links and swapping names before the run and during
// it: runs of root's, which act as the account, with the account itself
// acting against them; and runs of the account's own in its directory that
// its group may write, with another member of the group (uid 65533) acting
// against them. Such a run opens nothing through a link, goes into its
// folders by their handles, and puts in place only what it wrote; nothing
// outside the game directory changes (names, bytes, owners, modes); a run
// that ends 0 leaves one clean run's files. Races are made deterministic
// with the system-call tracer: the run is stopped at a call after its look,
// the swap is made, the run goes on.

#include "hostile_owner.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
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

using ::testing::HasSubstr;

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

// The text with "{kept}" made the program's kept folder.
std::string ForProgram(std::string text, const Program& program) {
  const size_t at = text.find("{kept}");
  if (at != std::string::npos) text.replace(at, 6, program.kept_folder);
  return text;
}

// The game converted by its runner, then played by the account: a player
// joined.
void ConvertedAndPlayed(const Program& program, HostileGame& game) {
  const FinishedRun run = RunToEnd(RunnerCommand(program, game), game.dir, program.keys);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string users = Spelling(game, "users.dat");
  ASSERT_TRUE(AsGameAccount(game.dir, [users] {
    const int fd = open(users.c_str(), O_WRONLY | O_APPEND);
    const char record[1276] = {};
    return fd >= 0 && write(fd, record, sizeof record) == sizeof record && close(fd) == 0;
  }));
}

// A conversion stopped part-way: NPCS.DAT read-only stops the run after
// USERS.DAT went into the kept folder; then writable again.
void ConversionStoppedPartWay(const Program& program, HostileGame& game) {
  const std::string npcs = JoinPath(game.dir, Spelling(game, "npcs.dat"));
  ASSERT_EQ(chmod(npcs.c_str(), 0444), 0);
  const FinishedRun run = RunToEnd(RunnerCommand(program, game), game.dir, program.keys);
  ASSERT_EQ(run.status, 5) << run.output;
  ASSERT_EQ(chmod(npcs.c_str(), 0644), 0);
}

// The kept folder moved aside and a link to `target` put under its name.
std::function<bool()> KeptFolderSwappedForALinkTo(const std::string& kept,
                                                  const std::string& target) {
  return [kept, target] {
    return rename(kept.c_str(), (kept + ".mine").c_str()) == 0 &&
           symlink(target.c_str(), kept.c_str()) == 0;
  };
}

// The kept folder moved aside by the intruder and a copy of its files, the
// intruder's own, put under its name.
void KeptFolderSwappedForACopyOfItsOwn(const Program& program, HostileGame& game) {
  const std::string kept = program.kept_folder;
  ASSERT_EQ(RunShell("chmod -R a+r '" + JoinPath(game.dir, kept) + "'"), 0);
  ASSERT_TRUE(AsIntruder(game, [kept] {
    return rename(kept.c_str(), (kept + ".mine").c_str()) == 0 &&
           system(("cp -r '" + kept + ".mine' '" + kept + "'").c_str()) == 0;
  }));
}

// CONVERT.LOG made by the account as a second name of a new file of its own
// outside the game directory.
void RecordLinkedToAFileElsewhere(const Program&, HostileGame& game) {
  const std::string journal = JoinPath(game.account_home, "journal");
  ASSERT_TRUE(AsGameAccount(game.dir, [journal] {
    const int fd = open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    return fd >= 0 && close(fd) == 0 && link(journal.c_str(), "CONVERT.LOG") == 0;
  }));
}

// A regular file of the acting account's, with `bytes`, that anyone may
// write (so that the run could open it), under `name` in place of what
// held the name.
std::function<bool()> SwappedForAFileOfItsOwn(const std::string& name, const std::string& bytes) {
  return [name, bytes] {
    const std::string planted = name + ".planted";
    const int fd = open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return false;
    const bool written =
        write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && written && fchmodat(AT_FDCWD, planted.c_str(), 0666, 0) == 0 &&
           rename(planted.c_str(), name.c_str()) == 0;
  };
}

constexpr char kPlantedBytes[] = "the intruder's bytes";

// What the end must be besides: a clean run's files, the original's after
// an undo, or no comparison (the row checks what it expects itself).
enum class End { kCleanRun, kUndone, kOwnChecks };

struct Row {
  std::string what;
  std::vector<Runner> runners = {Runner::kRoot, Runner::kAccount};
  std::vector<std::string> args = {};  // after the program's path
  std::string keys = "program";        // "program": the program's own keys
  End end = End::kOwnChecks;
  // Before the run, by the test and the intruder: links planted, a
  // conversion to undo. Gets the game with its spellings known.
  std::function<void(const Program&, HostileGame&)> before = nullptr;
  // The race: the call to stop the run at (nullptr: none), and the act
  // there: the intruder's, or the game's own (a player saved meanwhile).
  std::function<bool(const Program&, const TracedCall&)> at = nullptr;
  std::function<std::function<bool()>(const Program&, const HostileGame&)> act = nullptr;
  bool by_game_account = false;
  // The exit code (-1: any but 0) and a line the output must hold (or ""),
  // "{kept}" standing for the program's kept folder.
  int exit_code = -1;
  std::string line = "";
  mode_t umask_during_run = 022;
  // Further checks after the run.
  std::function<void(const Program&, const HostileGame&)> after = nullptr;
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

// The undo's first move of a kept file back out of the kept folder.
bool MovesOutOfTheKeptFolder(const Program& program, const TracedCall& call) {
  return (call.nr == SYS_renameat || call.nr == SYS_renameat2 || call.nr == SYS_rename) &&
         call.file.starts_with(program.kept_folder + "/");
}

bool WritesTheConvertedUsers(const Program&, const TracedCall& call) {
  return call.nr == SYS_write && OnTemporaryFile(call, "users.tmp", 1);
}

bool RenamesTheConvertedUsers(const Program&, const TracedCall& call) {
  return (call.nr == SYS_renameat || call.nr == SYS_renameat2 || call.nr == SYS_rename) &&
         LowerCase(call.file) == "users.tmp";
}

const Row kRows[] = {
    {.what = "1: --undo with the kept folder a link to a folder of root's, the game played since",
     .runners = {Runner::kRoot},
     .args = {"--undo"},
     .keys = "y",
     .before =
         [](const Program& program, HostileGame& game) {
           ConvertedAndPlayed(program, game);
           const std::string roots = JoinPath(game.root_shared, "kept");
           ASSERT_EQ(RunShell("cp -r '" + JoinPath(game.dir, program.kept_folder) + "' '" + roots +
                              "' && chown -R 0:0 '" + roots + "'"),
                     0);
           ASSERT_TRUE(AsIntruder(game, KeptFolderSwappedForALinkTo(program.kept_folder, roots)));
         },
     .exit_code = kCannotConvertAsItStands,
     .line = "{kept} is not a folder (a link or a file): it is not the folder CONVERT.LOG names,"},
    {.what = "1: --undo and --check --undo with the kept folder a link to the account's copy of it",
     .args = {"--undo"},
     .keys = "y",
     .before =
         [](const Program& program, HostileGame& game) {
           ConvertedAndPlayed(program, game);
           const std::string copy = JoinPath(game.account_home, "kept");
           const std::string kept = JoinPath(game.dir, program.kept_folder);
           ASSERT_TRUE(AsGameAccount(game.dir, [kept, copy] {
             return system(("cp -r '" + kept + "' '" + copy + "'").c_str()) == 0;
           }));
           ASSERT_TRUE(AsIntruder(game, KeptFolderSwappedForALinkTo(program.kept_folder, copy)));
           const FinishedRun check =
               RunToEnd(RunnerCommand(program, game, {"--check", "--undo"}), game.dir, "");
           EXPECT_EQ(check.status, kCannotConvertAsItStands) << check.output;
           EXPECT_THAT(Plain(check.output),
                       HasSubstr("An undo would change nothing (exit code 65)."))
               << check.output;
         },
     .exit_code = kCannotConvertAsItStands,
     .line = "{kept} is not a folder (a link or a file): it is not the folder CONVERT.LOG names,"},
    {.what = "1: --undo with the kept folder swapped for another user's folder of the same files",
     .runners = {Runner::kAccount},
     .args = {"--undo"},
     .keys = "y",
     .before =
         [](const Program& program, HostileGame& game) {
           ASSERT_NO_FATAL_FAILURE(ConvertedAndPlayed(program, game));
           KeptFolderSwappedForACopyOfItsOwn(program, game);
         },
     .exit_code = kCannotConvertAsItStands,
     .line = "{kept} belongs to another user, or is on another file system: it is not"},
    {.what = "1: --undo with the kept folder swapped for a link while the undo goes on",
     .args = {"--undo"},
     .keys = "y",
     .before = ConvertedAndPlayed,
     .at = MovesOutOfTheKeptFolder,
     .act = [](const Program& program, const HostileGame& game) -> std::function<bool()> {
       return KeptFolderSwappedForALinkTo(program.kept_folder, game.account_home);
     },
     .line = "Runtime error 005 at flush of {kept}: the folder was moved or replaced while the "
             "run used it."},
    {.what = "2: the kept folder swapped for a link between its making and its opening",
     .end = End::kCleanRun,
     .at =
         [](const Program& program, const TracedCall& call) {
           return call.nr == SYS_openat && call.file == program.kept_folder;
         },
     .act = [](const Program& program, const HostileGame& game) -> std::function<bool()> {
       return KeptFolderSwappedForALinkTo(program.kept_folder, game.account_empty);
     },
     .line = "Runtime error 005 at make of {kept}: a symbolic link."},
    {.what = "2: the kept folder swapped for a link after the run opened it",
     .end = End::kCleanRun,
     .at = InKeptFolder,
     .act = [](const Program& program, const HostileGame& game) -> std::function<bool()> {
       return KeptFolderSwappedForALinkTo(program.kept_folder, game.account_empty);
     },
     .line = "Runtime error 005 at flush of {kept}: the folder was moved or replaced while the "
             "run used it."},
    {.what = "2: the kept folder of a stopped conversion a link",
     .end = End::kCleanRun,
     .before =
         [](const Program& program, HostileGame& game) {
           ConversionStoppedPartWay(program, game);
           ASSERT_TRUE(AsIntruder(
               game, KeptFolderSwappedForALinkTo(program.kept_folder, game.account_empty)));
           const FinishedRun check =
               RunToEnd(RunnerCommand(program, game, {"--check"}), game.dir, "");
           EXPECT_EQ(check.status, kCannotConvertAsItStands) << check.output;
           EXPECT_THAT(Plain(check.output),
                       HasSubstr("\n" + program.kept_folder + " is a symbolic link,\n"))
               << check.output;
         },
     .exit_code = kCannotConvertAsItStands,
     .line = "{kept} is a symbolic link,"},
    {.what = "2: the kept folder of a stopped conversion another user's folder",
     .runners = {Runner::kAccount},
     .end = End::kCleanRun,
     .before =
         [](const Program& program, HostileGame& game) {
           ASSERT_NO_FATAL_FAILURE(ConversionStoppedPartWay(program, game));
           KeptFolderSwappedForACopyOfItsOwn(program, game);
         },
     .exit_code = kCannotConvertAsItStands,
     .line = "{kept} belongs to another user, or is on another file system,"},
    {.what = "3: NPCS.DAT replaced by a link while USERS.DAT converts",
     .end = End::kCleanRun,
     .at = WritesTheConvertedUsers,
     .act = [](const Program&, const HostileGame& game) -> std::function<bool()> {
       const std::string npcs = Spelling(game, "npcs.dat");
       const std::string target = game.runner == Runner::kRoot ? JoinPath(game.root_shared, npcs)
                                                               : JoinPath(game.account_home, npcs);
       return [npcs, target] {
         return rename(npcs.c_str(), "npcs.mine") == 0 &&
                symlink(target.c_str(), npcs.c_str()) == 0;
       };
     },
     .line = "Runtime error 005 at open of NPCS.DAT: not a regular file."},
    {.what = "3: NPCS.DAT replaced by another regular file while USERS.DAT converts",
     .at = WritesTheConvertedUsers,
     .act = [](const Program&, const HostileGame& game) -> std::function<bool()> {
       const std::string npcs = Spelling(game, "npcs.dat");
       return [npcs] {
         return rename(npcs.c_str(), "npcs.mine") == 0 &&
                SwappedForAFileOfItsOwn(npcs, kPlantedBytes)();
       };
     },
     .exit_code = 5,
     .line = "Runtime error 005 at open of NPCS.DAT: not the file the run looked at: it was "
             "replaced since.",
     .after =
         [](const Program&, const HostileGame& game) {
           EXPECT_EQ(ContentsOf(game.dir, "npcs.dat"), kPlantedBytes) << "the planted file changed";
         }},
    {.what = "4: users.tmp replaced by a link before the rename",
     .at = RenamesTheConvertedUsers,
     .act = [](const Program&, const HostileGame& game) -> std::function<bool()> {
       const std::string target = JoinPath(game.account_home, Spelling(game, "users.dat"));
       return [target] {
         return unlink("users.tmp") == 0 && symlink(target.c_str(), "users.tmp") == 0;
       };
     },
     .exit_code = 5,
     .line = "Runtime error 005 at rename of users.tmp: the name leads to a file this run did not "
             "write."},
    {.what = "4: users.tmp replaced by another regular file before the rename",
     .at = RenamesTheConvertedUsers,
     .act = [](const Program&, const HostileGame&) -> std::function<bool()> {
       return SwappedForAFileOfItsOwn("users.tmp", kPlantedBytes);
     },
     .exit_code = 5,
     .line = "Runtime error 005 at rename of users.tmp: the name leads to a file this run did not "
             "write."},
    {.what = "9: a record appended to USERS.DAT while it converts",
     .at = WritesTheConvertedUsers,
     .act = [](const Program&, const HostileGame& game) -> std::function<bool()> {
       const std::string users = Spelling(game, "users.dat");
       return [users] {
         const int fd = open(users.c_str(), O_WRONLY | O_APPEND);
         const char record[1216] = {5, 'L', 'a', 't', 'e', 'r'};
         return fd >= 0 && write(fd, record, sizeof record) == sizeof record && close(fd) == 0;
       };
     },
     .by_game_account = true,
     .exit_code = 100,
     .line = "Runtime error 100 at read of USERS.DAT: it changed while it was converted.",
     .after =
         [](const Program& program, const HostileGame& game) {
           const std::string was = ContentsOf(game.original, "users.dat");
           const std::string now = ContentsOf(game.dir, "users.dat");
           EXPECT_TRUE(now.size() > was.size() && now.starts_with(was))
               << "USERS.DAT is not its old records with the new one after them";
           EXPECT_TRUE(NamesLike(game.dir, "users.tmp").empty());
           EXPECT_FALSE(PathExists(JoinPath(game.dir, program.kept_folder + "/USERS.DAT")));
         }},
    {.what = "5: CONVERT.LOG a second name of a file of the account's elsewhere",
     .runners = {Runner::kRoot},
     .before = RecordLinkedToAFileElsewhere,
     .exit_code = kCannotConvertAsItStands,
     .line = "CONVERT.LOG has 2 names (hard links): the record needs one of its own."},
    {.what = "5: --check with CONVERT.LOG a second name of a file elsewhere",
     .runners = {Runner::kRoot},
     .args = {"--check"},
     .keys = "",
     .before = RecordLinkedToAFileElsewhere,
     .exit_code = kCannotConvertAsItStands,
     .line = "  CONVERT.LOG has 2 names (hard links): the record needs one of its own."},
    {.what = "8: under umask 000, the empty NPCS.DAT made for a missing one, CONVERT.LOG, the kept "
             "folder",
     .runners = {Runner::kRoot},
     .before =
         [](const Program&, HostileGame& game) {
           ASSERT_EQ(unlink(JoinPath(game.dir, Spelling(game, "npcs.dat")).c_str()), 0);
         },
     .exit_code = 2,
     .umask_during_run = 0,
     .after =
         [](const Program& program, const HostileGame& game) {
           EXPECT_EQ(SizeOf(game.dir, "npcs.dat"), 0);
           EXPECT_TRUE(PathExists(JoinPath(game.dir, "CONVERT.LOG")));
           EXPECT_TRUE(PathExists(JoinPath(game.dir, program.kept_folder)));
           ExpectAllTheAccounts(game);
         }},
    {.what = "8: under umask 000, the undo's NEWER folder",
     .runners = {Runner::kRoot},
     .args = {"--undo"},
     .keys = "y",
     .before = ConvertedAndPlayed,
     .exit_code = 0,
     .umask_during_run = 0,
     .after =
         [](const Program& program, const HostileGame& game) {
           EXPECT_TRUE(PathExists(JoinPath(game.dir, program.kept_folder + "/NEWER")));
           ExpectAllTheAccounts(game);
         }},
};

TEST(HostileOwner, NoRunReachesOutsideTheGameDirectoryWhateverIsSwappedBeforeOrDuringIt) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as other accounts need root";
  if (!TraceSupported()) GTEST_SKIP() << "the tracer runs on x86-64 only";
  for (const Row& row : kRows) {
    for (const Runner runner : row.runners) {
      for (const Program* program : kPrograms) {
        SCOPED_TRACE(program->name +
                     (runner == Runner::kRoot ? ", root's run" : ", the account's run") +
                     ", case " + row.what);
        HostileGame game;
        game.runner = runner;
        ASSERT_NO_FATAL_FAILURE(MakeHostileGame(*program, game));
        if (row.before) {
          ASSERT_NO_FATAL_FAILURE(row.before(*program, game));
        }
        const DirState outside = OutsideTheGame(game);
        const auto at = [&](const TracedCall& call) { return row.at && row.at(*program, call); };
        const std::function<bool()> act = row.act ? row.act(*program, game) : [] { return true; };
        const mode_t umask_before = umask(row.umask_during_run);
        const RaceRun race =
            RunWithActAt(*program, game, row.args, row.keys == "program" ? program->keys : row.keys,
                         at, act, row.by_game_account);
        umask(umask_before);
        const std::string output = Plain(race.run.output);
        ASSERT_FALSE(race.run.timed_out) << output;
        if (row.at) {
          ASSERT_TRUE(race.stopped) << output;
          ASSERT_TRUE(race.act_done) << output;
        }
        EXPECT_EQ(output.find("Acting as nobody, the owner of the game directory, not as root.") !=
                      std::string::npos,
                  runner == Runner::kRoot)
            << output;
        if (row.exit_code < 0) {
          EXPECT_TRUE(race.run.exit.exited && race.run.exit.code != 0) << output;
        } else {
          EXPECT_TRUE(race.run.exit.exited && race.run.exit.code == row.exit_code) << output;
        }
        if (!row.line.empty()) {
          EXPECT_THAT(output, HasSubstr("\n" + ForProgram(row.line, *program) + "\n"));
        }
        ExpectNothingChangedOutside(game, outside);
        if (row.end != End::kOwnChecks) {
          ExpectACleanEndIfItEndedZero(game, race.run.exit, row.end == End::kUndone);
        }
        if (row.after) row.after(*program, game);
      }
    }
  }
}

// Case 2 as it was found: a loop of the intruder's waits for the kept
// folder to appear and swaps it for a link to the account's folder
// elsewhere, while the run goes on untraced, at its own speed. Five tries
// for each program and runner: nothing outside the game directory changes;
// a run the loop got in under stops; a run that ends 0 did so before the
// loop got in, or the loop got in after the run was done with the folder
// (its files, the swap put back, are one clean run's). The loop gets in at
// least once.
TEST(HostileOwner, AKeptFolderSwappedByALoopThatWaitsForItReachesNothingOutside) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as other accounts need root";
  for (const Runner runner : {Runner::kRoot, Runner::kAccount}) {
    for (const Program* program : kPrograms) {
      SCOPED_TRACE(program->name +
                   (runner == Runner::kRoot ? ", root's run" : ", the account's run"));
      int swapped_under_the_run = 0;
      for (int attempt = 0; attempt < 5; ++attempt) {
        HostileGame game;
        game.runner = runner;
        ASSERT_NO_FATAL_FAILURE(MakeHostileGame(*program, game));
        const DirState outside = OutsideTheGame(game);
        const std::string kept = program->kept_folder;
        const std::string target = game.account_empty;
        const pid_t loop = StartAsAccount(IntruderOf(game), game.dir, [kept, target] {
          for (;;) {
            struct stat st;
            if (lstat(kept.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
              return KeptFolderSwappedForALinkTo(kept, target)();
            }
          }
        });
        ASSERT_GT(loop, 0);
        const FinishedRun run = RunToEnd(RunnerCommand(*program, game), game.dir, program->keys);
        kill(loop, SIGKILL);
        const bool swapped = ActDone(loop);
        ExpectNothingChangedOutside(game, outside);
        if (!swapped) {
          EXPECT_EQ(run.status, 0) << run.output;
          ExpectACleanEndIfItEndedZero(game, ExitInfo{true, run.status}, false);
          continue;
        }
        if (run.status != 0) {
          ++swapped_under_the_run;
          continue;
        }
        const std::string folder = JoinPath(game.dir, kept);
        ASSERT_EQ(unlink(folder.c_str()), 0);
        ASSERT_EQ(rename((folder + ".mine").c_str(), folder.c_str()), 0);
        ExpectACleanEndIfItEndedZero(game, ExitInfo{true, run.status}, false);
      }
      EXPECT_GT(swapped_under_the_run, 0) << "the loop never got in under the run";
      std::printf("%s, %s: the loop got in under the run in %d of 5 tries\n", program->name.c_str(),
                  runner == Runner::kRoot ? "root's run" : "the account's run",
                  swapped_under_the_run);
    }
  }
}

// Every act of a run and an undo in the game directory is relative to the
// directory itself or to a folder held open: no path it passes to the
// system has a directory part, so that no name is looked up through a
// folder's name (which could be swapped for a link meanwhile). Here with
// every kind of act in the kept folder: an old record file linked in, the
// mail moved in, a MORE folder made for a name taken there; and the undo's
// way back out, with the game's newer files moved into NEWER.
TEST(HostileOwner, EveryActGoesThroughAHandleNeverThroughAFoldersName) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as other accounts need root";
  if (!TraceSupported()) GTEST_SKIP() << "the tracer runs on x86-64 only";
  for (const Program* program : kPrograms) {
    SCOPED_TRACE(program->name);
    HostileGame game;
    ASSERT_NO_FATAL_FAILURE(MakeHostileGame(*program, game));
    // Other bytes under NPCS.DAT's name in the kept folder of a stopped
    // conversion: the old NPCS.DAT goes into MORE1.
    ASSERT_NO_FATAL_FAILURE(ConversionStoppedPartWay(*program, game));
    const std::string kept_npcs =
        JoinPath(game.dir, program->kept_folder + "/" + Spelling(game, "npcs.dat"));
    ASSERT_TRUE(AsGameAccount(game.dir, SwappedForAFileOfItsOwn(kept_npcs, kPlantedBytes)));
    std::vector<std::string> through_names;
    const auto note = [&through_names](const TracedCall& call) {
      if (PassesAPathWithADirectoryPart(call)) {
        through_names.push_back(SyscallName(call.nr) + " " + call.passed_path + " " +
                                call.passed_second_path);
      }
      return CallAction{};
    };
    const TracedRun run = RunTraced(RunnerCommand(*program, game), game.dir, program->keys, note);
    ASSERT_TRUE(run.exit.exited && run.exit.code == 0) << run.output;
    ASSERT_TRUE(PathExists(JoinPath(game.dir, program->kept_folder + "/MORE1")));
    ASSERT_NO_FATAL_FAILURE(ConvertedAndPlayed(*program, game));
    const TracedRun undo =
        RunTraced(RunnerCommand(*program, game, {"--undo"}), game.dir, "y", note);
    ASSERT_TRUE(undo.exit.exited && undo.exit.code == 0) << undo.output;
    ASSERT_TRUE(PathExists(JoinPath(game.dir, program->kept_folder + "/NEWER")));
    std::string all;
    for (const std::string& call : through_names) all += "  " + call + "\n";
    EXPECT_TRUE(through_names.empty()) << "calls that name a file through a folder's name:\n"
                                       << all;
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
      EXPECT_THAT(end->output, HasSubstr(held));
      EXPECT_THAT(end->output, HasSubstr("Acting as nobody"));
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
  EXPECT_THAT(check.output, HasSubstr("the disk has " + DoorNumberText(for_others) + " free:"));
  const FinishedRun run = RunToEnd({kConvert07.path}, game, kConvert07.keys);
  EXPECT_EQ(run.status, 101) << run.output;
  EXPECT_TRUE(ContentsOf(game, "users.dat") == users) << "USERS.DAT was changed";
  EXPECT_TRUE(NamesLike(game, "users.tmp").empty());
}

}  // namespace
