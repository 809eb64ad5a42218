// program.h on Linux: argv as given, and the manual page.

#include "program.h"

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

std::string ManualLine(std::string_view program_name) {
  return "Manual page: man " + std::string(program_name);
}
