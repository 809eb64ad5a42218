/*
 * Starts a program in a directory with its keyboard input prefilled in a pipe, with stdout and
 * stderr merged into one pipe the caller reads. StartInBackground hands back the pid and the
 * output end. TakeOutput drains it, and WaitForEnd or KillAndWait reaps the program. RunToEnd
 * chains all three.
 */
#include "background_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "child_process.h"

BackgroundRun StartInBackground(const std::vector<std::string>& argv, const std::string& dir,
                                const std::string& keys, long long file_size_limit) {
  BackgroundRun run;
  int input[2];
  int output[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return run;
  }
  // The keys fit in the pipe's buffer, so this never blocks.
  if (write(input[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    ADD_FAILURE() << "cannot fill the input pipe";
  }
  // Closing the write end lets the child read end of file after the keys, instead of waiting for
  // more input.
  close(input[1]);

  ChildLaunch launch;
  launch.argv = argv;
  launch.env = TestEnvironment();
  launch.dir = dir;
  launch.stdin_fd = input[0];
  launch.stdout_fd = output[1];
  launch.stderr_fd = output[1];
  launch.file_size_limit = file_size_limit;
  pid_t pid = StartChild(launch);
  close(input[0]);
  // The parent drops its copy of the child's output end; otherwise TakeOutput would never see end
  // of file.
  close(output[1]);
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    close(output[0]);
    return run;
  }
  run.pid = pid;
  run.output_fd = output[0];
  return run;
}

int WaitForEnd(BackgroundRun& run) {
  if (run.pid <= 0) return -1;
  ExitInfo info = ReapChild(run.pid);
  // Clearing the pid makes a later wait or kill return -1 without touching any process.
  run.pid = -1;
  return ShellStatusOf(info);
}

int KillAndWait(BackgroundRun& run) {
  if (run.pid > 0) kill(run.pid, SIGKILL);
  return WaitForEnd(run);
}

std::string TakeOutput(BackgroundRun& run) {
  std::string output;
  if (run.output_fd < 0) return output;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(run.output_fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Zero means every writer has closed; a real error also ends the read.
    if (got <= 0) break;
    output.append(buffer, static_cast<size_t>(got));
  }
  close(run.output_fd);
  run.output_fd = -1;
  return output;
}

FinishedRun RunToEnd(const std::vector<std::string>& argv, const std::string& dir,
                     const std::string& keys, long long file_size_limit) {
  BackgroundRun run = StartInBackground(argv, dir, keys, file_size_limit);
  FinishedRun finished;
  finished.output = TakeOutput(run);  // before the wait: a full pipe would stop the program
  finished.status = WaitForEnd(run);
  return finished;
}
