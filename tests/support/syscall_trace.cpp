/*
 * Runs a program under ptrace on x86-64 and stops it at the entry and exit of each system call. At
 * each entry the call's paths and descriptors are turned into game-file names, with a map of the
 * descriptors the program opened on game files kept from the exits of successful opens. Each call
 * on a game file goes to `decide`, which lets it run, makes it fail with an error or kills the
 * program; `finished` hears the result of each call let run. A watchdog thread kills the program
 * after the timeout. On other architectures the same functions report that tracing is not
 * available, and RunKilledAtCall builds on RunTraced to kill the program at its Nth call that
 * changes files.
 */
#include "syscall_trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#if defined(__x86_64__)

namespace {

// Pairs a system call number with the name SyscallName returns for it.
struct SyscallRow {
  long nr;
  const char* name;
};

// The calls a program makes on files, by name.
const SyscallRow kSyscallNames[] = {
    {SYS_read, "read"},
    {SYS_write, "write"},
    {SYS_pread64, "pread64"},
    {SYS_pwrite64, "pwrite64"},
    {SYS_readv, "readv"},
    {SYS_writev, "writev"},
    {SYS_open, "open"},
    {SYS_creat, "creat"},
    {SYS_openat, "openat"},
    {SYS_close, "close"},
    {SYS_stat, "stat"},
    {SYS_lstat, "lstat"},
    {SYS_fstat, "fstat"},
    {SYS_newfstatat, "newfstatat"},
    {SYS_statx, "statx"},
    {SYS_access, "access"},
    {SYS_faccessat, "faccessat"},
    {SYS_faccessat2, "faccessat2"},
    {SYS_lseek, "lseek"},
    {SYS_fcntl, "fcntl"},
    {SYS_ioctl, "ioctl"},
    {SYS_flock, "flock"},
    {SYS_fsync, "fsync"},
    {SYS_fdatasync, "fdatasync"},
    {SYS_sync_file_range, "sync_file_range"},
    {SYS_fadvise64, "fadvise64"},
    {SYS_fallocate, "fallocate"},
    {SYS_ftruncate, "ftruncate"},
    {SYS_truncate, "truncate"},
    {SYS_getdents64, "getdents64"},
    {SYS_getdents, "getdents"},
    {SYS_fchown, "fchown"},
    {SYS_fchmod, "fchmod"},
    {SYS_chown, "chown"},
    {SYS_chmod, "chmod"},
    {SYS_fchownat, "fchownat"},
    {SYS_fchmodat, "fchmodat"},
    {SYS_unlink, "unlink"},
    {SYS_unlinkat, "unlinkat"},
    {SYS_rename, "rename"},
    {SYS_renameat, "renameat"},
    {SYS_renameat2, "renameat2"},
    {SYS_link, "link"},
    {SYS_linkat, "linkat"},
    {SYS_symlink, "symlink"},
    {SYS_symlinkat, "symlinkat"},
    {SYS_mkdir, "mkdir"},
    {SYS_mkdirat, "mkdirat"},
    {SYS_rmdir, "rmdir"},
    {SYS_readlink, "readlink"},
    {SYS_readlinkat, "readlinkat"},
    {SYS_utimensat, "utimensat"},
};

// Where a call's path arguments are: the argument index of the path and of
// a second path (-1: none), and of the directory descriptor each is
// relative to (-1: the working directory).
struct PathArgs {
  long nr;
  int path;
  int second;
  int path_dir;
  int second_dir;
};
// Each row is {call, path index, second path index, its directory index, second's directory
// index}: renameat is {1, 3, 0, 2}, olddirfd and oldpath then newdirfd and newpath; symlink names
// argument 1, the new link, since argument 0 is only the link's contents.
const PathArgs kPathArgs[] = {
    {SYS_open, 0, -1, -1, -1},      {SYS_creat, 0, -1, -1, -1},     {SYS_openat, 1, -1, 0, -1},
    {SYS_stat, 0, -1, -1, -1},      {SYS_lstat, 0, -1, -1, -1},     {SYS_newfstatat, 1, -1, 0, -1},
    {SYS_statx, 1, -1, 0, -1},      {SYS_access, 0, -1, -1, -1},    {SYS_faccessat, 1, -1, 0, -1},
    {SYS_faccessat2, 1, -1, 0, -1}, {SYS_truncate, 0, -1, -1, -1},  {SYS_chown, 0, -1, -1, -1},
    {SYS_chmod, 0, -1, -1, -1},     {SYS_fchownat, 1, -1, 0, -1},   {SYS_fchmodat, 1, -1, 0, -1},
    {SYS_unlink, 0, -1, -1, -1},    {SYS_unlinkat, 1, -1, 0, -1},   {SYS_rename, 0, 1, -1, -1},
    {SYS_renameat, 1, 3, 0, 2},     {SYS_renameat2, 1, 3, 0, 2},    {SYS_link, 0, 1, -1, -1},
    {SYS_linkat, 1, 3, 0, 2},       {SYS_symlink, 1, -1, -1, -1},   {SYS_symlinkat, 2, -1, 1, -1},
    {SYS_mkdir, 0, -1, -1, -1},     {SYS_mkdirat, 1, -1, 0, -1},    {SYS_rmdir, 0, -1, -1, -1},
    {SYS_readlink, 0, -1, -1, -1},  {SYS_readlinkat, 1, -1, 0, -1}, {SYS_utimensat, 1, -1, 0, -1},
};

// Calls whose first argument is a descriptor.
const long kFdCalls[] = {
    SYS_read,       SYS_write,     SYS_pread64,         SYS_pwrite64,  SYS_readv,     SYS_writev,
    SYS_close,      SYS_fstat,     SYS_lseek,           SYS_fcntl,     SYS_ioctl,     SYS_flock,
    SYS_fsync,      SYS_fdatasync, SYS_sync_file_range, SYS_fadvise64, SYS_fallocate, SYS_ftruncate,
    SYS_getdents64, SYS_getdents,  SYS_fchown,          SYS_fchmod,
};

// A linear search; nullptr for calls that take no path.
const PathArgs* PathArgsOf(uint64_t nr) {
  for (const PathArgs& row : kPathArgs) {
    if (static_cast<uint64_t>(row.nr) == nr) return &row;
  }
  return nullptr;
}

bool IsFdCall(uint64_t nr) {
  for (long candidate : kFdCalls) {
    if (static_cast<uint64_t>(candidate) == nr) return true;
  }
  return false;
}

bool IsOpen(uint64_t nr) {
  return nr == SYS_openat || nr == SYS_open || nr == SYS_creat;
}

// A NUL-terminated string of the traced program.
std::string ReadString(pid_t pid, uint64_t address) {
  std::string text;
  // A null pointer gives the empty string without touching the tracee.
  if (address == 0) return text;
  for (int word = 0; word < 128; ++word) {
    // errno is cleared first because PEEKDATA's return value can legitimately be -1; only errno
    // shows a failure.
    errno = 0;
    long data = ptrace(PTRACE_PEEKDATA, pid, address + word * sizeof(long), nullptr);
    if (errno != 0) break;
    const char* bytes = reinterpret_cast<const char*>(&data);
    for (size_t i = 0; i < sizeof data; ++i) {
      if (bytes[i] == '\0') return text;
      text += bytes[i];
    }
  }
  return text;
}

// The keys come in on the program's standard input.
constexpr int kKeysFd = STDIN_FILENO;

// The game file a path names, relative to the directory descriptor
// `directory` (AT_FDCWD: the working directory, the game directory): "."
// for the game directory itself, "OLD07/USERS.DAT" for a name relative to a
// descriptor of the kept folder. A file without a name is reached through
// /proc/self/fd/N: the name of descriptor N. Empty for what is not the
// game's: an absolute path (libraries, /proc, /dev), a name relative to a
// directory opened by such a path.
std::string GameFile(int64_t directory, const std::string& path,
                     const std::map<uint64_t, std::string>& fds) {
  constexpr std::string_view kDescriptors = "/proc/self/fd/";
  if (path.starts_with(kDescriptors)) {
    // "/proc/self/fd/7" looks up descriptor 7; a descriptor not open on a game file gives the
    // empty name.
    const auto found = fds.find(std::strtoull(path.c_str() + kDescriptors.size(), nullptr, 10));
    return found == fds.end() ? std::string() : found->second;
  }
  if (path.empty() || path[0] == '/') return std::string();
  // A relative path from the working directory is the game-relative name itself.
  if (directory == AT_FDCWD) return path;
  const auto found = fds.find(static_cast<uint64_t>(directory));
  if (found == fds.end()) return std::string();
  // A descriptor on the game directory is named ".", so a path under it stays as passed, e.g.
  // openat(fd of ".", "USERS.DAT") is "USERS.DAT".
  if (found->second == ".") return path;
  // A path of "." under the descriptor of "OLD07" names "OLD07" itself.
  if (path == ".") return found->second;
  return found->second + "/" + path;
}

// The directory argument of a call as the program passed it (an int).
int64_t DirectoryArgument(const TracedCall& call, int index) {
  // An index of -1 means the call has no directory argument and works from the working directory.
  if (index < 0) return AT_FDCWD;
  // Only the low 32 bits are kept, then sign-extended, so AT_FDCWD (-100) in a 64-bit register
  // compares equal to AT_FDCWD.
  return static_cast<int32_t>(static_cast<uint32_t>(call.args[index]));
}

bool OpensUnnamedFile(const TracedCall& call) {
  // O_TMPFILE includes O_DIRECTORY's bit, so all its bits must be set; O_DIRECTORY alone does not
  // match.
  return call.nr == SYS_openat && (call.args[2] & O_TMPFILE) == O_TMPFILE;
}

// Fills in the files a call works on; `fds` maps the descriptors the
// program opened on game files to their names. A file opened without a
// name (O_TMPFILE) is "(unnamed N)", N counting them from 1 in the run.
void NameFiles(pid_t pid, TracedCall& call, const std::map<uint64_t, std::string>& fds,
               int& unnamed_files) {
  // Calls with paths are named from the paths; the descriptor calls are handled after.
  if (const PathArgs* where = PathArgsOf(call.nr)) {
    std::string path = ReadString(pid, call.args[where->path]);
    call.passed_path = path;
    // An empty path on newfstatat or statx is taken as a call on the descriptor in argument 0,
    // named from the map.
    const bool on_descriptor = path.empty() && (call.nr == SYS_newfstatat || call.nr == SYS_statx);
    if (on_descriptor) {
      auto found = fds.find(call.args[0]);
      if (found != fds.end()) call.file = found->second;
      return;
    }
    call.file = GameFile(DirectoryArgument(call, where->path_dir), path, fds);
    if (where->second >= 0) {
      call.passed_second_path = ReadString(pid, call.args[where->second]);
      call.second_file =
          GameFile(DirectoryArgument(call, where->second_dir), call.passed_second_path, fds);
    }
    // For O_TMPFILE the path is a directory: in the game directory the file becomes "(unnamed 1)",
    // in OLD07 "OLD07/(unnamed 1)".
    if (!call.file.empty() && OpensUnnamedFile(call)) {
      const std::string directory = call.file == "." ? "" : call.file + "/";
      call.file = directory + "(unnamed " + std::to_string(++unnamed_files) + ")";
    }
    // A call whose first path is not the game's but whose second is, such as a rename into the
    // game directory, is named by the second.
    if (call.file.empty()) call.file = call.second_file;
    return;
  }
  if (!IsFdCall(call.nr)) return;
  auto found = fds.find(call.args[0]);
  if (found != fds.end()) {
    call.file = found->second;
  } else if (call.args[0] == kKeysFd &&
             (call.nr == SYS_read || call.nr == SYS_readv || call.nr == SYS_pread64)) {
    call.file = "<keys>";
  }
}

// Writes one register of the stopped tracee; `offset` is the register's place in user_regs_struct.
void SetRegister(pid_t pid, size_t offset, long value) {
  ptrace(PTRACE_POKEUSER, pid, offset, value);
}

// Kills the program when it runs past its time.
struct Guard {
  // The watcher thread starts at construction and sleeps until the timeout or until the destructor
  // sets done; only a timeout sets fired and kills the program.
  Guard(pid_t pid, int timeout_ms)
      : watcher([this, pid, timeout_ms] {
          std::unique_lock<std::mutex> lock(mutex);
          // The predicate also covers a destructor that set done before the wait began, and
          // spurious wakeups.
          if (!ended.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [this] { return done; })) {
            fired = true;
            kill(pid, SIGKILL);
          }
        }) {}
  // done is set under the lock, then the watcher is woken and joined, so it never outlives the pid
  // it may kill.
  ~Guard() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    ended.notify_all();
    watcher.join();
  }
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  bool fired = false;
  std::thread watcher;
};

