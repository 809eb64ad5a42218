// host_texts.h on Linux: the shell's commands, no slash options, lines that
// end with a line feed.

#include "host_texts.h"

std::string OwnNameCommand(std::string_view name) {
  const std::string file(name);
  return "cp " + file + " " + file + ".new && mv " + file + ".new " + file;
}

std::span<const SlashOption> HostSlashOptions() {
  return {};
}

std::string_view HostLineEnd() {
  return "\n";
}
