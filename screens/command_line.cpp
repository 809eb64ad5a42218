#include "command_line.h"

#include <cstdlib>
#include <string>

#include "console.h"
#include "dos_file.h"

#ifndef VANTREL_VERSION
#define VANTREL_VERSION "unknown"
#endif

namespace {

std::string UsageLine(std::string_view name) {
  std::string line = "Usage: ";
  line += name;
  line += " [--check] [GAME-DIRECTORY] | --help | --version";
  return line;
}

[[noreturn]] void BadArgument(const ProgramText& program, std::string_view error) {
  std::string line(program.name);
  line += ": ";
  line += error;
  line += ". ";
  line += UsageLine(program.name);
  line += '\n';
  StandardErrorText(line);
  std::exit(kExitBadArgument);
}

void PrintHelp(const ProgramText& program) {
  std::string text = UsageLine(program.name);
  text += "\n\n";
  text += program.purpose;
  text +=
      "\n"
      "  --check         show what a run would do with each file; change nothing\n"
      "  --help          show this text\n"
      "  --version       show the version\n"
      "  GAME-DIRECTORY  work on that directory as if started there\n"
      "\n"
      "Exit codes:\n"
      "  0    converted, or aborted; with --check: a run would go through\n"
      "  1    the keyboard input ended before a question was answered\n"
      "  2-5, 100, 101, 103  a file error stopped the run (Runtime error NNN)\n"
      "  64   a bad command-line argument\n"
      "  65   a record file holds data of a release this program does not convert\n"
      "  66   not a game directory of the release, or the directory cannot be entered\n"
      "  67   --check: a run would stop with a file error\n"
      "  68   converted, but a converted file could not keep its owner, group and mode\n"
      "       (--check: a run would end so)\n"
      "  129, 130  ended by a hangup (a closed terminal) or by Ctrl-C\n"
      "\n"
      "Manual page: man ";
  text += program.name;
  text += '\n';
  StandardOutputText(text);
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine command;
  bool options_end = false;
  bool directory_given = false;
  auto fail = [&command](std::string error) {
    command.action = CommandAction::kBadArgument;
    command.error = std::move(error);
    return command;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!options_end && argument == "--") {
      options_end = true;
    } else if (!options_end && (argument == "--help" || argument == "-h")) {
      if (argc != 2) return fail("--help stands alone");
      command.action = CommandAction::kHelp;
    } else if (!options_end && (argument == "--version" || argument == "-V")) {
      if (argc != 2) return fail("--version stands alone");
      command.action = CommandAction::kVersion;
    } else if (!options_end && argument == "--check") {
      if (command.action == CommandAction::kCheck) return fail("--check is given twice");
      command.action = CommandAction::kCheck;
    } else if (!options_end && argument.size() > 1 && argument[0] == '-') {
      return fail("unknown option '" + std::string(argument) + "'");
    } else if (directory_given) {
      return fail("only one game directory may be given");
    } else if (argument.empty()) {
      return fail("the game directory is an empty name");
    } else {
      command.directory = argument;
      directory_given = true;
    }
  }
  return command;
}

void ApplyCommandLine(const CommandLine& command, const ProgramText& program) {
  switch (command.action) {
    case CommandAction::kBadArgument:
      BadArgument(program, command.error);
    case CommandAction::kHelp:
      PrintHelp(program);
      std::exit(0);
    case CommandAction::kVersion:
      StandardOutputText(std::string(program.name) + " (Vantrel converter) " VANTREL_VERSION "\n");
      std::exit(0);
    case CommandAction::kRun:
    case CommandAction::kCheck:
      break;
  }
  if (command.directory.empty()) return;
  const uint16_t code = DosChangeDirectory(command.directory);
  if (code == kDosOk) return;
  std::string line(program.name);
  line += ": cannot enter the game directory '";
  line += command.directory;
  line += code == kDosAccessDenied ? "': permission denied. Nothing was changed.\n"
                                   : "': no such directory. Nothing was changed.\n";
  StandardErrorText(line);
  std::exit(kExitNotGameDirectory);
}
