// A stopped run simply runs again: both programs killed with SIGKILL, then
// run again to the end, must leave the game directory exactly as one
// uninterrupted run does: the same names and bytes of every record and side
// file. The kills land before every call of the program that changes a file
// (found with ptrace, so every step is hit: each record file, the renames,
// the .MIL deletes, the comments rename), and at random instants of a run on
// a larger installation, where they fall mid-write as well.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "background_run.h"
#include "scratch.h"

namespace {

using DirContents = std::map<std::string, std::string>;

struct Program {
  std::string path;
  std::string release;  // make_game's name of the release it converts
  std::string keys;     // the keys of a run to the end
};

const Program kPrograms[] = {
    {CONVERT07_PATH, "07", "y"},
    {CONVERTB3_PATH, "b3", "cy"},
};

// A file's bytes, read in large pieces (the runs here compare megabytes).
std::string ReadWhole(const std::string& path) {
  std::string bytes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "cannot read " << path;
    return bytes;
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return bytes;
}

// Every entry of the directory with its bytes.
DirContents Contents(const std::string& dir) {
  DirContents contents;
  for (const std::string& name : ListDir(dir)) contents[name] = ReadWhole(JoinPath(dir, name));
  return contents;
}

void CopyGame(const std::string& from, const std::string& to) {
  ASSERT_EQ(RunShell("rm -rf '" + to + "' && cp -a '" + from + "' '" + to + "'"), 0);
}

// Whether a system call, at its entry, can change a file or a name.
bool ChangesFiles(const __ptrace_syscall_info& call) {
  const uint64_t nr = call.entry.nr;
  const uint64_t* args = call.entry.args;
  constexpr uint64_t kWritingOpen = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;
  if (nr == SYS_openat) return (args[2] & kWritingOpen) != 0;
  if (nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_writev) return args[0] > 2;
  for (long candidate : {SYS_ftruncate, SYS_unlinkat, SYS_unlink, SYS_rename, SYS_renameat,
                         SYS_renameat2, SYS_linkat, SYS_link, SYS_fsync, SYS_fdatasync, SYS_fchown,
                         SYS_fchmod, SYS_sync_file_range}) {
    if (static_cast<uint64_t>(candidate) == nr) return true;
  }
  return false;
}

struct TracedRun {
  int calls = 0;  // file-changing calls entered before the kill, or in all
  bool killed = false;
};

// Runs the program in dir under ptrace and kills it on entering its
// file-changing call number kill_at (from 0); -1 never kills.
TracedRun RunKilledAtCall(const Program& program, const std::string& dir, int kill_at) {
  TracedRun traced;
  int input[2];
  if (pipe2(input, O_CLOEXEC) != 0 || write(input[1], program.keys.data(), program.keys.size()) !=
                                          static_cast<ssize_t>(program.keys.size())) {
    ADD_FAILURE() << "cannot make the key pipe";
    return traced;
  }
  close(input[1]);
  // LeakSanitizer cannot work in a traced process.
  std::string asan_options = "ASAN_OPTIONS=detect_leaks=0";
  if (const char* options = std::getenv("ASAN_OPTIONS")) asan_options += std::string(":") + options;
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with("ASAN_OPTIONS=")) continue;
    environment.push_back(*entry);
  }
  environment.push_back(asan_options.data());
  environment.push_back(nullptr);
  std::string path = program.path;
  char* argv[] = {path.data(), nullptr};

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
    if (waitpid(pid, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info;
      long size = ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info);
      if (size <= 0 || info.op != PTRACE_SYSCALL_INFO_ENTRY || !ChangesFiles(info)) continue;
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
  return traced;
}

// The killed run's directory, run again to the end, against the clean run.
void ExpectRerunCompletes(const Program& program, const std::string& game,
                          const DirContents& clean) {
  FinishedRun rerun = RunToEnd({program.path}, game, program.keys);
  EXPECT_EQ(rerun.status, 0) << rerun.output;
  const DirContents after = Contents(game);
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
  void SetUp() override { dir_ = MakeScratchDir(); }
  void TearDown() override { RemoveTree(dir_); }

  // An installation of the program's release and what one clean run makes
  // of it.
  void MakeInstallation(const Program& program, const std::string& size) {
    original_ = JoinPath(dir_, "original");
    RemoveTree(original_);
    MakeGame(program.release + " " + original_ + " --side-files " + size);
    const std::string clean = JoinPath(dir_, "clean");
    CopyGame(original_, clean);
    FinishedRun run = RunToEnd({program.path}, clean, program.keys);
    ASSERT_EQ(run.status, 0) << run.output;
    clean_ = Contents(clean);
    RemoveTree(clean);
  }

  std::string dir_;
  std::string original_;
  DirContents clean_;
};

// A kill on entering each file-changing call, one run per call, then a rerun.
TEST_F(RerunFault, KilledBeforeEveryFileChangeTheRerunEqualsACleanRun) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.path);
    MakeInstallation(program, program.release == "07"
                                  ? "--users 300 --npcs 200 --objects 300 --mil 20"
                                  : "--users 300 --npcs 200");
    const std::string game = JoinPath(dir_, "game");
    CopyGame(original_, game);
    const int calls = RunKilledAtCall(program, game, -1).calls;
    // Per record file at least the temporary file's open, a write, a flush
    // and the replacement; convert07 then 3 renames, 20 deletes and the
    // comments rename.
    EXPECT_GE(calls, program.release == "07" ? 12 + 24 : 8 + 1);
    for (int kill_at = 0; kill_at < calls; ++kill_at) {
      SCOPED_TRACE("killed on entering file-changing call " + std::to_string(kill_at));
      CopyGame(original_, game);
      ASSERT_TRUE(RunKilledAtCall(program, game, kill_at).killed);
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
    MakeInstallation(program, program.release == "07"
                                  ? "--users 3000 --npcs 1000 --objects 2000 --mil 200"
                                  : "--users 3000 --npcs 1000");
    const std::string game = JoinPath(dir_, "game");
    CopyGame(original_, game);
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
