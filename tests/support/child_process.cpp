/*
 * Starts every program under test with one fork and exec. StartChild copies the launch's argv and
 * environment into null-ended pointer arrays and opens /dev/null before fork, so the child builds
 * no strings and opens no files before exec. The child then resets signals, enters the directory,
 * connects its standard streams to a pseudo-terminal, to given descriptors or to /dev/null,
 * applies the file-size limit and, if asked, stops itself to be traced. ReapChild and ExitInfoOf
 * turn a wait status into ExitInfo, which ShellStatusOf reduces to a shell's number. StartHolder
 * forks an idle process that keeps a file open or mapped, and returns once that process signals
 * through a pipe that it holds the file.
 */
#include "child_process.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

// The pointers point into `strings`, so that vector must outlive the result and stay unchanged;
// the trailing nullptr ends the list as execve requires.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child, between fork and exec: async-signal-safe calls only.
void ResetSignalsForExec() {
  // An ignored disposition inherited from the test process would survive exec, so each signal a
  // shell resets is set back to its default.
  for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
    signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  // The signal mask also survives exec, so the program starts with nothing blocked.
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

int OrNull(int fd, int null_fd) {
  return fd >= 0 ? fd : null_fd;
}

}  // namespace

std::vector<std::string> TestEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env = {"TERM=xterm-256color", "PATH=/usr/local/bin:/usr/bin:/bin",
                                  std::string("SOURCE_DATE_EPOCH=") + kTestRecordEpoch};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  for (const std::string& entry : extra) {
    // For a bare "NAME", find returns npos and substr takes the whole entry as the name; every
    // earlier entry of that name is removed, and only an entry holding '=' is added back. Example:
    // extra {"TERM=dumb", "PATH"} leaves TERM=dumb and no PATH at all.
    std::string name = entry.substr(0, entry.find('='));
    std::erase_if(env, [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
    if (entry.find('=') != std::string::npos) env.push_back(entry);
  }
  return env;
}

pid_t StartChild(const ChildLaunch& launch) {
  std::vector<std::string> argv_strings = launch.argv;
  std::vector<std::string> env_strings = launch.env;
  std::vector<char*> argv = CStrings(argv_strings);
  std::vector<char*> envp = CStrings(env_strings);
  // O_CLOEXEC keeps this descriptor out of the program unless it is dup2-ed onto a standard
  // stream, and dup2 clears that flag on the copy.
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);

  pid_t pid = fork();
  if (pid == 0) {
    ResetSignalsForExec();
    // Set-up failures before exec end the child with 126, an exec failure with 127, so the parent
    // can tell the two apart from the exit code.
    if (chdir(launch.dir.c_str()) != 0) _exit(126);
    if (launch.terminal >= 0) {
      // login_tty starts a new session, makes the terminal the controlling one and puts it on all
      // three standard streams.
      if (login_tty(launch.terminal) != 0) _exit(126);
    } else {
      if (null_fd < 0) _exit(126);
      dup2(OrNull(launch.stdin_fd, null_fd), STDIN_FILENO);
      dup2(OrNull(launch.stdout_fd, null_fd), STDOUT_FILENO);
      dup2(OrNull(launch.stderr_fd, null_fd), STDERR_FILENO);
    }
    if (launch.file_size_limit >= 0) {
      struct rlimit limit;
      limit.rlim_cur = static_cast<rlim_t>(launch.file_size_limit);
      // The hard limit equals the soft one, so the program cannot raise its limit again.
      limit.rlim_max = static_cast<rlim_t>(launch.file_size_limit);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (launch.traced) {
      // The stop lets the tracer attach before execve runs; the parent sees it as a SIGSTOP stop
      // in waitpid.
      ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      raise(SIGSTOP);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (null_fd >= 0) close(null_fd);
  // A failed fork also returns -1, with nothing to reap.
  return pid < 0 ? -1 : pid;
}

// A status that is neither an exit nor a kill, such as a stop, leaves both flags false.
ExitInfo ExitInfoOf(int wait_status) {
  ExitInfo info;
  if (WIFEXITED(wait_status)) {
    info.exited = true;
    info.code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    info.signaled = true;
    info.signal = WTERMSIG(wait_status);
  }
  return info;
}

ExitInfo ReapChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // Any wait error other than an interruption gives an ExitInfo with neither flag set, which
    // ShellStatusOf maps to -1.
    if (errno != EINTR) return ExitInfo{};
  }
  return ExitInfoOf(status);
}

int ShellStatusOf(const ExitInfo& info) {
  if (info.exited) return info.code;
  // Example: a program killed by SIGKILL (9) gives 137.
  if (info.signaled) return 128 + info.signal;
  return -1;
}

pid_t StartHolder(const std::string& name, const std::string& file, bool mapped) {
  int ready[2];
  if (pipe(ready) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_NAME, name.c_str());
    const int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0) _exit(2);
    if (mapped) {
      // Mapping one byte keeps the file referenced after fd is closed, so in this mode the holder
      // holds the file only through the mapping.
      if (mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0) == MAP_FAILED) _exit(3);
      close(fd);
    }
    if (write(ready[1], "r", 1) != 1) _exit(4);
    for (;;) pause();
  }
  char byte;
  close(ready[1]);
  // The parent has closed its write end, so a child that exits before writing makes read return 0
  // and the test aborts, instead of blocking forever.
  if (read(ready[0], &byte, 1) != 1) std::abort();
  close(ready[0]);
  return pid;
}
