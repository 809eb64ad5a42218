// host_texts.h on Windows: cmd's commands, the options written with a slash
// as Windows programs take them, paths with a backslash, lines that end with
// CR LF.

#include <algorithm>

#include "host_texts.h"

namespace {

// "/?" is help on every host (command_line.cpp); these are Windows' own.
// A further option written with a slash is one more row.
constexpr SlashOption kSlashOptions[] = {
    {"/check", "--check"}, {"/from", "--from"},       {"/help", "--help"},
    {"/undo", "--undo"},   {"/version", "--version"},
};

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string OwnNameCommand(std::string_view name) {
  const std::string file(name);
  return "copy " + file + " " + file + ".new && move /y " + file + ".new " + file;
}

std::span<const SlashOption> HostSlashOptions() {
  return kSlashOptions;
}

std::string HostOptionName(std::string_view option) {
  for (const SlashOption& row : kSlashOptions) {
    if (row.option == option) return std::string(row.slash);
  }
  return std::string(option);
}

bool IsUnknownSlashOption(std::string_view argument) {
  if (argument.size() < 2 || argument[0] != '/') return false;
  const std::string_view word = argument.substr(1, argument.find_first_of(":=") - 1);
  return !word.empty() && std::all_of(word.begin(), word.end(), IsAsciiLetter);
}

std::string HostPath(std::string_view path) {
  std::string shown(path);
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown;
}

std::string_view HostLineEnd() {
  return "\r\n";
}
