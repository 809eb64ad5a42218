/*
 * These helpers act on a PtyProcess for the terminal tests. They count the bytes queued on the
 * slave side with FIONREAD, stop the program with SIGSTOP, hang up by closing the master, reap the
 * program through its pidfd, and scan /proc for other processes that hold the terminal. Both
 * waiting loops check once a millisecond against a steady-clock deadline through MillisecondsLeft,
 * so a hung wait turns into a false result. WaitForExitAfterHangUp records the end in the
 * PtyProcess's ended and exit_info, and returns true at once if ended is already set.
 */
#include "terminal_helpers.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int PendingInputBytes(const PtyProcess& process) {
  int count = -1;
  // FIONREAD on the slave side counts the bytes typed but not yet read; a failed ioctl gives -1,
  // which is below any count a caller waits for.
  if (ioctl(process.slave, FIONREAD, &count) != 0) return -1;
  return count;
}

bool WaitForPendingInput(const PtyProcess& process, int count, int timeout_ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // The keys pass from the master side to the slave's queue on a kernel
  // worker; checked again each millisecond until they are there.
  while (PendingInputBytes(process) < count) {
    if (MillisecondsLeft(deadline) == 0) return false;
    poll(nullptr, 0, 1);
  }
  return true;
}

bool StopProgram(const PtyProcess& process) {
  // Without WUNTRACED, waitpid would not report a stop, only an end; EINTR retries the wait, and
  // any other error gives false.
  if (kill(process.pid, SIGSTOP) != 0) return false;
  int status = 0;
  while (waitpid(process.pid, &status, WUNTRACED) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFSTOPPED(status);
}

void HangUp(PtyProcess& process) {
  close(process.master);
  process.master = -1;
}

bool WaitForExitAfterHangUp(PtyProcess& process, int timeout_ms) {
  if (process.ended) return true;
  // The pidfd becomes readable once the program has ended, so poll waits for that without reaping
  // it; each EINTR retry starts the full timeout_ms again.
  struct pollfd pfd = {process.pidfd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&pfd, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  // 0 means the timeout ran out and a negative value means poll failed; in both cases the program
  // is left unreaped and ended stays false.
  if (ready <= 0) return false;
  int status = 0;
  while (waitpid(process.pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  process.ended = true;
  // The exit info is reset first so no stale flag survives; a status that is neither an exit nor a
  // signal leaves both exited and signaled false.
  process.exit_info = ExitInfo{};
  if (WIFEXITED(status)) {
    process.exit_info.exited = true;
    process.exit_info.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    process.exit_info.signaled = true;
    process.exit_info.signal = WTERMSIG(status);
  }
  return true;
}

namespace {

// True when a process other than this one has a file of the terminal with
// device number `terminal` open.
bool HeldElsewhere(dev_t terminal) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  const std::string self = std::to_string(getpid());
  bool held = false;
  while (struct dirent* entry = readdir(proc)) {
    std::string pid = entry->d_name;
    // Only all-digit names in /proc are processes; the test's own process is skipped because it
    // holds the slave itself.
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    std::string fd_dir = "/proc/" + pid + "/fd";
    DIR* fds = opendir(fd_dir.c_str());
    if (fds == nullptr) continue;  // ended meanwhile
    while (struct dirent* fd = readdir(fds)) {
      struct stat file;
      // stat follows each fd link to the file behind it; dot entries and links that vanish or
      // cannot be followed are skipped.
      if (fd->d_name[0] == '.' || stat((fd_dir + "/" + fd->d_name).c_str(), &file) != 0) continue;
      // A character device with the slave's device number is this terminal, whatever path it was
      // opened under.
      if (S_ISCHR(file.st_mode) && file.st_rdev == terminal) held = true;
    }
    closedir(fds);
    if (held) break;
  }
  closedir(proc);
  return held;
}

}  // namespace

bool WaitForTerminalReleased(const PtyProcess& process, int timeout_ms) {
  struct stat slave;
  // The slave's st_rdev is the device number that the /proc scan compares against.
  if (fstat(process.slave, &slave) != 0) return false;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Every pass scans the whole of /proc again, so a holder that appears while waiting is still
  // found.
  while (HeldElsewhere(slave.st_rdev)) {
    if (MillisecondsLeft(deadline) == 0) return false;
    poll(nullptr, 0, 1);
  }
  return true;
}
