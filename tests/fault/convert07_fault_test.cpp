// convert07 against the faults of a real machine: killed at any instant, a
// disk that fills up, a file-size limit, data files it may not touch. After
// each, every data file must hold either its original bytes or the whole
// conversion, under its one original spelling.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "background_run.h"
#include "scratch.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

// The three record files, in the order convert07 converts them.
constexpr const char* kDataFiles[] = {"users.dat", "npcs.dat", "objects.dat"};
constexpr size_t kFileCount = std::size(kDataFiles);

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerCase(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), Lower);
  return name;
}

// A whole file in one read (the data files here run to tens of megabytes).
Bytes ReadWholeFile(const std::string& path) {
  Bytes bytes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    ADD_FAILURE() << "cannot read " << path;
    if (fd >= 0) close(fd);
    return bytes;
  }
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  bytes.resize(done);
  return bytes;
}

// The entries of dir that spell the name in any letter case.
Names SpellingsOf(const std::string& dir, const std::string& name) {
  Names found;
  for (const std::string& entry : ListDir(dir)) {
    if (LowerCase(entry) == LowerCase(name)) found.push_back(entry);
  }
  return found;
}

// The three data files of a game directory, as bytes, and their spellings.
struct DataFiles {
  std::string spelling[kFileCount];
  Bytes bytes[kFileCount];
};

DataFiles ReadDataFiles(const std::string& dir) {
  DataFiles files;
  for (size_t i = 0; i < kFileCount; ++i) {
    Names spellings = SpellingsOf(dir, kDataFiles[i]);
    if (spellings.size() != 1) {
      ADD_FAILURE() << dir << " holds " << spellings.size() << " spellings of " << kDataFiles[i];
      continue;
    }
    files.spelling[i] = spellings[0];
    files.bytes[i] = ReadWholeFile(JoinPath(dir, spellings[0]));
  }
  return files;
}

void WriteDataFiles(const std::string& dir, const DataFiles& files) {
  for (size_t i = 0; i < kFileCount; ++i) {
    for (const std::string& spelling : SpellingsOf(dir, kDataFiles[i])) {
      std::remove(JoinPath(dir, spelling).c_str());
    }
    WriteFileBytes(JoinPath(dir, files.spelling[i]), files.bytes[i]);
  }
}

const std::vector<std::string> kConvert07 = {CONVERT07_PATH};

// A 0.07 game made by make_game, and the same game converted by a clean run
// of convert07 in a copy of it.
struct Game {
  std::string dir;
  DataFiles original;
  DataFiles converted;
};

Game MakeGameAndItsConversion(const std::string& make_game_options) {
  Game game;
  game.dir = MakeScratchDir();
  MakeGame("07 " + game.dir + " " + make_game_options);
  game.original = ReadDataFiles(game.dir);
  std::string copy = MakeScratchDir();
  WriteDataFiles(copy, game.original);
  FinishedRun clean = RunToEnd(kConvert07, copy, "y");
  EXPECT_EQ(clean.status, 0) << clean.output;
  game.converted = ReadDataFiles(copy);
  for (size_t i = 0; i < kFileCount; ++i) {
    EXPECT_NE(game.converted.bytes[i], game.original.bytes[i]) << kDataFiles[i];
  }
  RemoveTree(copy);
  return game;
}

enum Outcome { kKept, kConverted, kEither };

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case kKept:
      return "kept";
    case kConverted:
      return "converted";
    case kEither:
      break;
  }
  return "kept or converted";
}

// Each data file is there once, under its original spelling, holding its
// original bytes or the whole conversion as expected. Returns what each
// file holds.
std::vector<Outcome> CheckDataFiles(const std::string& dir, const Game& game,
                                    const std::vector<Outcome>& expected) {
  std::vector<Outcome> found(kFileCount, kEither);
  for (size_t i = 0; i < kFileCount; ++i) {
    SCOPED_TRACE(kDataFiles[i]);
    Names spellings = SpellingsOf(dir, kDataFiles[i]);
    EXPECT_EQ(spellings, Names{game.original.spelling[i]});
    if (spellings.size() != 1) continue;
    Bytes bytes = ReadWholeFile(JoinPath(dir, spellings[0]));
    if (bytes == game.original.bytes[i]) {
      found[i] = kKept;
    } else if (bytes == game.converted.bytes[i]) {
      found[i] = kConverted;
    } else {
      ADD_FAILURE() << "holds " << bytes.size() << " bytes, neither the original "
                    << game.original.bytes[i].size() << " nor the conversion "
                    << game.converted.bytes[i].size();
      continue;
    }
    if (expected[i] != kEither) {
      EXPECT_EQ(found[i], expected[i]) << "expected " << OutcomeName(expected[i]);
    }
  }
  return found;
}

