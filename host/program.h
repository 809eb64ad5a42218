// The process's own surroundings outside the console and the files: its
// command-line arguments as UTF-8 text, and where its manual is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The arguments after the program's name, each as UTF-8 text. On Linux they
// are argv as given. On Windows they are read from the wide (UTF-16) command
// line, so that any folder name arrives whole whatever the ANSI code page,
// and a path typed with a final backslash inside quotes is mended
// (EndQuotedPathsAtBackslash).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Windows' rule for a command line turns `\"` into a quote character, so a
// path typed as "C:\My Game\" arrives as `C:\My Game"`, and anything typed
// after it on the same line is glued to it (`C:\My Game" --check`). No
// Windows file name holds a quote. In each argument that holds one, the
// quote is taken for the backslash and the end of the path it was; what
// follows it is split at blanks into further arguments, each mended the same
// way. Arguments without a quote stay as they are.
std::vector<std::string> EndQuotedPathsAtBackslash(const std::vector<std::string>& arguments);

// The last line of --help: where the whole manual is on this system. On
// Linux the page beside the program where it is there (the .tar.gz), by its
// path, else the installed page; on Windows README.txt of the .zip.
std::string ManualLine(std::string_view program_name);