// Reads until end of file or an error, retrying reads cut short by a signal.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

}  // namespace

bool TraceSupported() {
  return true;
}

// True only for a call on a game file that passed a relative path with a slash, such as
// "OLD07/USERS.DAT"; absolute paths and plain names do not count.
bool PassesAPathWithADirectoryPart(const TracedCall& call) {
  if (call.file.empty()) return false;
  for (const std::string* path : {&call.passed_path, &call.passed_second_path}) {
    if (!path->empty() && (*path)[0] != '/' && path->find('/') != std::string::npos) return true;
  }
  return false;
}

// Only call.file is lower-cased, so temp_name must be given in lower case; the unnamed form is
// compared exactly, "(unnamed 2)" for nth 2.
bool OnTemporaryFile(const TracedCall& call, const std::string& temp_name, int nth) {
  std::string file = call.file;
  for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return file == temp_name || call.file == "(unnamed " + std::to_string(nth) + ")";
}

std::string SyscallName(uint64_t nr) {
  for (const SyscallRow& row : kSyscallNames) {
    if (static_cast<uint64_t>(row.nr) == nr) return row.name;
  }
  // A call outside the table reads "syscall 257" by number.
  return "syscall " + std::to_string(nr);
}

// Counts as changing files: opens with a writing flag, writes to descriptors above 2, and the
// calls listed below.
bool ChangesFiles(const TracedCall& call) {
  const uint64_t nr = call.nr;
  constexpr uint64_t kWritingOpen = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;
  // openat carries its flags in argument 2, open in argument 1; O_RDONLY is 0, so a read-only open
  // passes none of these bits.
  if (nr == SYS_openat) return (call.args[2] & kWritingOpen) != 0;
#ifdef SYS_open
  if (nr == SYS_open) return (call.args[1] & kWritingOpen) != 0;
#endif
  if (nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_writev || nr == SYS_pwritev) {
    // Writes to descriptors 0-2, the standard streams, are not counted as file changes.
    return call.args[0] > 2;
  }
  // The legacy calls exist only where SYS_open is defined.
  static const long kCalls[] = {
#ifdef SYS_open
      SYS_creat,           SYS_unlink,    SYS_rename,    SYS_link,
      SYS_symlink,         SYS_mkdir,     SYS_rmdir,
#endif
      SYS_ftruncate,       SYS_truncate,  SYS_unlinkat,  SYS_renameat,
      SYS_renameat2,       SYS_linkat,    SYS_symlinkat, SYS_mkdirat,
      SYS_fsync,           SYS_fdatasync, SYS_fallocate, SYS_sync_file_range,
      SYS_copy_file_range, SYS_sendfile,  SYS_fchown,    SYS_fchmod,
  };
  for (long candidate : kCalls) {
    if (static_cast<uint64_t>(candidate) == nr) return true;
  }
  return false;
}