// Temporary files left in dir.
Names TemporaryFiles(const std::string& dir) {
  Names found;
  for (const std::string& entry : ListDir(dir)) {
    if (LowerCase(entry).ends_with(".tmp")) found.push_back(entry);
  }
  return found;
}

// --- Killed at any instant ----------------------------------------------------

// SIGKILL at random instants over a whole run on a large player file. The
// stale temporary files of one killed run are left for the next run, which
// must cope with them; a last run to the end must give the full conversion.
TEST(Convert07Fault, KilledAtAnyInstantEveryDataFileIsWholeOldOrWholeNew) {
  Game game = MakeGameAndItsConversion("--users-bytes 48000000 --npcs 2000 --objects 2000");

  std::string dir = MakeScratchDir();
  WriteDataFiles(dir, game.original);
  auto start = std::chrono::steady_clock::now();
  FinishedRun timed = RunToEnd(kConvert07, dir, "y");
  auto run_length = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(timed.status, 0) << timed.output;
  CheckDataFiles(dir, game, {kConverted, kConverted, kConverted});

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const auto longest_wait =
      std::chrono::duration_cast<std::chrono::microseconds>(run_length).count();
  std::uniform_int_distribution<long> wait_us(0, std::max<long>(longest_wait, 1000));

  constexpr int kKills = 60;
  int killed_mid_run = 0;
  int killed_with_users_half_done = 0;
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    WriteDataFiles(dir, game.original);
    BackgroundRun run = StartInBackground(kConvert07, dir, "y");
    std::this_thread::sleep_for(std::chrono::microseconds(wait_us(random)));
    int status = KillAndWait(run);
    TakeOutput(run);
    if (status == 128 + SIGKILL) ++killed_mid_run;
    std::vector<Outcome> found = CheckDataFiles(dir, game, {kEither, kEither, kEither});
    if (found[0] == kKept && !SpellingsOf(dir, "users.tmp").empty()) ++killed_with_users_half_done;
    if (HasFatalFailure() || HasFailure()) break;
  }
  std::printf("%d of %d runs killed before their end, %d while the player file was converted\n",
              killed_mid_run, kKills, killed_with_users_half_done);
  EXPECT_GT(killed_mid_run, 0);

  // After the last kill, with whatever it left behind, a full run.
  WriteDataFiles(dir, game.original);
  FinishedRun last = RunToEnd(kConvert07, dir, "y");
  EXPECT_EQ(last.status, 0) << last.output;
  CheckDataFiles(dir, game, {kConverted, kConverted, kConverted});
  EXPECT_EQ(TemporaryFiles(dir), Names{});
  RemoveTree(dir);
  RemoveTree(game.dir);
}

// --- Killed at every call that changes a file ----------------------------------

// Whether a system call (at its entry) can change a file or a name: a kill
// on the entry of one catches the file system just after the one before.
// Opens count when they may write, writes when they go to a file rather than
// to the screen; closes of local files change nothing.
bool ChangesFiles(const __ptrace_syscall_info& call) {
  const uint64_t nr = call.entry.nr;
  const uint64_t* args = call.entry.args;
  constexpr uint64_t kWritingOpen = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;
  if (nr == SYS_openat) return (args[2] & kWritingOpen) != 0;
#ifdef SYS_open
  if (nr == SYS_open) return (args[1] & kWritingOpen) != 0;
#endif
  if (nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_writev || nr == SYS_pwritev) {
    return args[0] > 2;
  }
  static const long kCalls[] = {
#ifdef SYS_open
      SYS_creat,     SYS_unlink,          SYS_rename,          SYS_link,     SYS_symlink,
      SYS_mkdir,     SYS_rmdir,
#endif
      SYS_ftruncate, SYS_truncate,        SYS_unlinkat,        SYS_renameat, SYS_renameat2,
      SYS_linkat,    SYS_symlinkat,       SYS_mkdirat,         SYS_fsync,    SYS_fdatasync,
      SYS_fallocate, SYS_sync_file_range, SYS_copy_file_range, SYS_sendfile,
  };
  for (long candidate : kCalls) {
    if (static_cast<uint64_t>(candidate) == nr) return true;
  }
  return false;
}

