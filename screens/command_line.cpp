/*
 * Turns the arguments after the program's name into a CommandLine and acts on what is not a run or
 * a check: it prints the help, the version or a one-line usage error and exits, or enters the
 * named game directory. ParseCommandLine only reads and validates, so a bad argument is stored in
 * the result rather than printed. ApplyCommandLine must come first at start-up, because it gives
 * the console its texts before anything is printed and returns only when a run or a check is to
 * follow. All printed text passes through WithHostLineEnds, so Windows gets CR LF.
 */
#include "command_line.h"

#include <algorithm>
#include <string>

#include "console.h"
#include "console_texts.h"
#include "dos_file.h"
#include "program.h"

#ifndef VANTREL_VERSION
// The fallback must stay a string literal, since the version line joins it to other literals by
// adjacency.
#define VANTREL_VERSION "unknown"
#endif

namespace {

// The text with each line ended as this host ends the lines of its output.
std::string WithHostLineEnds(std::string_view text) {
  // Each '\n' becomes the host's line end and every other character is copied as it is; on Windows
  // "a\nb\n" becomes "a\r\nb\r\n".
  std::string lines;
  for (const char c : text) {
    if (c == '\n') {
      lines += HostLineEnd();
    } else {
      lines += c;
    }
  }
  return lines;
}

void PrintOutputLines(std::string_view text) {
  StandardOutputText(WithHostLineEnds(text));
}

void PrintErrorLines(std::string_view text) {
  StandardErrorText(WithHostLineEnds(text));
}

// Folds only ASCII A to Z, so "/CHECK" matches "/check" but non-ASCII letters must match exactly.
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Why the game directory named could not be entered, from the code of the
// attempt and a look at what the name is.
std::string_view WhyNotEntered(std::string_view directory, const DosResult& code) {
  // Access denied is reported without looking further; a failed describe, or any kind but a
  // regular file, falls back to "no such directory".
  if (code == kDosAccessDenied) return "permission denied";
  DosEntryInfo entry;
  if (DosDescribeEntry(directory, entry) == kDosOk) {
    // A symbolic link is judged by what it points at, so a link to a file is reported as a file.
    const DosEntryKind kind = entry.kind == kDosSymbolicLink ? entry.target_kind : entry.kind;
    if (kind == kDosRegularFile) return "it is a file, not a directory";
  }
  return "no such directory";
}

// The options as this host names them: "--check" on Linux, "/check" on
// Windows.
std::string Option(std::string_view option) {
  return HostOptionName(option);
}

std::string UsageLine(std::string_view name) {
  return "Usage: " + std::string(name) + " [" + Option("--check") + "] [" + Option("--from") +
         " RELEASE] [" + Option("--undo") + "] [GAME-DIRECTORY] | " + Option("--help") + " | " +
         Option("--version");
}

// The whole message is one line on standard error, "name: error. Usage: ...", followed by the exit
// with kExitBadArgument.
[[noreturn]] void BadArgument(const Program& program, std::string_view error) {
  std::string line(program.name);
  line += ": ";
  line += error;
  line += ". ";
  line += UsageLine(program.name);
  PrintErrorLines(ShownText(line) + "\n");
  StandardTextExit(kExitBadArgument);
}

// The exit codes as the help lists them: the codes in a column of their own,
// a meaning's further lines under its first.
std::string ExitCodesText() {
  // With codes "0" the line is "  0" (3 characters), 3 + 2 <= 7, so four spaces bring the meaning
  // to column 7; a longer code field such as "64-78" (7 characters) gets two spaces instead.
  constexpr size_t kMeaningColumn = 7;
  std::string text;
  for (const ExitCodeMeaning& row : kExitCodeMeanings) {
    std::string line = "  " + std::string(row.codes);
    line +=
        line.size() + 2 <= kMeaningColumn ? std::string(kMeaningColumn - line.size(), ' ') : "  ";
    std::string_view meaning = row.meaning;
    for (size_t end = meaning.find('\n'); end != std::string_view::npos; end = meaning.find('\n')) {
      text += line + std::string(meaning.substr(0, end)) + "\n";
      // The further lines of a meaning are indented to the meaning column.
      line = std::string(kMeaningColumn, ' ');
      meaning.remove_prefix(end + 1);
    }
    text += line + std::string(meaning) + "\n";
  }
  return text;
}

// One option of the help: its name in a column of its own, what it does
// beside it, a further line of that under its first.
std::string OptionHelp(std::string_view name, std::string_view what) {
  constexpr size_t kWhatColumn = 18;
  std::string line = "  " + std::string(name);
  // "  --check" (9 characters) gets 9 spaces to reach column 18; a name of 16 or more characters
  // still gets at least two spaces, because the subtraction is capped at 16.
  line += std::string(kWhatColumn - std::min(kWhatColumn - 2, line.size()), ' ');
  std::string text;
  for (size_t end = what.find('\n'); end != std::string_view::npos; end = what.find('\n')) {
    text += line + std::string(what.substr(0, end)) + "\n";
    line = std::string(kWhatColumn, ' ');
    what.remove_prefix(end + 1);
  }
  return text + line + std::string(what) + "\n";
}

void PrintHelp(const Program& program) {
  std::string text = UsageLine(program.name);
  text += "\n\n";
  text += program.purpose;
  text += '\n';
  text += OptionHelp(Option("--check"), "show what a run would do with each file; change nothing");
  text += OptionHelp(Option("--from") + " RELEASE",
                     "the release (0.07, 0.08b3 or 0.08) of a record file whose\n"
                     "records cannot tell it; read the manual page first");
  text += OptionHelp(Option("--undo"),
                     "put the directory back as it was before the conversion\n(with " +
                         Option("--check") + ": show what an undo would do)");
  text += OptionHelp(Option("--help") + ", /?", "show this text");
  text += OptionHelp(Option("--version"), "show the version");
  text += OptionHelp("GAME-DIRECTORY", "work on that directory as if started there");
  text += "\nExit codes:\n";
  text += ExitCodesText();
  text += '\n';
  text += ShownText(ManualLine(program.name));
  text += '\n';
  PrintOutputLines(text);
}

}  // namespace

