// What the end-to-end tests of both programs share: game directories written
// byte by byte, expected screen lines with their colours, and the checks
// made at every end of a run.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dir_files.h"
#include "pty_screen.h"
#include "scratch.h"

// The foreground colours as the terminal shows them (palette indexes, in the
// hexadecimal digits of ForegroundMap): the programs' PC colours green (2),
// cyan (3), magenta (5), yellow (14) and white (15).
inline constexpr char kGreenFg = '2';
inline constexpr char kCyanFg = '6';
inline constexpr char kMagentaFg = '5';
inline constexpr char kYellowFg = 'b';
inline constexpr char kWhiteFg = 'f';

// A screen line as it should read: its text and one colour code per column.
struct ExpectedLine {
  std::string text;
  std::string fg;
};

// A line made of pieces of one colour each: Colored({{"(", '2'}, {"C", '5'}}).
struct ColoredPiece {
  std::string_view text;
  char fg;
};
ExpectedLine Colored(std::initializer_list<ColoredPiece> pieces);
ExpectedLine Uniform(std::string_view text, char fg);
inline ExpectedLine EmptyLine() {
  return {};
}

// Compares lines[first...] with `expected`, text and foreground colours,
// and every written cell's background against black.
void ExpectLines(const std::vector<Line>& lines, size_t first,
                 const std::vector<ExpectedLine>& expected);

// The visible rows of the screen, top to bottom.
std::vector<Line> ScreenLines(const TermScreen& term);

// Everything the visible screen shows: texts, colours and the cursor.
std::string ScreenState(const TermScreen& term);

// `count` records of `record_size` pattern bytes in dir/name.
void WriteRecords(const std::string& dir, const std::string& name, size_t record_size, size_t count,
                  uint32_t seed);

// The terminal after the program ended: settings as before the start
// (canonical input and echo back on) and the default rendition.
void ExpectTerminalRestored(const PtyProcess& process);

// The option list for a program run in `dir`.
RunOptions ProgramIn(const std::string& program, const std::string& dir);

// An operator's shell in `dir`: an interactive bash with job control, no
// start-up files, and the prompt kShellPrompt.
inline const std::string kShellPrompt = "shell> ";
RunOptions ShellIn(const std::string& dir);

// Waits for the shell's prompt on a row below the first row showing `text`:
// the program has ended and the shell reads again. Keys sent before that
// are thrown away with those the program had not read.
bool WaitForPromptBelow(PtyProcess& process, std::string_view text);

// A scratch directory removed at the end of the test.
class ScratchDirTest : public ::testing::Test {
 protected:
  ScratchDir scratch_;
  const std::string& dir = scratch_.path;
};
