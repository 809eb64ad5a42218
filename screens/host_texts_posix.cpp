// host_texts.h on Linux: the shell's commands, no slash options, paths with
// a slash, lines that end with a line feed.

#include "host_texts.h"

std::string OwnNameCommand(std::string_view name) {
  const std::string file(name);
  return "cp " + file + " " + file + ".new && mv " + file + ".new " + file;
}

std::span<const SlashOption> HostSlashOptions() {
  return {};
}

std::string HostOptionName(std::string_view option) {
  return std::string(option);
}

bool IsUnknownSlashOption(std::string_view) {
  return false;
}

std::string HostPath(std::string_view path) {
  return std::string(path);
}

std::string_view HostLineEnd() {
  return "\n";
}
