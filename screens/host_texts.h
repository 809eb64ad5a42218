// What the operator reads in the habits of the host the program was built
// for: the commands a piece of advice names (cp and mv on Linux, copy and
// move on Windows), the options a Windows user writes with a slash, and the
// end of the lines the command line prints. One part per host:
// host_texts_posix.cpp and host_texts_windows.cpp.
#pragma once

#include <span>
#include <string>
#include <string_view>

// The command that gives the file NAME a name of its own: a copy of it put
// in its place, so that its other names (hard links) keep the old file.
std::string OwnNameCommand(std::string_view name);

// An option as a Windows user writes it ("/check") and as the programs
// spell it ("--check").
struct SlashOption {
  std::string_view slash;
  std::string_view option;
};

// The options this build takes written with a slash: none on Linux, where
// "/check" is the name of a directory.
std::span<const SlashOption> HostSlashOptions();

// The end of each line that --help, --version and the command line's errors
// print: a line feed on Linux, CR LF on Windows (as a run's lines end there).
std::string_view HostLineEnd();
