// program.h on Windows: the wide command line, and README.txt, the guide
// of the .zip (the program itself may have been copied into the game
// folder, where no README.txt of ours is).
//
// The C runtime's argv holds the arguments in the ANSI code page, where a
// name such as "Données" may survive and "Игра" never does; the wide
// command line holds every name whole. It is turned into UTF-8 here, once;
// the file layer turns names back into UTF-16 at each call.

#include <windows.h>
// (shellapi.h needs windows.h first)
#include <shellapi.h>

#include "program.h"

namespace {

std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  bytes.pop_back();  // the terminating zero
  return bytes;
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) {  // out of memory: the runtime's own reading
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  } else {
    for (int i = 1; i < count; ++i) arguments.push_back(Utf8(wide[i]));
    LocalFree(wide);
  }
  return EndQuotedPathsAtBackslash(arguments);
}

std::string ManualLine(std::string_view program_name) {
  return "Manual: README.txt in the .zip that " + std::string(program_name) + ".exe came in";
}
