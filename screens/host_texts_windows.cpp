// host_texts.h on Windows: cmd's commands, the options written with a slash
// as Windows programs take them, lines that end with CR LF.

#include "host_texts.h"

namespace {

// "/?" is help on every host (command_line.cpp); these are Windows' own.
// A further option written with a slash is one more row.
constexpr SlashOption kSlashOptions[] = {
    {"/check", "--check"}, {"/from", "--from"},       {"/help", "--help"},
    {"/undo", "--undo"},   {"/version", "--version"},
};

}  // namespace

std::string OwnNameCommand(std::string_view name) {
  const std::string file(name);
  return "copy " + file + " " + file + ".new && move /y " + file + ".new " + file;
}

std::span<const SlashOption> HostSlashOptions() {
  return kSlashOptions;
}

std::string_view HostLineEnd() {
  return "\r\n";
}
