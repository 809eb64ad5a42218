// The terminal harness itself, against byte buffers and small shell programs:
// the end-to-end tests are only as good as what it reports.

#include "pty_screen.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace {

// The aixterm code 93 gives palette index 11, shown as "b" in the map, while 1;33 keeps index 3
// and only sets bold. So bold never brightens a color, and brightness comes only from the 90 to 97
// codes.
TEST(TermScreenTest, CellsKeepTheirPaletteIndexAndBrightIsNotBold) {
  TermScreen term(kScreenRows, kScreenCols);
  // Bright yellow by aixterm code, cyan, bold brown, then the default.
  FeedScreen(term, "\x1b[0;93;40mY\x1b[0;36;40mC\x1b[0;1;33;40mB\x1b[0mD");
  EXPECT_EQ(RowText(term, 0), "YCBD");
  EXPECT_EQ(ForegroundMap(ScreenRow(term, 0)), "b63.");
  EXPECT_EQ(BackgroundMap(ScreenRow(term, 0)), "000.");
  EXPECT_FALSE(CellAt(term, 0, 0).bold);
  EXPECT_TRUE(CellAt(term, 0, 2).bold);
  // The trailing ESC[0m resets the pen to the default colors, so the "D" cell and the pen both
  // read as default.
  Pen pen = CurrentPen(term);
  EXPECT_EQ(pen.fg, kDefaultColor);
  EXPECT_EQ(pen.bg, kDefaultColor);
  // The pen keeps plain palette indexes: 35;40 becomes foreground 5 on background 0.
  FeedScreen(term, "\x1b[0;35;40m");
  EXPECT_EQ(CurrentPen(term).fg, 5);
  EXPECT_EQ(CurrentPen(term).bg, 0);
}

// Spaces that were written count as row text: "xyz" is backed over and overwritten by three
// spaces, so row 3 reads "   " and the cursor ends at column 0. Row 2 only received CR LF, so it
// stays empty.
TEST(TermScreenTest, WrittenBlanksCountErasedCellsDoNot) {
  TermScreen term(kScreenRows, kScreenCols);
  FeedScreen(term, "A \r\n \r\n\r\nxyz\b\b\b   \b\b\b");
  EXPECT_EQ(RowText(term, 0), "A ");
  EXPECT_EQ(RowText(term, 1), " ");
  EXPECT_EQ(RowText(term, 2), "");
  EXPECT_EQ(RowText(term, 3), "   ");
  EXPECT_EQ(Cursor(term).row, 3);
  EXPECT_EQ(Cursor(term).col, 0);
  // After an erase and a cursor home, the rows read empty. The transcript is also empty because no
  // line scrolled off the screen.
  FeedScreen(term, "\x1b[2J\x1b[H");
  EXPECT_EQ(RowText(term, 0), "");
  EXPECT_EQ(RowText(term, 3), "");
  EXPECT_TRUE(Transcript(term).empty());
}

// The transcript joins the lines that scrolled off with the rows still on screen, in order. Each
// cell keeps its color, so line i has foreground i % 8.
TEST(TermScreenTest, TranscriptKeepsLinesThatScrolledOff) {
  TermScreen term(kScreenRows, kScreenCols);
  for (int i = 0; i < 30; ++i) {
    FeedScreen(term, "\x1b[0;3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n");
  }
  std::vector<Line> lines = Transcript(term);
  ASSERT_EQ(lines.size(), 30u) << TranscriptText(term);
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(LineText(lines[i]), "line " + std::to_string(i));
    EXPECT_EQ(lines[i].cells[0].fg, i % 8) << i;
  }
  EXPECT_EQ(FindLine(lines, "line 7"), 7);
  EXPECT_EQ(FindLine(lines, "line 7", 8), -1);
}

// Runs the script with /bin/sh -c in the root directory.
RunOptions Shell(const std::string& script) {
  RunOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", script};
  options.dir = "/";
  return options;
}

TEST(PtyProcessTest, ReadsAllOutputOfAProgramThatEndsAndItsExitCode) {
  PtyProcess process(Shell("printf '\\033[93mX\\033[0m\\nabc'; exit 3"));
  ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
  EXPECT_TRUE(process.exit_info.exited);
  EXPECT_EQ(process.exit_info.code, 3);
  EXPECT_EQ(RowText(process.term, 0), "X");
  EXPECT_EQ(CellAt(process.term, 0, 0).fg, 11);
  // The terminal's ONLCR turns the line feed into CR LF.
  EXPECT_EQ(RowText(process.term, 1), "abc");
  // The raw output keeps the escape bytes and the CR that ONLCR adds.
  EXPECT_EQ(process.output, "\x1b[93mX\x1b[0m\r\nabc");

  // A replay shows the states the screen went through.
  std::vector<std::string> seen;
  // The callback sees each screen state in turn, starting from the blank screen. Returning true
  // stops the replay, so the last state is "X/ab", not "X/abc".
  ReplayOutput(process.output, kScreenRows, kScreenCols, [&](const TermScreen& term) {
    seen.push_back(RowText(term, 0) + "/" + RowText(term, 1));
    return RowText(term, 1) == "ab";
  });
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "/");
  EXPECT_EQ(seen.back(), "X/ab");
}