TracedRun RunTraced(const std::vector<std::string>& argv, const std::string& dir,
                    const std::string& keys,
                    const std::function<CallAction(const TracedCall&)>& decide, int timeout_ms,
                    const CallFinished& finished) {
  TracedRun run;
  int input[2];
  int output[2];
  // A pipe failure returns a default TracedRun.
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return run;
  // Room for everything the program writes: it is read only after the end.
  fcntl(output[1], F_SETPIPE_SZ, 1 << 20);
  // The keys are written whole before the program starts, and the write end closed, so the program
  // reads them and then the end of input.
  if (write(input[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return run;
  close(input[1]);

  // Leak detection is turned off, then the test's own ASAN_OPTIONS appended after it.
  std::string asan_options = "ASAN_OPTIONS=detect_leaks=0";
  if (const char* options = std::getenv("ASAN_OPTIONS")) {
    asan_options += std::string(":") + options;
  }
  ChildLaunch launch;
  launch.argv = argv;
  launch.env = TestEnvironment({asan_options});
  launch.dir = dir;
  launch.stdin_fd = input[0];
  launch.stdout_fd = output[1];
  launch.stderr_fd = output[1];
  launch.traced = true;
  const pid_t pid = StartChild(launch);
  // The parent's copies of the child's ends are closed, so reading the output sees its end once
  // the program has exited.
  close(input[0]);
  close(output[1]);
  if (pid < 0) {
    close(output[0]);
    return run;
  }

  int status = 0;
  waitpid(pid, &status, 0);  // its own SIGSTOP before exec
  // TRACESYSGOOD marks syscall stops as SIGTRAP|0x80; EXITKILL kills the program if the tracer
  // dies; TRACEEXEC makes exec an event stop instead of a plain SIGTRAP.
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC);
  std::map<uint64_t, std::string> fds;  // descriptors open on game files
  std::string opened;                   // the file of the open now in progress
  int unnamed_files = 0;                // files opened without a name so far
  int failing_error = 0;                // set at the entry of a call made to fail
  TracedCall running;                   // the call let run, told at its exit
  bool telling = false;
  int signal_to_pass = 0;
  {
    Guard guard(pid, timeout_ms);
    for (;;) {
      // Resumes to the next syscall entry or exit, delivering the signal held from the last stop,
      // if any.
      ptrace(PTRACE_SYSCALL, pid, nullptr, signal_to_pass);
      signal_to_pass = 0;
      if (waitpid(pid, &status, 0) < 0) break;
      if (WIFEXITED(status) || WIFSIGNALED(status)) break;
      if (!WIFSTOPPED(status)) continue;
      // Other stops are signals: they are passed on at the next resume, except SIGTRAP and
      // SIGSTOP, which are swallowed.
      if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
        if (WSTOPSIG(status) != SIGTRAP && WSTOPSIG(status) != SIGSTOP) {
          signal_to_pass = WSTOPSIG(status);
        }
        continue;
      }
      __ptrace_syscall_info info;
      // GET_SYSCALL_INFO returns the bytes filled in; 0 or less means no call info at this stop.
      if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) continue;
      if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
        // The skipped call's result register gets the negated error, e.g. -13 for EACCES, which
        // libc turns into -1 with errno set.
        if (failing_error != 0) {
          SetRegister(pid, offsetof(struct user_regs_struct, rax), -failing_error);
          failing_error = 0;
        } else if (!opened.empty() && info.exit.rval >= 0) {
          // A successful open returns the new descriptor, recorded under the game file's name for
          // later calls.
          fds[static_cast<uint64_t>(info.exit.rval)] = opened;
        }
        opened.clear();
        // `running` is the call whose entry set telling, told here with its result.
        if (telling) finished(running, info.exit.rval);
        telling = false;
        continue;
      }
      if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
      TracedCall call;
      call.nr = info.entry.nr;
      for (int i = 0; i < 6; ++i) call.args[i] = info.entry.args[i];
      NameFiles(pid, call, fds, unnamed_files);
      // Calls touching no game file are neither counted nor shown to decide.
      if (call.file.empty()) continue;
      ++run.calls_on_files;
      // The descriptor's name is dropped at entry, whatever decide then does with the close.
      if (call.nr == SYS_close) fds.erase(call.args[0]);
      CallAction action = decide(call);
      if (action.kind == CallAction::kKill) {
        kill(pid, SIGKILL);
        // Waits until the program is gone so that status holds its end.
        while (waitpid(pid, &status, 0) >= 0 && !WIFEXITED(status) && !WIFSIGNALED(status)) {
        }
        break;
      }
      if (action.kind == CallAction::kFail) {
        // No call is made (-1 is no system call); its exit then gets the
        // error.
        SetRegister(pid, offsetof(struct user_regs_struct, orig_rax), -1);
        failing_error = action.error;
      } else {
        // Only an open let run records its file, so a failed open adds no descriptor.
        if (IsOpen(call.nr)) opened = call.file;
        // Results are told only when a finished callback was given.
        telling = static_cast<bool>(finished);
        if (telling) running = call;
      }
    }
    // Read before the guard's destructor sets done and ends the watcher.
    run.timed_out = guard.fired;
  }
  run.exit = ExitInfoOf(status);
  // All output sits in the enlarged pipe until now.
  run.output = ReadAll(output[0]);
  close(output[0]);
  return run;
}

