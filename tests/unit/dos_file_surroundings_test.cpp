// The file layer's looks at what stands around a run: the run lock on the
// game directory, the processes that hold a file open, the spellings of a
// name that differ only in case, and what kind of entry a name is.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "dos_file.h"
#include "record_bytes.h"
#include "scratch.h"

namespace {

class SurroundingsTest : public ::testing::Test {
 protected:
  ScratchDir scratch_{ScratchDir::kCurrent};
  const std::string& dir_ = scratch_.path;
};

// --- The run lock ------------------------------------------------------------

// A child in `dir` that calls `look` and writes its answer ("state pid") to
// the pipe, then waits until the pipe `hold` is closed before it ends. It
// ends as a run ends: the lock file it made goes.
struct LockChild {
  pid_t pid = -1;
  int answer = -1;  // read end
  int hold = -1;    // write end; closing it lets the child end
};

LockChild StartLockChild(const std::string& dir, DosResult (*look)(DosRunLock&)) {
  int answer[2], hold[2];
  if (pipe(answer) != 0 || pipe(hold) != 0) std::abort();
  LockChild child;
  child.pid = fork();
  if (child.pid == 0) {
    close(answer[0]);
    close(hold[1]);
    DosRunLock lock;
    const uint16_t code = chdir(dir.c_str()) == 0 ? look(lock).code() : 99;
    const std::string text = std::to_string(code) + " " + std::to_string(lock.state) + " " +
                             std::to_string(lock.holder_pid);
    if (write(answer[1], text.data(), text.size()) < 0) _exit(2);
    close(answer[1]);
    char byte;
    while (read(hold[0], &byte, 1) > 0) {
    }
    static_cast<void>(DosReleaseRunLock());
    _exit(0);
  }
  close(answer[1]);
  close(hold[0]);
  child.answer = answer[0];
  child.hold = hold[1];
  return child;
}

std::string AnswerOf(LockChild& child) {
  std::string text;
  char buffer[64];
  for (ssize_t got; (got = read(child.answer, buffer, sizeof buffer)) > 0;)
    text.append(buffer, got);
  close(child.answer);
  return text;
}

void EndChild(LockChild& child) {
  close(child.hold);
  int status = 0;
  waitpid(child.pid, &status, 0);
}

std::string Expected(DosRunLockState state, pid_t pid) {
  return "0 " + std::to_string(state) + " " + std::to_string(pid);
}

DosResult TakeLock(DosRunLock& lock) {
  return DosTakeRunLock(lock, "test", "2026-12-13T09:46:06Z");
}

// One run takes the lock; a second, started while the first waits, is told
// it is held and by which pid, and so is a look; a look never takes it, so
// a run after a look still gets it; once the holder has ended (here by
// SIGKILL, as a killed run would) the lock is free again: its lock file,
// left behind, is taken over, and the last run leaves no file.
void CheckRunLock(const std::string& dir) {
  LockChild first = StartLockChild(dir, TakeLock);
  EXPECT_EQ(AnswerOf(first), Expected(kDosRunLockTaken, 0));
  LockChild second = StartLockChild(dir, TakeLock);
  EXPECT_EQ(AnswerOf(second), Expected(kDosRunLockHeld, first.pid));
  EndChild(second);
  LockChild look = StartLockChild(dir, DosLookAtRunLock);
  EXPECT_EQ(AnswerOf(look), Expected(kDosRunLockHeld, first.pid));
  EndChild(look);
  kill(first.pid, SIGKILL);
  EndChild(first);
  EXPECT_EQ(ListDir(dir), std::vector<std::string>{"CONVERT.LCK"});

  LockChild free_look = StartLockChild(dir, DosLookAtRunLock);
  EXPECT_EQ(AnswerOf(free_look), Expected(kDosRunLockTaken, 0));
  LockChild after_look = StartLockChild(dir, TakeLock);
  EXPECT_EQ(AnswerOf(after_look), Expected(kDosRunLockTaken, 0));
  EndChild(after_look);  // the later child holds the earlier one's pipe too
  EndChild(free_look);
  EXPECT_EQ(ListDir(dir), std::vector<std::string>{}) << "the lock left a file";
}

TEST_F(SurroundingsTest, OneRunAtATimeOnTheBuildDisk) {
  CheckRunLock(dir_);
}

TEST_F(SurroundingsTest, OneRunAtATimeOnTmpfs) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string mount_point = JoinPath(dir_, "tmpfs");
  ASSERT_EQ(mkdir(mount_point.c_str(), 0755), 0);
  if (mount("none", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "no tmpfs mount here: " << std::strerror(errno);
  }
  CheckRunLock(mount_point);
  umount2(mount_point.c_str(), MNT_DETACH);
}

// Two directories are two locks, and a game directory reached by another
// path (a symbolic link to it) is the same lock.
TEST_F(SurroundingsTest, TheLockBelongsToTheDirectoryNotItsPath) {
  ASSERT_EQ(mkdir("a", 0755), 0);
  ASSERT_EQ(mkdir("b", 0755), 0);
  ASSERT_EQ(symlink("a", "a-link"), 0);
  LockChild first = StartLockChild(JoinPath(dir_, "a"), TakeLock);
  EXPECT_EQ(AnswerOf(first), Expected(kDosRunLockTaken, 0));
  LockChild other = StartLockChild(JoinPath(dir_, "b"), TakeLock);
  EXPECT_EQ(AnswerOf(other), Expected(kDosRunLockTaken, 0));
  LockChild same = StartLockChild(JoinPath(dir_, "a-link"), TakeLock);
  EXPECT_EQ(AnswerOf(same), Expected(kDosRunLockHeld, first.pid));
  EndChild(same);
  EndChild(other);
  EndChild(first);
}

// --- Holders of a file -----------------------------------------------------------

void Stop(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST_F(SurroundingsTest, HoldersAreNamedButNotThisProcessNorAConverter) {
  WriteFileBytes("USERS.DAT", PatternBytes(100, 1));
  WriteFileBytes("NPCS.DAT", PatternBytes(100, 2));
  std::vector<DosFileHolder> holders;
  int not_seen = -1;
  EXPECT_EQ(DosFindFileHolders("users.dat", holders, not_seen), kDosOk);
  EXPECT_TRUE(holders.empty());
  EXPECT_EQ(DosFindFileHolders("objects.dat", holders, not_seen), kDosFileNotFound);

  const pid_t game = StartHolder("vantrel-game", JoinPath(dir_, "USERS.DAT"), false);
  const pid_t mapper = StartHolder("editor", JoinPath(dir_, "USERS.DAT"), true);
  const pid_t other = StartHolder("backup", JoinPath(dir_, "NPCS.DAT"), false);
  const int own = open("USERS.DAT", O_RDONLY);  // this process: not a holder
  // A converter (here a program whose executable is named convert07) reading
  // the file is no game.
  ASSERT_EQ(RunShell("cp /bin/sleep convert07 && { ./convert07 600 < USERS.DAT >/dev/null 2>&1 & "
                     "echo $! > converter.pid; }"),
            0);
  const pid_t converter = static_cast<pid_t>(std::atoi(ReadFileText("converter.pid").c_str()));
  ASSERT_GT(converter, 0);
  // Until the shell that opened the file for it has become the converter.
  const std::string exe_link = "/proc/" + std::to_string(converter) + "/exe";
  auto is_converter = [&exe_link] {
    char target[4096];
    const ssize_t length = readlink(exe_link.c_str(), target, sizeof target - 1);
    return length > 0 && std::string(target, static_cast<size_t>(length)).ends_with("/convert07");
  };
  for (int i = 0; i < 500 && !is_converter(); ++i) usleep(10000);
  ASSERT_TRUE(is_converter());

  ASSERT_EQ(DosFindFileHolders("Users.Dat", holders, not_seen), kDosOk);
  EXPECT_EQ(not_seen, 0) << "root sees every process";
  std::vector<std::pair<int64_t, std::string>> found;
  for (const DosFileHolder& holder : holders) found.emplace_back(holder.pid, holder.name);
  std::sort(found.begin(), found.end());
  std::vector<std::pair<int64_t, std::string>> expected = {{game, "vantrel-game"},
                                                           {mapper, "editor"}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);

  kill(converter, SIGKILL);
  Stop(game);
  Stop(mapper);
  Stop(other);
  close(own);
}

// --- The account a run acts as -----------------------------------------------------

// What `look` says in a child process in `dir` (the child may change its
// account for good: the test process keeps its own).
std::string InChild(const std::string& dir, const std::function<std::string()>& look) {
  int answer[2];
  if (pipe(answer) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(answer[0]);
    const std::string text = chdir(dir.c_str()) == 0 ? look() : "cannot enter";
    _exit(write(answer[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  close(answer[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(answer[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(answer[0]);
  waitpid(pid, nullptr, 0);
  return text;
}

// The account a process has: "uid/euid/suid gid/egid/sgid groups", and
// whether it can become root again.
std::string AccountOfThisProcess() {
  uid_t r = 0, e = 0, s = 0;
  gid_t rg = 0, eg = 0, sg = 0;
  getresuid(&r, &e, &s);
  getresgid(&rg, &eg, &sg);
  std::vector<gid_t> groups(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
  groups.resize(
      static_cast<size_t>(std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  std::sort(groups.begin(), groups.end());
  std::string text = std::to_string(r) + "/" + std::to_string(e) + "/" + std::to_string(s) + " " +
                     std::to_string(rg) + "/" + std::to_string(eg) + "/" + std::to_string(sg) +
                     " groups";
  for (gid_t group : groups) text += " " + std::to_string(group);
  return text + (setuid(0) == 0 ? ", root again" : "");
}

TEST_F(SurroundingsTest, RootTakesTheAccountOfTheDirectorysOwnerForGood) {
  if (geteuid() != 0) GTEST_SKIP() << "giving up root needs root";
  struct Case {
    const char* what;
    uid_t owner;
    gid_t group;
    std::string account;  // as the child reports it
  };
  const Case cases[] = {
      {"the owner's own group", 65534, 65534,
       "taken 0 65534/65534/65534 65534/65534/65534 groups 65534"},
      // Not a group of the account's: the account's own group instead.
      {"another group", 65534, 4321, "taken 0 65534/65534/65534 65534/65534/65534 groups 65534"},
      // No entry in the user database: no groups, the directory's group.
      {"an unknown account", 4242, 4343, "taken 0 4242/4242/4242 4343/4343/4343 groups"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    ASSERT_EQ(chown(game.path.c_str(), c.owner, c.group), 0);
    EXPECT_EQ(InChild(game.path,
                      [] {
                        DosAccount account;
                        const DosResult code = DosActAsDirectoryOwner(account);
                        return std::string(account.taken ? "taken " : "kept ") +
                               std::to_string(code.code()) + " " + AccountOfThisProcess();
                      }),
              c.account);
  }
  // Root's own directory, and a process that is not root: nothing changes.
  ScratchDir roots;
  ASSERT_EQ(chown(roots.path.c_str(), 0, 4321), 0);
  EXPECT_EQ(InChild(roots.path,
                    [] {
                      DosAccount account;
                      const DosResult code = DosActAsDirectoryOwner(account);
                      return std::string(account.taken ? "taken " : "kept ") +
                             std::to_string(code.code()) + " " + std::to_string(geteuid());
                    }),
            "kept 0 0");
  ASSERT_EQ(chown(roots.path.c_str(), 65534, 65534), 0);
  EXPECT_EQ(InChild(roots.path,
                    [] {
                      if (setresgid(1234, 1234, 1234) != 0 || setresuid(1234, 1234, 1234) != 0) {
                        return std::string("cannot become 1234");
                      }
                      DosAccount account;
                      const DosResult code = DosActAsDirectoryOwner(account);
                      return std::string(account.taken ? "taken " : "kept ") +
                             std::to_string(code.code()) + " " + std::to_string(geteuid());
                    }),
            "kept 0 1234");
}

// Root's look at which files other processes hold, taken before the run
// acts as the owner, still names a holder of another user's that the owner
// can no longer see.
TEST_F(SurroundingsTest, RootsLookAtTheHoldersServesAfterTheOwnersAccountIsTaken) {
  if (geteuid() != 0) GTEST_SKIP() << "giving up root needs root";
  WriteFileBytes("USERS.DAT", PatternBytes(100, 1));
  ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
  const pid_t holder = StartHolder("roots-backup", JoinPath(dir_, "USERS.DAT"), false);
  const std::string seen = InChild(dir_, [] {
    DosHeldFiles held;
    DosLookAtHeldFiles(held);
    DosAccount account;
    if (DosActAsDirectoryOwner(account) != kDosOk || !account.taken) return std::string("kept");
    const std::string names[] = {"users.dat"};
    std::vector<std::vector<DosFileHolder>> before_the_drop, now;
    int not_seen_before = -1, not_seen_now = -1;
    DosFindHoldersOfFiles(names, before_the_drop, not_seen_before, &held);
    DosFindHoldersOfFiles(names, now, not_seen_now);
    std::string text = "root's look:";
    for (const DosFileHolder& h : before_the_drop[0])
      text += " " + std::to_string(h.pid) + " " + h.name;
    text += "; the owner's:";
    for (const DosFileHolder& h : now[0]) text += " " + std::to_string(h.pid) + " " + h.name;
    return text + (not_seen_before == 0 && not_seen_now > 0 ? "; fewer seen" : "; as many seen");
  });
  EXPECT_EQ(seen,
            "root's look: " + std::to_string(holder) + " roots-backup; the owner's:; fewer seen");
  Stop(holder);
}

// --- Case twins ----------------------------------------------------------------

TEST_F(SurroundingsTest, CaseTwinsAreEverySpellingOfTheName) {
  struct Case {
    std::vector<std::string> entries;
    std::string asked;
    std::vector<std::string> twins;
  };
  const std::vector<Case> cases = {
      {{}, "users.dat", {}},
      {{"USERS.DAT"}, "users.dat", {"USERS.DAT"}},
      {{"users.dat", "USERS.DAT", "npcs.dat"}, "Users.dat", {"USERS.DAT", "users.dat"}},
      {{"COMMENTS.TXT", "comments.txt", "Comments.Txt", "comments.txt2"},
       "comments.txt",
       {"COMMENTS.TXT", "Comments.Txt", "comments.txt"}},
      {{"sub/USERS.DAT", "sub/users.dat"}, "sub/users.DAT", {"sub/USERS.DAT", "sub/users.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    RunShell("rm -rf ./* 2>/dev/null; mkdir -p sub");
    for (const std::string& entry : c.entries) WriteFileText(entry, "x");
    std::vector<std::string> twins = {"stale"};
    EXPECT_EQ(DosFindCaseTwins(c.asked, twins), kDosOk);
    EXPECT_EQ(twins, c.twins);
  }
  std::vector<std::string> twins;
  EXPECT_EQ(DosFindCaseTwins("nodir/users.dat", twins), kDosPathNotFound);
}

// --- What a name is --------------------------------------------------------------

TEST_F(SurroundingsTest, ANameIsDescribedWithoutFollowingAnythingItShouldNot) {
  WriteFileText("USERS.DAT", "x");
  WriteFileText("NPCS.DAT", "x");
  ASSERT_EQ(link("NPCS.DAT", "npcs.bak"), 0);
  ASSERT_EQ(mkdir("elsewhere", 0755), 0);
  WriteFileText("elsewhere/objects.dat", "x");
  ASSERT_EQ(symlink("elsewhere/objects.dat", "OBJECTS.DAT"), 0);
  ASSERT_EQ(symlink("gone.dat", "NEWS.TXT"), 0);
  ASSERT_EQ(symlink("LOOP.B", "LOOP.A"), 0);
  ASSERT_EQ(symlink("LOOP.A", "LOOP.B"), 0);
  ASSERT_EQ(symlink("elsewhere", "DIR.LNK"), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  ASSERT_EQ(symlink("fifo", "FAME.TXT"), 0);
  ASSERT_EQ(symlink("OBJECTS.DAT", "CHAIN.DAT"), 0);
  const std::string real_dir = DosCurrentDirectory();

  struct Case {
    std::string name;
    std::string path;
    DosEntryKind kind;
    uint64_t links;
    DosEntryKind target_kind;
    std::string target_path;  // relative to the scratch directory; "" for none
    uint64_t target_links;
  };
  const std::vector<Case> cases = {
      {"users.dat", "USERS.DAT", kDosRegularFile, 1, kDosNoEntry, "", 0},
      {"npcs.dat", "NPCS.DAT", kDosRegularFile, 2, kDosNoEntry, "", 0},
      {"objects.dat", "OBJECTS.DAT", kDosSymbolicLink, 1, kDosRegularFile, "elsewhere/objects.dat",
       1},
      {"chain.dat", "CHAIN.DAT", kDosSymbolicLink, 1, kDosRegularFile, "elsewhere/objects.dat", 1},
      {"news.txt", "NEWS.TXT", kDosSymbolicLink, 1, kDosNoEntry, "", 0},
      {"loop.a", "LOOP.A", kDosSymbolicLink, 1, kDosNoEntry, "", 0},
      {"dir.lnk", "DIR.LNK", kDosSymbolicLink, 1, kDosDirectory, "elsewhere", 2},
      {"fame.txt", "FAME.TXT", kDosSymbolicLink, 1, kDosOtherKind, "fifo", 1},
      {"FIFO", "fifo", kDosOtherKind, 1, kDosNoEntry, "", 0},
      {"Elsewhere", "elsewhere", kDosDirectory, 2, kDosNoEntry, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosEntryInfo info;
    ASSERT_EQ(DosDescribeEntry(c.name, info), kDosOk);
    EXPECT_EQ(info.path, c.path);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.links, c.links);
    EXPECT_EQ(info.target_kind, c.target_kind);
    EXPECT_EQ(info.target_path, c.target_path.empty() ? "" : real_dir + "/" + c.target_path);
    EXPECT_EQ(info.target_links, c.target_links);
  }
  DosEntryInfo info;
  EXPECT_EQ(DosDescribeEntry("comments.txt", info), kDosFileNotFound);
  EXPECT_EQ(info.kind, kDosNoEntry);
}

}  // namespace
