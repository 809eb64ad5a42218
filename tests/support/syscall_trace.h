// A program run under ptrace, stopped at the entry of each of its system
// calls: the fault tests see which calls it makes on the game's files, and
// may kill it just before one or make one fail with an error number of
// their choice (the call is then not made, and the program sees it fail).
// x86-64 Linux only (TraceSupported tells).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"

// One system call, at its entry.
struct TracedCall {
  uint64_t nr = 0;  // the system call number (SYS_...)
  uint64_t args[6] = {};
  // The game file it works on, as the program named it: the relative path it
  // passes (joined to the name of the directory descriptor it is relative
  // to: "OLD07/USERS.DAT"), or the relative path that its descriptor was
  // opened under ("." for the directory itself, "<keys>" for standard
  // input, "(unnamed N)" for the Nth file opened without a name, which
  // keeps that name, also where /proc/self/fd/N reaches it). Empty for calls
  // on anything else: files named by an absolute path (libraries, /proc),
  // the screen, memory.
  std::string file;
  std::string second_file;  // the new name of a rename or link
  // The paths as the program passed them, for the calls that take paths.
  std::string passed_path;
  std::string passed_second_path;
};

// Whether a call on a game file passes a relative path with a directory
// part ("OLD07/USERS.DAT"): a name looked up through a folder's name rather
// than relative to a descriptor of the folder.
bool PassesAPathWithADirectoryPart(const TracedCall& call);

// What happens to a call at its entry.
struct CallAction {
  enum Kind { kRun, kKill, kFail } kind = kRun;
  int error = 0;  // for kFail: the errno the program sees
};

struct TracedRun {
  ExitInfo exit;
  bool timed_out = false;  // killed by the guard against a hung program
  std::string output;      // standard output and standard error
  int calls_on_files = 0;  // calls with a non-empty `file`
};

// Whether this machine can run RunTraced.
bool TraceSupported();

// Whether the call works on the temporary file of the `nth` record file a
// run converts (from 1): by its name ("users.tmp"), or, where the program
// writes it without a name first (O_TMPFILE), as the nth file opened
// without one ("(unnamed 1)", as the tracer names it).
bool OnTemporaryFile(const TracedCall& call, const std::string& temp_name, int nth);

// The system call's name ("openat"), for messages; "syscall N" for a call
// without one here.
std::string SyscallName(uint64_t nr);

// Whether a call on a game file, at its entry, can change a file or a name:
// a kill on the entry of one catches the file system just after the one
// before. Opens count when they may write, writes when they go to a file
// rather than to the screen; closes of local files change nothing.
bool ChangesFiles(const TracedCall& call);

// Told at the exit of a call `decide` let run, with the call's result (a
// negative errno when it failed). The program is stopped meanwhile: the
// files are as the call left them.
using CallFinished = std::function<void(const TracedCall&, int64_t result)>;

// Runs the program (argv[0] a path) in dir with `keys` on a closed pipe as
// its standard input, under ptrace; `decide` is asked at the entry of every
// call with a non-empty `file`, and `finished` (when given) told at its
// exit. A program that has not ended within timeout_ms is killed.
// LeakSanitizer is switched off in the program: it cannot work in a traced
// process.
TracedRun RunTraced(const std::vector<std::string>& argv, const std::string& dir,
                    const std::string& keys,
                    const std::function<CallAction(const TracedCall&)>& decide,
                    int timeout_ms = 60000, const CallFinished& finished = {});

// A run killed on entering its call number `kill_at` (from 0) among those
// that change files (ChangesFiles); -1 never kills.
struct KilledRun {
  int calls = 0;  // file-changing calls entered before the kill, or in all
  bool killed = false;
  int status = -1;  // as a shell shows it
};
KilledRun RunKilledAtCall(const std::vector<std::string>& argv, const std::string& dir,
                          const std::string& keys, int kill_at);
