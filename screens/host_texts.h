// What the operator reads in the habits of the host the program was built
// for: the commands a piece of advice names (cp and mv on Linux, copy and
// move on Windows), the options a Windows user writes with a slash, the
// separator of a path shown, and the end of the lines the command line
// prints. One part per host: host_texts_posix.cpp and host_texts_windows.cpp.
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

// An option as the help and the usage line name it on this host: "--check"
// on Linux, "/check" on Windows. An option without a slash form is returned
// as it is.
std::string HostOptionName(std::string_view option);

// Whether an argument is written as an option of this host's that is not one
// of the programs' options: on Windows a word of letters after a slash
// ("/chek", "/chek:x"), which is a mistyped option rather than a folder (a
// folder is written with a backslash there); never on Linux, where such a
// word is a directory.
bool IsUnknownSlashOption(std::string_view argument);

// A relative path as the screens show it: "OLD07/USERS.DAT" on Linux,
// "OLD07\USERS.DAT" on Windows. The record of the conversion keeps its own
// form, with a slash, on both.
std::string HostPath(std::string_view path);

// The end of each line that --help, --version and the command line's errors
// print: a line feed on Linux, CR LF on Windows (as a run's lines end there).
std::string_view HostLineEnd();
