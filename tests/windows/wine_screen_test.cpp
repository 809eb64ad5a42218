// The Windows programs in a console: run under Wine in a pseudo-terminal,
// whose screen is read through libvterm as for the Linux programs. Wine
// gives the program a console on the terminal, so the console input API,
// the virtual-terminal colours, Ctrl-C and the console's modes are the ones
// at work.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "child_process.h"
#include "e2e_helpers.h"
#include "terminal_helpers.h"
#include "wine_run.h"
#include "wine_server.h"

namespace {

const std::string kQuestion07 = "Go ahead with conversion  ? (Y/[N])";

// The terminal after the run. Wine's server, not the program's session,
// holds the terminal for the console and puts its settings back when it
// destroys the console, some time after the program and Wine's console host
// have ended; the settings are final only when it has let go of the terminal.
void ExpectWineTerminalRestored(const PtyProcess& process) {
  ASSERT_TRUE(WaitForTerminalReleased(process)) << "the terminal is still held by another process";
  ExpectTerminalRestored(process);
}

class WineScreenTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    StartWineServer();
    ASSERT_TRUE(server_hold_.Start()) << "cmd did not answer under Wine";
    MakeGame("07 " + dir + " --users 3 --npcs 2 --objects 4 --side-files");
  }

  WineServerHold server_hold_;
};

TEST_F(WineScreenTest, Convert07ShowsItsColoursIgnoresCursorKeysAndConverts) {
  PtyProcess process(UnderWine(WINDOWS_CONVERT07, dir));
  ASSERT_TRUE(WaitForText(process, kQuestion07)) << ScreenText(process.term);
  int row = FindRow(process.term, "Vantrel Converter, version 0.07 to 0.08");
  ASSERT_GE(row, 0) << ScreenText(process.term);
  ExpectLines(ScreenLines(process.term), static_cast<size_t>(row),
              {Uniform("Vantrel Converter, version 0.07 to 0.08", kCyanFg),
               Uniform(std::string(39, '-'), kCyanFg), EmptyLine(),
               Uniform("This program will Convert your 0.07 Vantrel files :", kGreenFg),
               Uniform(" USERS.DAT", kWhiteFg)});

  ASSERT_TRUE(WaitForRawInput(process));
  // Cursor up, F1, Delete and Alt+X give no key; the y after them answers.
  SendKeys(process, "\x1b[A\x1bOP\x1b[3~\x1bx");
  SendKeys(process, "y");
  ASSERT_TRUE(WaitForText(process, "Conversion Successful!")) << ScreenText(process.term);
  ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
  EXPECT_TRUE(process.exit_info.exited);
  EXPECT_EQ(process.exit_info.code, 0);

  std::vector<Line> lines = Transcript(process.term);
  int question = FindLine(lines, kQuestion07 + " Yes");
  ASSERT_GE(question, 0) << TranscriptText(process.term);
  ExpectLines(lines, static_cast<size_t>(question), {Uniform(kQuestion07 + " Yes", kGreenFg)});
  int success = FindLine(lines, "Conversion Successful!");
  // (Wine's console draws its screen buffer on the terminal, where a blank
  // written at the end of a line looks like no character at all; the bytes
  // themselves are compared on pipes, in run_programs.sh.)
  ExpectLines(lines, static_cast<size_t>(success), {Uniform("Conversion Successful!", kYellowFg)});
  EXPECT_EQ(SizeOf(dir, "USERS.DAT"), 3 * 1276);
  EXPECT_GE(SizeOf(dir, "NEWS.DAT"), 0) << "NEWS.DAT once, under one spelling";
  EXPECT_TRUE(NamesLike(dir, "NEWS.TXT").empty());
  ExpectWineTerminalRestored(process);
}

TEST_F(WineScreenTest, CtrlCEndsTheRunWith130AndPutsTheTerminalBack) {
  DirSnapshot before = Snapshot(dir);
  PtyProcess process(UnderWine(WINDOWS_CONVERT07, dir));
  ASSERT_TRUE(WaitForText(process, kQuestion07)) << ScreenText(process.term);
  ASSERT_TRUE(WaitForRawInput(process));
  SendKeys(process, "\x03");
  ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
  EXPECT_TRUE(process.exit_info.exited);
  EXPECT_EQ(process.exit_info.code, 130);
  ExpectWineTerminalRestored(process);
  EXPECT_EQ(Snapshot(dir), before);
}

TEST_F(WineScreenTest, Convertb3MenuKeysWorkInEitherCaseAndAbortLeavesTheFiles) {
  std::string game = dir + "/b3";
  MakeGame("b3 " + game + " --users 2 --npcs 2 --side-files");
  DirSnapshot before = Snapshot(game);
  PtyProcess process(UnderWine(WINDOWS_CONVERTB3, game));
  ASSERT_TRUE(WaitForText(process, "(A)bort")) << ScreenText(process.term);
  int row = FindRow(process.term, "(C)onvert");
  ASSERT_GE(row, 0);
  ExpectLines(ScreenLines(process.term), static_cast<size_t>(row),
              {Colored({{"(", kGreenFg}, {"C", kMagentaFg}, {")onvert", kGreenFg}})});
  ASSERT_TRUE(WaitForRawInput(process));
  SendKeys(process, "c");
  ASSERT_TRUE(WaitForText(process, "Go ahead with conversion  ? ([Y]/N)"))
      << ScreenText(process.term);
  SendKeys(process, "n");
  SendKeys(process, "a");
  ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
  EXPECT_TRUE(process.exit_info.exited);
  EXPECT_EQ(process.exit_info.code, 0);
  EXPECT_GE(FindLine(Transcript(process.term), "Aborted."), 0) << TranscriptText(process.term);
  ExpectWineTerminalRestored(process);
  EXPECT_EQ(Snapshot(game), before);
}

