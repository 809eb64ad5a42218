// The programs' command line: no argument runs the conversion in the current
// directory as always; --check, --from RELEASE, --undo, --help, --version
// and one game directory are the options. "/?", as Windows programs take it,
// is --help; the Windows build also takes the options written with a slash
// (/check, /from, /undo, /help, /version: HostSlashOptions). What the
// programs print for --help, --version and a bad argument is here too,
// before the console starts.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exit_codes.h"
#include "host_texts.h"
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

// An option written with a slash, in any letter case, as the programs spell
// it: "/check" -> "--check", "/From:0.08" -> "--from=0.08" (for an option
// that takes a value, "/from 0.08" works as "--from 0.08" does). Any other
// argument is returned as it is. ParseCommandLine reads the arguments so,
// with the options written with a slash that this build takes
// (HostSlashOptions).
std::string SlashOptionSpelled(std::string_view argument,
                               std::span<const SlashOption> slash_options);

// The arguments after the program's name (ProgramArguments).
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Gives the console layer its words first (UseConsoleTexts). Then handles
// everything of the command line that is not a run or a check:
// prints the help or the version (exit 0) or the one-line usage error on
// standard error (exit 64), and enters the game directory named (a clear
// error and exit 66 when it cannot be entered). Returns only when a run or a
// check is to follow, in the game directory.
void ApplyCommandLine(const CommandLine& command, const Program& program);
