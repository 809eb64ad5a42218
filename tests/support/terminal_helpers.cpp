#include "terminal_helpers.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

int PendingInputBytes(const PtyProcess& process) {
  int count = -1;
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
  struct pollfd pfd = {process.pidfd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&pfd, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  int status = 0;
  while (waitpid(process.pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  process.ended = true;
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
