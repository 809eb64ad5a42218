// The programs and the terminal they run in, as the operator meets them:
// keys typed ahead that must not reach the shell, a stop with Ctrl-Z and
// `fg`, a terminal that goes away while a program waits, and standard output
// sent to a file while the keys come from the terminal.

#include <gmock/gmock.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "e2e_helpers.h"
#include "terminal_helpers.h"

namespace {

using ::testing::HasSubstr;

const std::string kQuestion07 = "Go ahead with conversion  ? (Y/[N])";

class TerminalTest : public ScratchDirTest {
 protected:
  // A 0.07 game in dir/`name` (removed with dir at the test's end); `objects`
  // false leaves OBJECTS.DAT out, so that a conversion stops with run-time
  // error 002.
  std::string MakeGame07(const std::string& name = "game", bool objects = true) {
    std::string game = dir + "/" + name;
    MakeGame("07 " + game + " --users 2 --npcs 1 --objects 1");
    if (!objects) unlink((game + "/OBJECTS.DAT").c_str());
    return game;
  }
};

// --- Standard output sent to a file -------------------------------------------

// `convert07 > log.txt` at a terminal: the operator still sees the banner and
// the question on the terminal and answers them there, and log.txt receives
// the bytes it always did: the run's lines without colours, the same as
// when nobody is at a terminal (keys from a pipe). Standard output to a pipe
// is left to its reader.
TEST_F(TerminalTest, OutputToAFileStillShowsTheScreenOnTheTerminal) {
  const std::string piped_game = MakeGame07("piped");
  const PipeRun piped = RunWithPipes(ProgramIn(CONVERT07_PATH, piped_game), "y");
  ASSERT_EQ(piped.exit_info.code, 0) << piped.err;

  const std::string game = MakeGame07();
  const std::string log = dir + "/log.txt";
  RunOptions redirected = ProgramIn("/bin/sh", game);
  redirected.args = {"-c", "exec \"$0\" >\"$1\"", CONVERT07_PATH, log};
  PtyProcess process(redirected);
  ASSERT_TRUE(WaitForText(process, kQuestion07)) << ScreenText(process.term);
  EXPECT_GE(FindRow(process.term, "Vantrel Converter, version 0.07 to 0.08"), 0)
      << ScreenText(process.term);
  SendKeys(process, "y");
  ASSERT_TRUE(WaitForText(process, "Conversion Successful!")) << ScreenText(process.term);
  ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
  EXPECT_EQ(process.exit_info.code, 0);
  EXPECT_EQ(ReadFileText(log), piped.out);
  EXPECT_EQ(Snapshot(game), Snapshot(piped_game));
  ExpectTerminalRestored(process);

  // Into a pipe, the terminal shows only what the reader passes on: here
  // nothing (the reader keeps it in a file), and the operator's "y" still
  // answers.
  const std::string piped_log = dir + "/piped-log.txt";
  const std::string second_game = MakeGame07("second");
  RunOptions into_pipe = ProgramIn("/bin/sh", second_game);
  into_pipe.args = {"-c", "\"$0\" | cat >\"$1\"; echo \"done $?\"", CONVERT07_PATH, piped_log};
  PtyProcess pipe_process(into_pipe);
  SendKeys(pipe_process, "y");
  ASSERT_TRUE(WaitForText(pipe_process, "done 0")) << ScreenText(pipe_process.term);
  EXPECT_EQ(FindRow(pipe_process.term, "Go ahead"), -1) << ScreenText(pipe_process.term);
  EXPECT_EQ(ReadFileText(piped_log), piped.out);
}

// --- Keys typed ahead ---------------------------------------------------------

// The operator types "no" and Enter at convert07's question: the n answers,
// and the "o" and the Enter must not reach whatever reads the terminal next
// (here a reader that takes whatever is waiting, as the shell's prompt
// would).
TEST_F(TerminalTest, KeysTypedAheadDoNotReachTheNextProgram) {
  std::string game = MakeGame07();
  RunOptions shell = ProgramIn("/bin/sh", game);
  shell.args = {"-c", "'" + std::string(CONVERT07_PATH) +
                          "'; echo \"exit $?\"; stty -icanon min 0 time 0;"
                          " printf 'next reader: [%s]\\n' \"$(dd bs=64 count=1 2>/dev/null)\""};
  PtyProcess process(shell);
  ASSERT_TRUE(WaitForText(process, kQuestion07)) << ScreenText(process.term);
  SendKeys(process, "no\r");
  ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
  std::vector<Line> lines = Transcript(process.term);
  EXPECT_GE(FindLine(lines, "Aborted."), 0) << TranscriptText(process.term);
  EXPECT_GE(FindLine(lines, "exit 0"), 0) << TranscriptText(process.term);
  EXPECT_GE(FindLine(lines, "next reader: []"), 0) << TranscriptText(process.term);
}

// At every end the keys not yet read are thrown away: the normal end, a
// run-time error stop and the terminating signals. Keys typed before the
// question still answer it (the "n" and "y" below are sent before the program
// reads them).
TEST_F(TerminalTest, EveryEndDiscardsTheKeysNotYetRead) {
  struct EndCase {
    std::string name;  // also the name of the case's game directory
    bool objects;
    std::string keys;  // typed at the question
    int signal;        // sent while the program is stopped with keys waiting; 0: none
    ExitInfo expected;
  };
  const std::vector<EndCase> cases = {
      {"answer-No", true, "nope\r", 0, {true, 0, false, 0}},
      {"run-time-error", false, "yes\r", 0, {true, 2, false, 0}},
      {"SIGTERM", true, "", SIGTERM, {false, -1, true, SIGTERM}},
      {"SIGHUP", true, "", SIGHUP, {false, -1, true, SIGHUP}},
      {"SIGINT", true, "", SIGINT, {false, -1, true, SIGINT}},
      {"SIGQUIT", true, "", SIGQUIT, {false, -1, true, SIGQUIT}},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string game = MakeGame07(c.name, c.objects);
    PtyProcess process(ProgramIn(CONVERT07_PATH, game));
    ASSERT_TRUE(WaitForText(process, kQuestion07)) << ScreenText(process.term);
    if (c.signal == 0) {
      SendKeys(process, c.keys);
    } else {
      ASSERT_TRUE(StopProgram(process));
      SendKeys(process, "yes");
      ASSERT_TRUE(WaitForPendingInput(process, 3));
      kill(process.pid, c.signal);
      kill(process.pid, SIGCONT);
    }
    ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
    EXPECT_EQ(process.exit_info.exited, c.expected.exited);
    EXPECT_EQ(process.exit_info.code, c.expected.code);
    EXPECT_EQ(process.exit_info.signaled, c.expected.signaled);
    EXPECT_EQ(process.exit_info.signal, c.expected.signal);
    EXPECT_EQ(PendingInputBytes(process), 0) << "keys left for the shell";
    ExpectTerminalRestored(process);
  }
}

// --- Ctrl-Z and fg ------------------------------------------------------------

// The row of the cursor, where the program waits for its key.
std::string CursorRowText(const TermScreen& term) {
  return RowText(term, Cursor(term).row);
}

// The rows above `row` (up to `count` of them) as one text: a line that
// the terminal wrapped, such as a long path of the program, reads whole.
std::string RowsAbove(const TermScreen& term, int row, int count) {
  std::string text;
  for (int r = std::max(0, row - count); r < row; ++r) text += RowText(term, r);
  return text;
}

// Stops the program with Ctrl-Z at the interactive shell and brings it back
// with fg; true when `shown_again` then holds for the screen.
bool StopAndContinue(PtyProcess& process,
                     const std::function<bool(const TermScreen&)>& shown_again) {
  SendKeys(process, "\x1a");
  // The shell's new prompt, under its report of the stopped job.
  bool prompted = PumpUntil(process, [&] {
    const TermScreen& term = process.term;
    int row = Cursor(term).row;
    return row > 0 && RowText(term, row).starts_with(kShellPrompt) &&
           RowsAbove(term, row, 3).find("Stopped") != std::string::npos;
  });
  if (!prompted) return false;
  SendKeys(process, "fg\r");
  return PumpUntil(process, [&] { return shown_again(process.term); });
}

// The line `waiting` under the shell's lines, which name the program by its
// path (wider than the screen, maybe), with the cursor after it.
auto LineUnderTheShell(const std::string& waiting) {
  return [waiting](const TermScreen& term) {
    CursorPos cursor = Cursor(term);
    return cursor.row > 0 && RowsAbove(term, cursor.row, 3).ends_with("fg" CONVERTB3_PATH) &&
           CursorRowText(term) == waiting && cursor.col == static_cast<int>(waiting.size());
  };
}

// The whole menu on a cleared screen, the cursor after its ":".
bool MenuAlone(const TermScreen& term) {
  return RowText(term, 1).starts_with("-----") && FindRow(term, "(A)bort") >= 0 &&
         FindRow(term, "Stopped") < 0 && CursorRowText(term) == ":" && Cursor(term).col == 1;
}

// convertb3's menu and its "-- Press a key --" come back after fg, in green,
// and the keys typed then work on them: the menu drawn again whole, the
// pause's line under the shell's lines.
TEST_F(TerminalTest, CtrlZAndFgShowTheWaitingPromptAgain) {
  std::string game = dir + "/b3";
  MakeGame("b3 " + game + " --users 2 --npcs 1");
  DirSnapshot before = Snapshot(game);
  PtyProcess process(ShellIn(game));
  ASSERT_TRUE(WaitForText(process, kShellPrompt)) << ScreenText(process.term);
  SendKeys(process, std::string(CONVERTB3_PATH) + "\r");
  ASSERT_TRUE(WaitForText(process, "(A)bort")) << ScreenText(process.term);
  ASSERT_TRUE(PumpUntil(process, [&] { return CursorRowText(process.term) == ":"; }));
  const std::string menu = ScreenText(process.term);

  ASSERT_TRUE(StopAndContinue(process, MenuAlone)) << ScreenText(process.term);
  EXPECT_EQ(ScreenText(process.term), menu) << "the menu as it was first drawn";
  Line prompt = ScreenRow(process.term, Cursor(process.term).row);
  EXPECT_EQ(ForegroundMap(prompt), std::string(1, kGreenFg));
  EXPECT_EQ(CurrentPen(process.term).fg, 2) << "the key is awaited in green, as before";

  // The key typed after fg works on the menu: L shows the notes.
  SendKeys(process, "l");
  ASSERT_TRUE(PumpUntil(process, [&] {
    return CursorRowText(process.term) == "-- Press a key --";
  })) << ScreenText(process.term);
  ASSERT_TRUE(StopAndContinue(process, LineUnderTheShell("-- Press a key --")))
      << ScreenText(process.term);
  EXPECT_EQ(ForegroundMap(ScreenRow(process.term, Cursor(process.term).row)),
            std::string(17, kGreenFg));

  SendKeys(process, "x");
  ASSERT_TRUE(WaitForText(process, "(A)bort")) << ScreenText(process.term);
  SendKeys(process, "a");
  ASSERT_TRUE(WaitForPromptBelow(process, "Aborted.")) << ScreenText(process.term);
  SendKeys(process, "exit\r");
  ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
  EXPECT_EQ(Snapshot(game), before);
}

// --- A terminal that goes away --------------------------------------------------

// The window is closed while the program waits at its question: the program
// ends as a hangup (129 in the shell), whether it learns of it by SIGHUP (as
// the session's leader) or by the end of file of its read (started from a
// shell that does not pass SIGHUP on). No file is touched.
TEST_F(TerminalTest, AClosedTerminalEndsTheProgramAsAHangup) {
  std::string game = MakeGame07();
  DirSnapshot before = Snapshot(game);
  const std::string status_file = dir + "/status";

  {
    SCOPED_TRACE("the program leads the session: SIGHUP");
    PtyProcess process(ProgramIn(CONVERT07_PATH, game));
    ASSERT_TRUE(WaitForText(process, kQuestion07)) << ScreenText(process.term);
    HangUp(process);
    ASSERT_TRUE(WaitForExitAfterHangUp(process));
    EXPECT_TRUE(process.exit_info.signaled);
    EXPECT_EQ(process.exit_info.signal, SIGHUP);
  }
  {
    SCOPED_TRACE("started from a shell: the read ends");
    RunOptions shell = ProgramIn("/bin/sh", game);
    shell.args = {"-c", "trap '' HUP; '" + std::string(CONVERT07_PATH) + "'; echo $? > '" +
                            status_file + "'"};
    PtyProcess process(shell);
    ASSERT_TRUE(WaitForText(process, kQuestion07)) << ScreenText(process.term);
    HangUp(process);
    ASSERT_TRUE(WaitForExitAfterHangUp(process));
    EXPECT_EQ(ReadFileText(status_file), "129\n");
  }
  EXPECT_EQ(Snapshot(game), before);

  // A pipe that ends is the end of the key input, as before.
  PipeRun piped = RunWithPipes(ProgramIn(CONVERT07_PATH, game), "x");
  EXPECT_EQ(piped.exit_info.code, 1);
  EXPECT_THAT(piped.err, HasSubstr("the key input ended"));
  EXPECT_EQ(Snapshot(game), before);
}

// --- Signals the operator's shell set aside ----------------------------------

// A signal that is ignored when the program starts stays ignored: `nohup`
// sets SIGHUP aside so that a long conversion outlives the ssh session, and a
// shell without job control sets SIGINT and SIGQUIT aside for a job it starts
// with `&`. The signal then neither ends the run nor touches a file, and the
// run goes on to its normal end.
TEST_F(TerminalTest, SignalsIgnoredAtTheStartStayIgnored) {
  struct IgnoredCase {
    const char* name;  // as the shell's trap names it; also the game's name
    int signal;
  };
  const IgnoredCase cases[] = {{"HUP", SIGHUP}, {"INT", SIGINT}, {"QUIT", SIGQUIT}};
  for (const IgnoredCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string game = MakeGame07(c.name);
    RunOptions shell = ProgramIn("/bin/sh", game);
    shell.args = {
        "-c", "trap '' " + std::string(c.name) + "; exec '" + std::string(CONVERT07_PATH) + "'"};
    PtyProcess process(shell);
    ASSERT_TRUE(WaitForText(process, kQuestion07)) << ScreenText(process.term);
    kill(process.pid, c.signal);
    SendKeys(process, "y");
    ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
    EXPECT_TRUE(process.exit_info.exited) << "ended by signal " << process.exit_info.signal;
    EXPECT_EQ(process.exit_info.code, 0);
    EXPECT_GE(FindRow(process.term, "Conversion Successful!"), 0) << ScreenText(process.term);
    // The converted files, the record of the conversion the run went ahead
    // with, and the folder that keeps the old files.
    EXPECT_EQ(ListDir(game), (std::vector<std::string>{"CONVERT.LOG", "NPCS.DAT", "OBJECTS.DAT",
                                                       "OLD07", "USERS.DAT"}));
  }
}

}  // namespace
