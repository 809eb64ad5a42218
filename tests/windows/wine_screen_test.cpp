// The Windows programs in a console: run under Wine in a pseudo-terminal,
// whose screen is read through libvterm as for the Linux programs. Wine
// gives the program a console on the terminal, so the console input API,
// the virtual-terminal colours, Ctrl-C and the console's modes are the ones
// at work.

#include "e2e_helpers.h"
#include "terminal_helpers.h"
#include "wine_run.h"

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
    MakeGame("07 " + dir + " --users 3 --npcs 2 --objects 4 --side-files");
  }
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

}  // namespace
