// The programs' command line: no argument runs the conversion in the current
// directory as always; --check, --from RELEASE, --undo, --help, --version
// and one game directory are the options. "/?", as Windows programs take it, is
// --help. What the programs print for --help, --version and a bad argument
// is here too, before the console starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exit_codes.h"
#include "release.h"
#include "run_steps.h"

enum class CommandAction {
  kRun,
  kCheck,
  kHelp,
  kVersion,
  kBadArgument,
};

struct CommandLine {
  CommandAction action = CommandAction::kRun;
  std::string directory;  // the game directory named; empty: the current one
  std::string error;      // for kBadArgument: what was wrong
  // --from: the release of record files whose bytes cannot tell it.
  bool release_stated = false;
  Release stated_release = Release::k07;
  // --undo: put back what the conversion kept (with --check: show it).
  bool undo = false;
};

// The arguments after the program's name (ProgramArguments).
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Handles everything of the command line that is not a run or a check:
// prints the help or the version (exit 0) or the one-line usage error on
// standard error (exit 64), and enters the game directory named (a clear
// error and exit 66 when it cannot be entered). Returns only when a run or a
// check is to follow, in the game directory.
void ApplyCommandLine(const CommandLine& command, const Program& program);