// A folder named beyond ASCII, as the folder the program starts in and as
// its argument: the console shows the name as it is (the text goes to the
// console as characters, not as bytes in some code page).
TEST_F(WineScreenTest, AFolderNamedBeyondAsciiShowsOnTheConsole) {
  const std::string folder = "Données Игра";
  const std::string game = dir + "/" + folder;
  MakeGame("07 '" + game + "' --users 2 --npcs 1 --objects 1");
  for (bool as_argument : {false, true}) {
    SCOPED_TRACE(as_argument ? "as the argument" : "as the current folder");
    RunOptions options = UnderWine(WINDOWS_CONVERT07, as_argument ? dir : game);
    options.args.push_back("--check");
    if (as_argument) options.args.push_back(folder);
    PtyProcess process(options);
    ASSERT_TRUE(WaitForText(process, "A run would go through.")) << ScreenText(process.term);
    ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
    EXPECT_EQ(process.exit_info.code, 0);
    const int heading = FindRow(process.term, "convert07 --check in ");
    ASSERT_GE(heading, 0) << ScreenText(process.term);
    EXPECT_NE(RowText(process.term, heading).find("\\" + folder + " ("), std::string::npos)
        << ScreenText(process.term);
    ExpectWineTerminalRestored(process);
  }
}

// Started alone in a console of its own (a double click), the program waits
// for a key at its end, after the last line of the run, so that the window
// does not close before it is read; the key (or Ctrl-C) closes it with the
// run's own exit code. Here the environment stands in for the double click.
TEST_F(WineScreenTest, AloneInItsConsoleItWaitsForAKeyBeforeTheWindowCloses) {
  const std::string kClose = "Press any key to close this window.";
  struct Case {
    std::string game;  // the folder the program starts in
    std::string argument;
    std::string last_line;  // the run's last line, above the wait's
    std::string key;
    int exit_code;
  };
  const std::string not_a_game = dir + "/empty";
  ASSERT_EQ(RunShell("mkdir '" + not_a_game + "'"), 0);
  const Case cases[] = {
      {dir, "--check", "A run would go through.", "x", 0},
      {dir, "--check", "A run would go through.", "\x03", 0},  // Ctrl-C
      {not_a_game, "--check", "Nothing was changed.", "\r", 66},
      // before the run starts: a shortcut that names a missing folder
      {dir, "Missing",
       "convert07: cannot enter the game directory 'Missing': no such directory. Nothing was "
       "changed.",
       " ", 66},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.game + " " + row.argument);
    RunOptions options = UnderWine(WINDOWS_CONVERT07, row.game);
    options.args.push_back(row.argument);
    options.env.push_back("VANTREL_WAIT_AT_END=1");
    options.cols = 132;  // the lines unwrapped
    PtyProcess process(options);
    ASSERT_TRUE(WaitForText(process, kClose)) << ScreenText(process.term);
    const std::vector<Line> lines = Transcript(process.term);
    const int last = FindLine(lines, row.last_line);
    EXPECT_GE(last, 0) << TranscriptText(process.term);
    EXPECT_GT(FindLine(lines, kClose), last);
    ASSERT_TRUE(WaitForRawInput(process));
    SendKeys(process, row.key);
    ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
    EXPECT_TRUE(process.exit_info.exited);
    EXPECT_EQ(process.exit_info.code, row.exit_code);
    ExpectWineTerminalRestored(process);
  }
}

// `convert07 > log.txt` in a console: the question still shows on the
// console and is answered there; log.txt receives what a run with its keys
// from a pipe writes.
TEST_F(WineScreenTest, OutputToAFileStillShowsTheScreenOnTheConsole) {
  const std::string piped_game = dir + "/piped";
  MakeGame("07 " + piped_game + " --users 3 --npcs 2 --objects 4 --side-files");
  const PipeRun piped = RunWithPipes(UnderWine(WINDOWS_CONVERT07, piped_game), "y");
  ASSERT_EQ(piped.exit_info.code, 0) << piped.err;

  const std::string log = dir + "/log.txt";
  RunOptions redirected = UnderWine(WINDOWS_CONVERT07, dir);
  redirected.program = "/bin/sh";
  redirected.args = {"-c", "exec \"$0\" \"$1\" >\"$2\"", WINE_PATH, WINDOWS_CONVERT07, log};
  PtyProcess process(redirected);
  ASSERT_TRUE(WaitForText(process, kQuestion07)) << ScreenText(process.term);
  ASSERT_TRUE(WaitForRawInput(process));
  SendKeys(process, "y");
  ASSERT_TRUE(WaitForText(process, "Conversion Successful!")) << ScreenText(process.term);
  ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
  EXPECT_EQ(process.exit_info.code, 0);
  EXPECT_EQ(ReadFileText(log), piped.out);
  ExpectWineTerminalRestored(process);
}

}  // namespace
