/*
 * Builds and checks the end-to-end tests' expectations of the screen and the terminal. Colored and
 * Uniform build expected lines with one colour code per byte, which ExpectLines compares with the
 * terminal's rows, and ScreenState flattens the whole screen into one comparable string.
 * ExpectTerminalRestored checks settings and pen after a run. ProgramIn, ShellIn and
 * WaitForPromptBelow set up runs and wait for a shell to take over again.
 */
#include "e2e_helpers.h"

#include "record_bytes.h"

ExpectedLine Colored(std::initializer_list<ColoredPiece> pieces) {
  ExpectedLine line;
  for (const ColoredPiece& piece : pieces) {
    line.text += piece.text;
    // One code per byte keeps fg as long as text. Example: {{"ab", '2'}, {"C", '5'}} gives text
    // "abC" and fg "225".
    line.fg += std::string(piece.text.size(), piece.fg);
  }
  return line;
}

ExpectedLine Uniform(std::string_view text, char fg) {
  return Colored({{text, fg}});
}

void ExpectLines(const std::vector<Line>& lines, size_t first,
                 const std::vector<ExpectedLine>& expected) {
  for (size_t i = 0; i < expected.size(); ++i) {
    size_t at = first + i;
    // A missing line is reported and the remaining expected lines are still checked.
    if (at >= lines.size()) {
      ADD_FAILURE() << "line " << at << " missing, expected \"" << expected[i].text << "\"";
      continue;
    }
    std::string text = LineText(lines[at]);
    EXPECT_EQ(text, expected[i].text) << "line " << at;
    EXPECT_EQ(ForegroundMap(lines[at]), expected[i].fg) << "colours of line " << at << ": " << text;
    // The background must read '0' in every column of the line's text.
    EXPECT_EQ(BackgroundMap(lines[at]), std::string(text.size(), '0'))
        << "background of line " << at << ": " << text;
  }
}

std::vector<Line> ScreenLines(const TermScreen& term) {
  std::vector<Line> lines;
  for (int row = 0; row < term.rows; ++row) lines.push_back(ScreenRow(term, row));
  return lines;
}

std::string ScreenState(const TermScreen& term) {
  std::string state;
  for (const Line& line : ScreenLines(term)) {
    // Each row becomes text, foreground map and background map separated by '|', so one string
    // comparison covers text and colours.
    state += LineText(line) + "|" + ForegroundMap(line) + "|" + BackgroundMap(line) + "\n";
  }
  CursorPos cursor = Cursor(term);
  return state + "cursor " + std::to_string(cursor.row) + "," + std::to_string(cursor.col);
}

void WriteRecords(const std::string& dir, const std::string& name, size_t record_size, size_t count,
                  uint32_t seed) {
  // One write of record_size * count pattern bytes; the seed varies the pattern so files made with
  // different seeds differ.
  WriteFileBytes(JoinPath(dir, name), PatternBytes(record_size * count, seed));
}

void ExpectTerminalRestored(const PtyProcess& process) {
  struct termios after = TerminalSettings(process);
  const struct termios& before = process.initial_settings;
  // ICANON and ECHO are checked on their own first so a failure names them; the whole flag sets
  // and the VMIN and VTIME read settings follow.
  EXPECT_TRUE(after.c_lflag & ICANON) << "canonical input not restored";
  EXPECT_TRUE(after.c_lflag & ECHO) << "echo not restored";
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
  Pen pen = CurrentPen(process.term);
  EXPECT_EQ(pen.fg, kDefaultColor) << "foreground not reset at the end";
  EXPECT_EQ(pen.bg, kDefaultColor) << "background not reset at the end";
  EXPECT_FALSE(pen.bold);
  EXPECT_FALSE(pen.blink);
}

RunOptions ProgramIn(const std::string& program, const std::string& dir) {
  RunOptions options;
  options.program = program;
  options.dir = dir;
  return options;
}

RunOptions ShellIn(const std::string& dir) {
  RunOptions shell = ProgramIn("/bin/bash", dir);
  shell.args = {"--norc", "--noprofile", "-i"};
  // The fixed prompt is what WaitForPromptBelow searches for.
  shell.env.push_back("PS1=" + kShellPrompt);
  return shell;
}

bool WaitForPromptBelow(PtyProcess& process, std::string_view text) {
  return PumpUntil(process, [&process, text] {
    const int row = FindRow(process.term, text);
    // FindRow gives -1 when the text is not shown, and the row >= 0 test then ends the loop at
    // once; only rows below the match count, so a prompt printed before the program started is
    // ignored.
    for (int below = row + 1; row >= 0 && below < kScreenRows; ++below) {
      if (RowText(process.term, below).find(kShellPrompt) != std::string::npos) return true;
    }
    return false;
  });
}