TEST(PtyProcessTest, RunsInTheGivenDirectoryWithTheGivenEnvironment) {
  RunOptions options = Shell("printf '%s|%s|%s' \"$PWD\" \"$TERM\" \"${NO_COLOR-unset}\"");
  options.dir = "/tmp";
  // The bare name comes after the assignment and removes the variable, so the script prints
  // "unset". TERM is set by the harness.
  options.env = {"NO_COLOR=1", "NO_COLOR"};
  PtyProcess process(options);
  ASSERT_TRUE(WaitForExit(process));
  EXPECT_EQ(RowText(process.term, 0), "/tmp|xterm-256color|unset");
}

TEST(PtyProcessTest, ReportsDeathBySignalAndTheSettingsLeftBehind) {
  PtyProcess process(Shell("stty -icanon -echo; kill -INT $$"));
  ASSERT_TRUE(WaitForExit(process));
  EXPECT_TRUE(process.exit_info.signaled);
  EXPECT_EQ(process.exit_info.signal, SIGINT);
  // The initial settings are read before the program runs, and TerminalSettings reads the settings
  // as the program left them.
  EXPECT_TRUE(process.initial_settings.c_lflag & ICANON);
  EXPECT_TRUE(process.initial_settings.c_lflag & ECHO);
  struct termios after = TerminalSettings(process);
  EXPECT_FALSE(after.c_lflag & ICANON);
  EXPECT_FALSE(after.c_lflag & ECHO);
}

TEST(PtyProcessTest, CtrlCReachesTheProgramAsSigint) {
  PtyProcess process(Shell("printf ready; while :; do :; done"));
  // Waiting for "ready" makes sure the loop is running before the interrupt character 0x03 is
  // sent.
  ASSERT_TRUE(WaitForText(process, "ready"));
  SendKeys(process, "\x03");
  ASSERT_TRUE(WaitForExit(process));
  EXPECT_TRUE(process.exit_info.signaled);
  EXPECT_EQ(process.exit_info.signal, SIGINT);
}

TEST(PtyProcessTest, WaitsUntilTheKeysAreReadAndTheProgramWaitsAgain) {
  RunOptions options;
  options.program = "/bin/bash";
  options.args = {
      "-c",
      "stty -echo -icanon; printf ready; while IFS= read -rsn1 c; do printf '[%s]' \"$c\"; done"};
  options.dir = "/";
  PtyProcess process(options);
  ASSERT_TRUE(WaitForText(process, "ready"));
  // The call returns only once the program has read the keys and blocked reading again. With
  // -echo, the screen shows only the script's own output.
  ASSERT_TRUE(SendKeysAndWaitIdle(process, "ab"));
  EXPECT_EQ(RowText(process.term, 0), "ready[a][b]");
  ASSERT_TRUE(SendKeysAndWaitIdle(process, "z"));
  EXPECT_EQ(RowText(process.term, 0), "ready[a][b][z]");
}

TEST(PipeRunTest, CollectsBothStreamsAndTheExitCode) {
  PipeRun run = RunWithPipes(Shell("cat; printf oops >&2; exit 4"), "hello\r\n");
  EXPECT_FALSE(run.timed_out);
  // The pipes have no terminal, so no ONLCR applies and the bytes come back unchanged.
  EXPECT_EQ(run.out, "hello\r\n");
  EXPECT_EQ(run.err, "oops");
  EXPECT_TRUE(run.exit_info.exited);
  EXPECT_EQ(run.exit_info.code, 4);

  // With null input, cat sees end of input at once, and test -t 0 fails because stdin is not a
  // terminal.
  PipeRun null = RunWithNullInput(Shell("cat; test -t 0 || printf 'no tty'"));
  EXPECT_EQ(null.out, "no tty");
  EXPECT_EQ(null.exit_info.code, 0);
}

TEST(PipeRunTest, AProgramThatIgnoresItsInputDoesNotBlockTheRun) {
  // One MiB of input goes to a program that never reads it; the run must still finish without
  // timing out.
  PipeRun run = RunWithPipes(Shell("exit 0"), std::string(1 << 20, 'x'));
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_info.code, 0);
}

}  // namespace
