// Every catchable signal that ends a program, a crash included, gives the
// terminal back: echo and canonical input on, the default rendition, and
// the program then ends by that signal as it would have without the
// converters' handlers (the shell shows 128 + n).

#include <signal.h>
#include <unistd.h>

#include <string>

#include "e2e_helpers.h"

namespace {

const std::string kQuestion07 = "Go ahead with conversion  ? (Y/[N])";

class FatalSignalsTest : public ScratchDirTest {};

// Sent while convert07 waits at its question, in raw mode. Under the
// sanitizers the crash signals they catch (SIGSEGV, SIGBUS, SIGFPE) end the
// program through their report instead: it must appear, after the terminal
// is back.
TEST_F(FatalSignalsTest, EachSignalPutsTheTerminalBackAndThenEndsTheProgram) {
  const int signals[] = {SIGTERM, SIGSEGV, SIGBUS,    SIGFPE,   SIGILL,       SIGABRT, SIGTRAP,
                         SIGSYS,  SIGUSR1, SIGUSR2,   SIGALRM,  SIGVTALRM,    SIGPROF, SIGIO,
                         SIGPWR,  SIGXCPU, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
  const std::string game = dir + "/game";
  MakeGame("07 " + game + " --users 2 --npcs 1 --objects 1");
  const std::vector<std::string> files = ListDir(game);
  for (int signal_number : signals) {
    SCOPED_TRACE(std::string(sigabbrev_np(signal_number) ? sigabbrev_np(signal_number) : "RT") +
                 " (" + std::to_string(signal_number) + ")");
    // No core files: they would land in the game directory or the system's
    // crash collector.
    RunOptions options = ProgramIn("/bin/sh", game);
    options.args = {"-c", "ulimit -c 0; exec '" + std::string(CONVERT07_PATH) + "'"};
    PtyProcess process(options);
    ASSERT_TRUE(WaitForText(process, kQuestion07)) << ScreenText(process.term);
    ASSERT_FALSE(TerminalSettings(process).c_lflag & ECHO) << "not in key mode at the question";
    kill(process.pid, signal_number);
    ASSERT_TRUE(WaitForExit(process)) << ScreenText(process.term);
    const bool sanitizer_report = process.output.find("Sanitizer") != std::string::npos;
    if (sanitizer_report) {
      EXPECT_TRUE(process.exit_info.exited && process.exit_info.code != 0);
    } else {
      EXPECT_TRUE(process.exit_info.signaled) << "exited with " << process.exit_info.code;
      EXPECT_EQ(process.exit_info.signal, signal_number);
    }
    ExpectTerminalRestored(process);
    EXPECT_EQ(ListDir(game), files) << "a file changed";
  }
}

}  // namespace