// Runs convert07 in dir under ptrace and kills it on entering its call
// number `kill_at` (counted from 0) among those that change files. Returns
// how many such calls it entered, and whether it was killed.
struct TracedRun {
  int calls = 0;
  bool killed = false;
  int status = -1;
};

TracedRun RunKilledAtCall(const std::string& dir, int kill_at) {
  TracedRun traced;
  int input[2];
  if (pipe2(input, O_CLOEXEC) != 0 || write(input[1], "y", 1) != 1) {
    ADD_FAILURE() << "cannot make the key pipe";
    return traced;
  }
  close(input[1]);
  // LeakSanitizer cannot work in a traced process; the leak check belongs to
  // the other tests.
  std::string asan_options = "ASAN_OPTIONS=detect_leaks=0";
  if (const char* options = std::getenv("ASAN_OPTIONS")) {
    asan_options += std::string(":") + options;
  }
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with("ASAN_OPTIONS=")) continue;
    environment.push_back(*entry);
  }
  environment.push_back(asan_options.data());
  environment.push_back(nullptr);
  std::string program = CONVERT07_PATH;
  char* argv[] = {program.data(), nullptr};

  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    if (chdir(dir.c_str()) != 0 || null_fd < 0) _exit(126);
    dup2(input[0], STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    execve(argv[0], argv, environment.data());
    _exit(127);
  }
  close(input[0]);
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return traced;
  }
  int status = 0;
  waitpid(pid, &status, 0);  // the child's SIGSTOP
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC);
  int signal_to_pass = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, signal_to_pass);
    signal_to_pass = 0;
    if (waitpid(pid, &status, 0) < 0) break;
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info;
      long size = ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info);
      if (size <= 0 || info.op != PTRACE_SYSCALL_INFO_ENTRY || !ChangesFiles(info)) {
        continue;
      }
      if (traced.calls == kill_at) {
        kill(pid, SIGKILL);
        traced.killed = true;
        while (waitpid(pid, &status, 0) >= 0 && !WIFEXITED(status) && !WIFSIGNALED(status)) {
        }
        break;
      }
      ++traced.calls;
    } else if (WSTOPSIG(status) != SIGTRAP && WSTOPSIG(status) != SIGSTOP) {
      signal_to_pass = WSTOPSIG(status);
    }
  }
  traced.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return traced;
}

// A kill just before each call that changes a file, one run per call, from
// the first to the last: an exhaustive list of the states a crash can leave.
TEST(Convert07Fault, KilledBeforeEveryFileChangeEveryDataFileIsWholeOldOrWholeNew) {
  Game game = MakeGameAndItsConversion("--users 2000 --npcs 900 --objects 1200");
  std::string dir = MakeScratchDir();
  TracedRun run;
  int kill_at = 0;
  for (;; ++kill_at) {
    SCOPED_TRACE("killed on entering file-changing call " + std::to_string(kill_at));
    for (const std::string& entry : TemporaryFiles(dir)) std::remove(JoinPath(dir, entry).c_str());
    WriteDataFiles(dir, game.original);
    run = RunKilledAtCall(dir, kill_at);
    if (!run.killed) break;
    CheckDataFiles(dir, game, {kEither, kEither, kEither});
    if (HasFailure() || kill_at > 5000) break;
  }
  EXPECT_FALSE(run.killed);
  EXPECT_EQ(run.status, 0);
  // Opens, writes, flushes, closes and renames of three files at the least.
  EXPECT_GE(kill_at, 20);
  std::printf("killed before each of %d file-changing calls\n", kill_at);
  CheckDataFiles(dir, game, {kConverted, kConverted, kConverted});
  RemoveTree(dir);
  RemoveTree(game.dir);
}