#else  // the registers and call numbers above are x86-64's

// Off x86-64 the tracing is not available: these report nothing traced and an empty TracedRun.
bool TraceSupported() {
  return false;
}

bool OnTemporaryFile(const TracedCall&, const std::string&, int) {
  return false;
}

bool PassesAPathWithADirectoryPart(const TracedCall&) {
  return false;
}

std::string SyscallName(uint64_t nr) {
  return "syscall " + std::to_string(nr);
}

bool ChangesFiles(const TracedCall&) {
  return false;
}

TracedRun RunTraced(const std::vector<std::string>&, const std::string&, const std::string&,
                    const std::function<CallAction(const TracedCall&)>&, int, const CallFinished&) {
  return TracedRun{};
}

#endif

// Counts the program's calls that change files and kills it at the entry of the one with index
// kill_at, before it runs: 0 kills at the first, 2 lets two run and kills at the third. A kill_at
// beyond the run's count lets the program finish with killed false.
KilledRun RunKilledAtCall(const std::vector<std::string>& argv, const std::string& dir,
                          const std::string& keys, int kill_at) {
  KilledRun killed;
  TracedRun run = RunTraced(argv, dir, keys, [&](const TracedCall& call) {
    // Calls that change nothing run without being counted.
    if (!ChangesFiles(call)) return CallAction{};
    if (killed.calls == kill_at) {
      killed.killed = true;
      return CallAction{CallAction::kKill};
    }
    ++killed.calls;
    return CallAction{};
  });
  EXPECT_FALSE(run.timed_out) << "the program hung";
  // The exit is reported as a shell would give it.
  killed.status = ShellStatusOf(run.exit);
  return killed;
}
