#include "background_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

BackgroundRun StartInBackground(const std::vector<std::string>& argv, const std::string& dir,
                                const std::string& keys) {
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
  close(input[1]);

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    signal(SIGXFSZ, SIG_DFL);
    execv(args[0], args.data());
    _exit(127);
  }
  close(input[0]);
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
  int status = 0;
  while (waitpid(run.pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  run.pid = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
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
    if (got <= 0) break;
    output.append(buffer, static_cast<size_t>(got));
  }
  close(run.output_fd);
  run.output_fd = -1;
  return output;
}

FinishedRun RunToEnd(const std::vector<std::string>& argv, const std::string& dir,
                     const std::string& keys) {
  BackgroundRun run = StartInBackground(argv, dir, keys);
  FinishedRun finished;
  finished.output = TakeOutput(run);  // before the wait: a full pipe would stop the program
  finished.status = WaitForEnd(run);
  return finished;
}