// --- A disk that fills up --------------------------------------------------------

// The sizes of the game in the full-disk cases: a small player file, a large
// NPC file and an object file in between, so that each fill level stops a
// different set of files.
constexpr size_t kUsers = 1000;
constexpr size_t kNpcs = 3000;
constexpr size_t kObjects = 1000;
constexpr size_t kUsersConverted = kUsers * 1276;

const std::string kFullDiskGame = "--users " + std::to_string(kUsers) + " --npcs " +
                                  std::to_string(kNpcs) + " --objects " + std::to_string(kObjects);

struct FillLevel {
  const char* what;
  size_t room;  // bytes free when convert07 starts
  std::vector<Outcome> outcome;
  const char* report;  // the run-time error report
};

// With room R: the player file (1,276,000 bytes converted) fits only when R
// is enough; once it is converted, its old 1,216,000 bytes are freed. The NPC
// file needs 3,828,000 bytes, the object file 892,000.
const FillLevel kFillLevels[] = {
    {"no room at all", 0, {kKept, kKept, kKept}, "Runtime error 101 at write of objects.tmp."},
    {"room for a few records",
     64 * 1024,
     {kKept, kKept, kKept},
     "Runtime error 101 at write of objects.tmp."},
    {"room for half the player file",
     kUsersConverted / 2,
     {kKept, kKept, kKept},
     "Runtime error 101 at write of objects.tmp."},
    {"a few records short of the player file",
     kUsersConverted - 8 * 1024,
     {kKept, kKept, kConverted},
     "Runtime error 101 at write of npcs.tmp."},
    {"room for the player file, not for the NPC file",
     kUsersConverted + 64 * 1024,
     {kConverted, kKept, kConverted},
     "Runtime error 101 at write of npcs.tmp."},
};

void ExpectStoppedWithReport(const FinishedRun& run, const char* report) {
  EXPECT_EQ(run.status, 101) << run.output;
  EXPECT_NE(run.output.find(report), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Renaming..."), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Conversion Successful!"), std::string::npos) << run.output;
}

// A small tmpfs mounted for one test, unmounted at its end.
struct SmallDisk {
  explicit SmallDisk(size_t bytes) {
    path = MakeScratchDir();
    std::string options = "size=" + std::to_string(bytes);
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
    RemoveTree(path);
  }
  size_t Free() const {
    struct statvfs st;
    if (statvfs(path.c_str(), &st) != 0) return 0;
    return static_cast<size_t>(st.f_bavail) * st.f_frsize;
  }
  std::string path;
  bool mounted = false;
};

// Fills the disk with a file until exactly `room` bytes (rounded down to
// the page) are left.
void LeaveRoom(const SmallDisk& disk, size_t room) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t filler = disk.Free() - room / page * page;
  WriteFileBytes(JoinPath(disk.path, "FILLER.BIN"), Bytes(filler, 0x46));
  ASSERT_EQ(disk.Free(), room / page * page);
}

