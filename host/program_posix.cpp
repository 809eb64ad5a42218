// program.h on Linux: argv as given, and the manual page: the page
// installed (the .deb, cmake --install), or the file beside the program (the
// .tar.gz).

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "program.h"

namespace {

// The path of the program's own file, links resolved; empty when the system
// does not tell it.
std::string OwnFilePath() {
  std::string path(4096, '\0');
  const ssize_t size = readlink("/proc/self/exe", path.data(), path.size());
  if (size <= 0 || static_cast<size_t>(size) >= path.size()) return std::string();
  path.resize(static_cast<size_t>(size));
  return path;
}

// The path as one word of the shell: quoted where it holds anything but
// letters, digits and / . _ + -.
std::string ShellWord(const std::string& path) {
  const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.' || c == '_' || c == '+' || c == '-';
  });
  if (plain) return path;
  std::string word = "'";
  for (const char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

std::string ManualLine(std::string_view program_name) {
  const std::string own = OwnFilePath();
  const size_t slash = own.rfind('/');
  if (slash != std::string::npos) {
    const std::string page = own.substr(0, slash + 1) + std::string(program_name) + ".1";
    struct stat info {};
    if (stat(page.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      return "Manual page: man " + ShellWord(page);
    }
  }
  return "Manual page: man " + std::string(program_name);
}
