// A program started in the background, for the fault tests: its standard
// input a pipe holding the given keys, its output a pipe too (a regular file
// would count against a file-size limit set for the program), and the test
// free to kill it at any instant.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct BackgroundRun {
  pid_t pid = -1;
  int output_fd = -1;  // read end of standard output and standard error
};

// Starts argv[0] (a path) with the other arguments, in dir (through
// StartChild, with the environment of TestEnvironment). The keys are in the
// standard-input pipe before the program starts, and the pipe is then
// closed. SIGXFSZ is at its default in the program, as for a program started
// from a login shell. A file_size_limit >= 0 limits the size of the files it
// writes, in bytes, as `ulimit -f` does.
BackgroundRun StartInBackground(const std::vector<std::string>& argv, const std::string& dir,
                                const std::string& keys, long long file_size_limit = -1);

// Waits for the program to end: its exit code, or 128 + the signal that
// ended it.
int WaitForEnd(BackgroundRun& run);

// Kills the program with SIGKILL (if it is still running) and waits for it.
int KillAndWait(BackgroundRun& run);

// Everything the program wrote, read up to the end (when the program and
// anything it started have ended or closed their output).
std::string TakeOutput(BackgroundRun& run);

struct FinishedRun {
  int status;
  std::string output;
};

// Starts the program and waits for its end.
FinishedRun RunToEnd(const std::vector<std::string>& argv, const std::string& dir,
                     const std::string& keys, long long file_size_limit = -1);