TEST(Convert07Fault, AFullDiskAtEveryFillLevelCostsNoDataFile) {
  Game game = MakeGameAndItsConversion(kFullDiskGame);
  for (const FillLevel& level : kFillLevels) {
    SCOPED_TRACE(level.what);
    SmallDisk disk(16 << 20);
    if (!disk.mounted && geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    ASSERT_TRUE(disk.mounted) << "cannot mount a tmpfs on " << disk.path;
    std::string dir = JoinPath(disk.path, "GAME");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    WriteDataFiles(dir, game.original);
    LeaveRoom(disk, level.room);

    FinishedRun run = RunToEnd(kConvert07, dir, "y");
    ExpectStoppedWithReport(run, level.report);
    CheckDataFiles(dir, game, level.outcome);
    EXPECT_EQ(TemporaryFiles(dir), Names{});
  }
  RemoveTree(game.dir);
}

// The same with a file-size limit set by the shell (`ulimit -f`, in blocks of
// 512 bytes): writes past it fail as on a full disk.
TEST(Convert07Fault, AFileSizeLimitAtEveryLevelCostsNoDataFile) {
  struct Limit {
    const char* what;
    size_t blocks;
    std::vector<Outcome> outcome;
    const char* report;
  };
  const Limit limits[] = {
      {"no file may grow", 0, {kKept, kKept, kKept}, "Runtime error 101 at write of objects.tmp."},
      {"one block", 1, {kKept, kKept, kKept}, "Runtime error 101 at write of objects.tmp."},
      {"half the player file",
       kUsersConverted / 512 / 2,
       {kKept, kKept, kKept},
       "Runtime error 101 at write of objects.tmp."},
      {"one block short of the player file",
       kUsersConverted / 512,
       {kKept, kKept, kConverted},
       "Runtime error 101 at write of npcs.tmp."},
      {"room for the player file, not for the NPC file",
       kUsersConverted / 512 + 2,
       {kConverted, kKept, kConverted},
       "Runtime error 101 at write of npcs.tmp."},
  };
  Game game = MakeGameAndItsConversion(kFullDiskGame);
  std::string dir = MakeScratchDir();
  for (const Limit& limit : limits) {
    SCOPED_TRACE(limit.what);
    WriteDataFiles(dir, game.original);
    FinishedRun run =
        RunToEnd({"/bin/sh", "-c", "ulimit -f " + std::to_string(limit.blocks) + " && exec \"$0\"",
                  CONVERT07_PATH},
                 dir, "y");
    ExpectStoppedWithReport(run, limit.report);
    CheckDataFiles(dir, game, limit.outcome);
    EXPECT_EQ(TemporaryFiles(dir), Names{});
  }
  RemoveTree(dir);
  RemoveTree(game.dir);
}

// --- Data files it may not touch -----------------------------------------------------

TEST(Convert07Fault, ARefusedOrMissingPlayerFileStopsTheRunAndLosesNothing) {
  Game game = MakeGameAndItsConversion("--users 300 --npcs 200 --objects 200");
  std::string dir = MakeScratchDir();

  // Read-only: kept as it was, still read-only; the other files converted;
  // the empty temporary file stays beside it.
  WriteDataFiles(dir, game.original);
  std::string users = JoinPath(dir, game.original.spelling[0]);
  MakeReadOnly(users);
  FinishedRun read_only = RunToEnd(kConvert07, dir, "y");
  EXPECT_EQ(read_only.status, 5) << read_only.output;
  EXPECT_NE(read_only.output.find("Runtime error 005 at open of users.dat."), std::string::npos)
      << read_only.output;
  CheckDataFiles(dir, game, {kKept, kConverted, kConverted});
  struct stat st;
  ASSERT_EQ(stat(users.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(TemporaryFiles(dir), Names{"users.tmp"});
  EXPECT_TRUE(ReadFileBytes(JoinPath(dir, "users.tmp")).empty());
  RemoveTree(dir);

  // Missing: an empty Users.dat, the other files converted.
  dir = MakeScratchDir();
  WriteDataFiles(dir, game.original);
  std::remove(JoinPath(dir, game.original.spelling[0]).c_str());
  FinishedRun missing = RunToEnd(kConvert07, dir, "y");
  EXPECT_EQ(missing.status, 2) << missing.output;
  EXPECT_NE(missing.output.find("Runtime error 002 at open of users.dat."), std::string::npos)
      << missing.output;
  EXPECT_EQ(SpellingsOf(dir, "users.dat"), Names{"Users.dat"});
  EXPECT_TRUE(ReadFileBytes(JoinPath(dir, "Users.dat")).empty());
  EXPECT_EQ(TemporaryFiles(dir), Names{});
  EXPECT_EQ(ReadFileBytes(JoinPath(dir, game.original.spelling[1])), game.converted.bytes[1]);
  EXPECT_EQ(ReadFileBytes(JoinPath(dir, game.original.spelling[2])), game.converted.bytes[2]);
  RemoveTree(dir);
  RemoveTree(game.dir);
}

}  // namespace
