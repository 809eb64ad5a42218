// Starting the programs under test: the one fork and exec of the test
// support. The pseudo-terminal runner and the pipe runner (pty_screen.h),
// the background runner of the fault tests (background_run.h) and the
// traced runs of the fault injector all start their program here, in the
// same way: in its own working directory, with a known environment and the
// signal handling of a program started from a shell prompt.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// How a program ended.
struct ExitInfo {
  bool exited = false;  // true: ended by exit with `code`
  int code = -1;
  bool signaled = false;  // true: killed by `signal`
  int signal = 0;
};

// What to start, and where its standard streams go.
struct ChildLaunch {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::vector<std::string> env;   // the whole environment, "NAME=value"
  std::string dir;                // the program's working directory
  // Descriptors that become standard input, output and error; -1 is
  // /dev/null. Not used with a terminal.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // The slave side of a pseudo-terminal: the program runs in a session of
  // its own with this terminal as its controlling terminal and as its three
  // standard streams.
  int terminal = -1;
  // The largest file the program may write, in bytes (RLIMIT_FSIZE, as the
  // shell's `ulimit -f` sets it); -1 for no limit.
  long long file_size_limit = -1;
  // The program stops itself with SIGSTOP before exec, to be traced: the
  // caller waits for that stop and then drives it with ptrace.
  bool traced = false;
};

// The environment of a program under test: TERM=xterm-256color and PATH,
// SOURCE_DATE_EPOCH (kTestRecordTime: the record of the conversion a run
// writes holds that time, so two runs that do the same write the same
// bytes), the sanitizer settings of the test's own environment, then `extra`
// ("NAME=value"; a later entry for the same name wins, "NAME" alone removes
// it).
inline constexpr const char* kTestRecordEpoch = "1797155166";
inline constexpr const char* kTestRecordTime = "2026-12-13T09:46:06Z";
std::vector<std::string> TestEnvironment(const std::vector<std::string>& extra = {});

// Starts the program; its pid, or -1 when fork fails. In the child: the
// signals a shell resets (INT, QUIT, TERM, HUP, PIPE, XFSZ) at their
// defaults and none blocked. A working directory that cannot be entered
// ends it with 126, a program that cannot be run with 127.
pid_t StartChild(const ChildLaunch& launch);

ExitInfo ExitInfoOf(int wait_status);
// Waits for the program to end.
ExitInfo ReapChild(pid_t pid);
// The status a shell would show: the exit code, or 128 + the signal.
int ShellStatusOf(const ExitInfo& info);

// A process named `name` (as the system shows it: at most 15 bytes) that
// holds `file` open, or mapped and then closed, until it is killed: as the
// game or another program holds a game file. Returns once it holds it.
pid_t StartHolder(const std::string& name, const std::string& file, bool mapped = false);