std::string SlashOptionSpelled(std::string_view argument,
                               std::span<const SlashOption> slash_options) {
  for (const SlashOption& row : slash_options) {
    // Only the row's length is compared, so "/From:0.08" matches "/from"; substr clamps when the
    // argument is shorter.
    const std::string_view written = argument.substr(0, row.slash.size());
    if (!SameLetters(written, row.slash)) continue;
    const std::string_view rest = argument.substr(row.slash.size());
    if (rest.empty()) return std::string(row.option);
    // Anything else after the slash word, as in "/checks", is not this option, and the loop tries
    // the next row.
    if (rest[0] == ':' || rest[0] == '=')
      return std::string(row.option) + "=" + std::string(rest.substr(1));
  }
  return std::string(argument);
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine command;
  bool options_end = false;
  bool directory_given = false;
  auto fail = [&command](std::string error) {
    command.action = CommandAction::kBadArgument;
    command.error = std::move(error);
    return command;
  };
  const size_t count = arguments.size();
  for (size_t i = 0; i < count; ++i) {
    // After "--" the arguments are taken literally, so "/check" there is a directory name.
    const std::string spelled =
        options_end ? arguments[i] : SlashOptionSpelled(arguments[i], HostSlashOptions());
    const std::string_view argument = spelled;
    if (!options_end && argument == "--") {
      options_end = true;
    } else if (!options_end && (argument == "--help" || argument == "-h" || argument == "/?")) {
      // Help and version must be the only argument; count counts every argument, including any
      // after "--".
      if (count != 1) return fail("--help stands alone");
      command.action = CommandAction::kHelp;
    } else if (!options_end && (argument == "--version" || argument == "-V")) {
      if (count != 1) return fail("--version stands alone");
      command.action = CommandAction::kVersion;
    } else if (!options_end && argument == "--check") {
      if (command.action == CommandAction::kCheck) return fail("--check is given twice");
      command.action = CommandAction::kCheck;
    } else if (!options_end && (argument == "--from" || argument.starts_with("--from="))) {
      if (command.release_stated) return fail("--from is given twice");
      std::string_view value;
      if (argument == "--from") {
        if (i + 1 >= count) return fail("--from needs a release: 0.07, 0.08b3 or 0.08");
        // The separate value is read raw, without slash spelling, and consumes the next argument.
        value = arguments[++i];
      } else {
        value = argument.substr(std::string_view("--from=").size());
      }
      if (!ParseReleaseName(value, command.stated_release)) {
        return fail("unknown release '" + std::string(value) + "' (0.07, 0.08b3 or 0.08)");
      }
      command.release_stated = true;
    } else if (!options_end && argument == "--undo") {
      if (command.undo) return fail("--undo is given twice");
      command.undo = true;
    } else if (!options_end &&
               ((argument.size() > 1 && argument[0] == '-') || IsUnknownSlashOption(argument))) {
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
  // Checked only after all arguments, so the order of --undo and --from does not matter.
  if (command.undo && command.release_stated) return fail("--from has no use with --undo");
  return command;
}

void ApplyCommandLine(const CommandLine& command, const Program& program) {
  // Runs before the switch, so even the help and error paths have the console's texts.
  UseConsoleTexts();
  switch (command.action) {
    case CommandAction::kBadArgument:
      BadArgument(program, command.error);
    case CommandAction::kHelp:
      PrintHelp(program);
      StandardTextExit(0);
    case CommandAction::kVersion:
      PrintOutputLines(std::string(program.name) + " (Vantrel converter) " VANTREL_VERSION "\n");
      StandardTextExit(0);
    case CommandAction::kRun:
    case CommandAction::kCheck:
      break;
  }
  // No directory named: the run works in the current directory.
  if (command.directory.empty()) return;
  const DosResult code = DosChangeDirectory(command.directory);
  if (code == kDosOk) return;
  std::string line(program.name);
  line += ": cannot enter the game directory '";
  line += command.directory;
  line += "': ";
  line += WhyNotEntered(command.directory, code);
  line += ". Nothing was changed.";
  PrintErrorLines(ShownText(line) + "\n");
  StandardTextExit(kExitNotGameDirectory);
}
